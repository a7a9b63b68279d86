#pragma once

#include "asn1/x509.h"
#include "jexkm/errors.h"
#include "runtime/armour.h"
#include "runtime/files.h"
#include "runtime/memory.h"

namespace jex {

/// Where a caller wants what was made: in a file, in a block, or both. What is not wanted is skipped.
struct Destination {
  const char* file = nullptr;
  bool armour = false;
  uint8_t** der = nullptr;
  uint32_t* derLen = nullptr;

  bool lacksLength() const { return der && !derLen; }
  /// For a call whose result is kept nowhere else.
  bool canReceive() const { return (file || der) && !lacksLength(); }

  void clearBlock() const {
    if (der) clearOutputs(der, derLen);
  }
  void handOut(ByteView encoding) const {
    if (der) handOutBytes(encoding, der, derLen);
  }

  /// Runs `keep`, which answers a code, and hands the encoding out if that is JEXKM_OK. The block is made
  /// first, so that nothing fails for lack of memory once the key is stored.
  template <class Keep>
  [[nodiscard]] int handOutIfKept(ByteView encoding, Keep keep) const {
    uint8_t* block = nullptr;
    uint32_t length = 0;
    if (der) handOutBytes(encoding, &block, &length);
    CallerPtr<uint8_t> owner(block);
    const int code = keep();
    if (code == JEXKM_OK && der) {
      *der = owner.release();
      *derLen = length;
    }
    return code;
  }

  [[nodiscard]] int writeCertificate(ByteView encoding) const {
    if (!file) return JEXKM_OK;
    if (armour) return KMLYR_WriteCertToBase64ArmorFile(file, decode<JEXASNx509Certificate>(encoding));
    return KMLYR_WriteBufferToFile(file, encoding);
  }
  /// Always armoured.
  [[nodiscard]] int writeRequest(ByteView encoding) const {
    return file ? writeArmouredDer(file, encoding, JEXKM_BASE64_CERT_REQUEST) : JEXKM_OK;
  }
};

}  // namespace jex
