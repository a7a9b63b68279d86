#pragma once

#include <string_view>

#include "base/buffer.h"
#include "base/text.h"

namespace jex {

using JEXFastBuffer = JEXBuffer;

/// Carries a password, and wipes it when it goes.
class JEXPasswordEncryptor {
 public:
  JEXPasswordEncryptor() = default;
  explicit JEXPasswordEncryptor(ByteView password) { setPassword(password, false); }
  JEXPasswordEncryptor(const JEXPasswordEncryptor&) = default;
  virtual ~JEXPasswordEncryptor() = default;

  /// Takes the other's password and flag; a step-up stays in force.
  JEXPasswordEncryptor& operator=(const JEXPasswordEncryptor& other);
  JEXPasswordEncryptor& assign(const JEXPasswordEncryptor& other) { return *this = other; }

  /// The flag is only carried along: the creation of a database sets it for one of normal strength.
  void setPassword(ByteView password, bool flag);
  /// A sensitive copy.
  JEXFastBuffer getPassword() const;
  size_t getLength() const { return masked_.size(); }

  bool isFlagSet() const { return flag_; }
  void clearFlag() { flag_ = false; }

  /// From now on the password is held under a random mask, so that a memory dump does not show it as text.
  void stepUp();

  /// Compares the passwords, in constant time.
  bool operator==(const JEXPasswordEncryptor& other) const;

  bool isKindOf(std::string_view name) const { return name == getInstanceName(); }
  JEXString getInstanceName() const { return "JEXPasswordEncryptor"; }

 private:
  JEXBuffer masked_ = JEXBuffer::secret();
  JEXBuffer mask_ = JEXBuffer::secret();  // Empty before the step-up.
  bool steppedUp_ = false;
  bool flag_ = false;
};

/// What the reader of a stash answers.
using JEXTmpPasswordEncryptor = JEXPasswordEncryptor;

class JEXNOXPasswordEncryptor : public JEXPasswordEncryptor {
 public:
  using JEXPasswordEncryptor::operator=;

  /// Takes the password out of `source`, which is wiped and left empty.
  void setPasswordFromSource(JEXBuffer& source, bool flag);
};

namespace JEXUtility {

constexpr int kWeakPassword = 154;

/// 0 for at least 14 characters (of UTF-8) from three of the classes upper case, lower case, digits and
/// others; else kWeakPassword.
int checkPasswordStrength(ByteView password);

}  // namespace JEXUtility
}  // namespace jex
