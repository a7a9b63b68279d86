/*
 * Keeps a password as its XOR with a mask, and judges password strength. Until stepUp() the mask
 * is empty and the stored bytes are the password itself; afterwards each setPassword() draws a new
 * mask. Reading, comparing and assigning go through getPassword(), which takes the mask off a
 * copy.
 */
#include "jexlyr/crypto/password.h"

#include <bitset>

#include "asn1/strings.h"
#include "base/trace.h"
#include "jexlyr/crypto/utility.h"

namespace jex {
namespace {

/// Puts a mask on, or takes it off. An empty mask changes nothing.
JEXBuffer withMask(ByteView bytes, ByteView mask) {
  JEXBuffer result = JEXBuffer::secret(bytes);
  // The mask must not be longer than the bytes. XOR undoes itself: 0x41 under 0x5A is 0x1B, and
  // 0x1B under 0x5A is 0x41 again.
  for (size_t i = 0; i < mask.size(); ++i) result[i] ^= mask[i];
  return result;
}

enum CharacterClass { kUpperCase, kLowerCase, kDigit, kOther, kClassCount };

CharacterClass classOf(uint8_t byte) {
  if (byte >= 'A' && byte <= 'Z') return kUpperCase;
  if (byte >= 'a' && byte <= 'z') return kLowerCase;
  if (byte >= '0' && byte <= '9') return kDigit;
  return kOther;
}

}  // namespace

JEXPasswordEncryptor& JEXPasswordEncryptor::operator=(const JEXPasswordEncryptor& other) {
  if (this != &other) setPassword(other.getPassword(), other.flag_);
  return *this;
}

void JEXPasswordEncryptor::setPassword(ByteView password, bool flag) {
  JEXBuffer mask = steppedUp_ ? JEXKRYUtility::generateRandomData(password.size()) : JEXBuffer();
  masked_ = withMask(password, mask);
  mask_ = std::move(mask);
  flag_ = flag;
}

JEXFastBuffer JEXPasswordEncryptor::getPassword() const { return withMask(masked_, mask_); }

void JEXPasswordEncryptor::stepUp() {
  steppedUp_ = true;
  // Stores the password anew, now that setPassword() will draw a mask for it.
  setPassword(getPassword(), flag_);
}

bool JEXPasswordEncryptor::operator==(const JEXPasswordEncryptor& other) const {
  // Masks differ between objects, so the stored bytes of equal passwords may differ too.
  return sameSecret(getPassword(), other.getPassword());
}

void JEXNOXPasswordEncryptor::setPasswordFromSource(JEXBuffer& source, bool flag) {
  constexpr SourceLocation kRecordOrigin = {"./../jex_lyr/jexlyr/inc/jexpasswordencryptor", 187};

  source.setSensitiveData();
  // Must be copied before the clear, which leaves nothing to take.
  const JEXFastBuffer password = source;
  source.clear();
  JEXTrace::s_defaultTracePtr->writeIfEnabled(kRecordOrigin, TraceComponent::Companion, TraceLevel::Detail,
                                              "NB: source password cleared");
  setPassword(password, flag);
}

int JEXUtility::checkPasswordStrength(ByteView password) {
  constexpr size_t kMinCharacters = 14;
  constexpr size_t kMinClasses = 3;

  size_t characters = 0;
  std::bitset<kClassCount> classes;
  for (const uint8_t byte : password) {
    // A character counts at its first byte: C3 BC is one character, though both bytes fall under
    // kOther.
    if (!continuesUtf8Character(byte)) ++characters;
    classes.set(classOf(byte));
  }
  // "Correcthorse12" has 14 characters in three classes and gives 0; "correcthorse12" has only two
  // classes and gives 154.
  return characters >= kMinCharacters && classes.count() >= kMinClasses ? 0 : kWeakPassword;
}

JEXBuffer JEXKRYUtility::getPasswordAsBuffer(const char* password) {
  return JEXBuffer::secret(asBytes(textOrEmpty(password)));
}

}  // namespace jex
