// PKCS#11 tokens as key databases. A token is named by the file of its module and by its label.
#pragma once

#include "jexkm/records.h"
#include "jexkm/types.h"

namespace jex {

int KMPKCS11_GetCryptoTokenLabelList(const char* moduleName, JEXKM_LabelList** labelList) noexcept;

/// A null password counts as empty.
int KMPKCS11_OpenCryptoToken(const char* moduleName, const char* tokenLabel, const char* password,
                             JEXKM_DB_HANDLE* handle) noexcept;

int KMPKCS11_IsPasswordRequiredCryptoToken(const char* moduleName, const char* tokenLabel,
                                           bool* required) noexcept;

int KMPKCS11_ChangeCryptoTokenPassword(const char* moduleName, const char* tokenLabel,
                                       const char* oldPassword, const char* newPassword) noexcept;

/// There is nothing to release: a module is held only by the calls and the stores that use it.
void KMPKCS11_CleanAll() noexcept;

}  // namespace jex
