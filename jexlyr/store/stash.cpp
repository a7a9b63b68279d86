#include "jexlyr/store/stash.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "base/exception.h"
#include "base/file.h"
#include "jexlyr/crypto/utility.h"

namespace jex {
namespace {

// The file is the magic, the key, the encrypted password and an HMAC of those three.
constexpr std::string_view kMagic = "JEXSTH01";
constexpr size_t kKeySize = 32;
constexpr size_t kTagSize = sizeof(Sha256Value);

/// The password is padded to a multiple of this, so that the file's size does not tell its length.
constexpr size_t kBlockSize = 256;
constexpr uint8_t kPaddingStart = 0x80;

JEXString stashName(const JEXString& databaseName) {
  return JEXUtility::GetDerivedFileName(databaseName, ".sth");
}

/// Encrypts or decrypts. One round of PBKDF2 is HMAC in counter mode; no key is ever used twice.
JEXBuffer applyKeyStream(ByteView key, ByteView text) {
  JEXBuffer result = pbkdf2Sha256(key, asBytes(kMagic), 1, text.size());
  for (size_t i = 0; i < text.size(); ++i) result[i] ^= text[i];
  return result;
}

/// Only a regular file is a stash. A FIFO that someone left at the name would hold us until they wrote to it.
bool readStash(const JEXString& databaseName, JEXBuffer& content) {
  content.setSensitiveData();
  const FileDescriptor file = openForReading(stashName(databaseName), Input::RegularFile);
  return file && file.readAll(content) && asText(content).starts_with(kMagic);
}

}  // namespace

int JEXUtility::constructOIDTable(const JEXString& databaseName, const JEXPasswordEncryptor& password) {
  const JEXString name = stashName(databaseName);
  if (name == databaseName)
    return -1;  // A database may be called "x.sth", and must not become its own stash.

  JEXBuffer padded = password.getPassword();
  padded.append(kPaddingStart);
  padded.resize((padded.size() + kBlockSize - 1) / kBlockSize * kBlockSize);

  const JEXBuffer key = JEXKRYUtility::generateRandomData(kKeySize);
  JEXBuffer content = JEXBuffer::secret(asBytes(kMagic));
  content.append(key);
  content.append(applyKeyStream(key, padded));
  content.append(HmacSha256(key).of({content}));
  return writeFile(name, content, WriteMode::Private) == WriteResult::Written ? 0 : -1;
}

JEXTmpPasswordEncryptor JEXUtility::parseOIDTable(const JEXString& databaseName) {
  JEXBuffer content;
  if (!readStash(databaseName, content)) throw JEXDBException(DbError::Open, "there is no stash");

  const JEXDBException damaged(DbError::Corruption, "the stash is damaged");
  if (content.size() < kMagic.size() + kKeySize + kBlockSize + kTagSize) throw damaged;
  const ByteView body = content.get().first(content.size() - kTagSize);
  const ByteView key = body.subspan(kMagic.size(), kKeySize);
  if (!sameSecret(HmacSha256(key).of({body}), content.get().last(kTagSize))) throw damaged;

  const JEXBuffer padded = applyKeyStream(key, body.subspan(kMagic.size() + kKeySize));
  const size_t length = asText(padded).find_last_not_of('\0');
  if (length == std::string_view::npos || padded[length] != kPaddingStart) throw damaged;
  return JEXTmpPasswordEncryptor(padded.get().first(length));
}

}  // namespace jex
