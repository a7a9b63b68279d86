#pragma once

#include "jexkm/keydb.h"

namespace jex {

/// Leaves the stash alone. A null old password means the stashed one.
int KMLYR_ChangeKeyDbPwd(const char* fileName, const char* oldPassword, const char* newPassword,
                         int64_t expireTime) noexcept;

int KMLYR_GetKeyDbPwdExpireTime(const char* fileName, const char* password, long* expireTime) noexcept;

/// A password is required unless the file opens with an empty one.
int KMLYR_IsPasswordRequiredKeyDb(const char* fileName, bool* required) noexcept;

int KMLYR_CheckPasswordStrength(const char* password) noexcept;

}  // namespace jex
