// Questions about a certificate that need no database.
#pragma once

#include <cstdint>

namespace jex {

struct JEXASNValidity;

int KMLYR_IsSelfSignedCert(const unsigned char* der, uint32_t derLen, bool* isSelfSigned) noexcept;
int KMLYR_GetUnsignedCertFromCert(const unsigned char* der, uint32_t derLen, unsigned char** tbs,
                                  uint32_t* tbsLen) noexcept;

/// Whether one period lies in another; their ends may meet.
bool KMLYR_Within(const JEXASNValidity& inner, const JEXASNValidity& outer);

}  // namespace jex
