// MD2, MD5 and SHA-1 over plain records, with the process-wide factory. A record that is null, or an
// algorithm that is no digest, gives JEXKM_ERR_PARAMETER.
#pragma once

#include <cstdint>

namespace jex {

class JEXKRYDigestAlgorithm;

struct KMLYR_Buffer {
  uint64_t length;
  uint8_t* data;
};

struct KMLYR_Algorithm {
  enum Kind : uint32_t { kEmpty = 0, kDigest = 4 };

  Kind kind;
  JEXKRYDigestAlgorithm* impl;  ///< Owned: release it with KMLYR_FreeAlgorithm().
};

/// These overwrite the record without releasing what it held. They also answer JEXKM_ERR_NOT_INITIALIZED, and
/// JEXKM_ERR_CRYPTO_UNSUPPORTED_ALGORITHM when the provider does not offer the digest.
int KMLYR_Make_SHA1_DigestAlgorithm(KMLYR_Algorithm* algorithm) noexcept;
int KMLYR_Make_MD5_DigestAlgorithm(KMLYR_Algorithm* algorithm) noexcept;
int KMLYR_Make_MD2_DigestAlgorithm(KMLYR_Algorithm* algorithm) noexcept;

int KMLYR_DigestDataInit(KMLYR_Algorithm* algorithm) noexcept;
/// Null data adds nothing.
int KMLYR_DigestDataUpdate(KMLYR_Algorithm* algorithm, const KMLYR_Buffer* data) noexcept;
/// Release the digest with KMLYR_FreeBuffer().
int KMLYR_DigestDataFinal(KMLYR_Algorithm* algorithm, KMLYR_Buffer* digest) noexcept;

// These ignore null, and leave the record zeroed.
void KMLYR_InitBuffer(KMLYR_Buffer* buffer) noexcept;
void KMLYR_FreeBuffer(KMLYR_Buffer* buffer) noexcept;
void KMLYR_InitAlgorithm(KMLYR_Algorithm* algorithm) noexcept;
void KMLYR_FreeAlgorithm(KMLYR_Algorithm* algorithm) noexcept;

}  // namespace jex
