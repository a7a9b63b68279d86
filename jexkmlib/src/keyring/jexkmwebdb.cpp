#include "keyring/jexkmwebdb.h"

#include <fcntl.h>

#include <algorithm>
#include <array>

#include "base/file.h"
#include "runtime/frame.h"
#include "runtime/jexkmglobals.h"

namespace jex {
namespace {

/// Of the header, a record's header, the terminator and the trailer alike.
constexpr size_t kBlockSize = 16;
using Block = std::array<uint8_t, kBlockSize>;
constexpr Block kTerminator{};

// The header.
constexpr uint8_t kMagicAndVersion[] = {'7', 'H', 1, 1};
constexpr size_t kExpiryOffset = 4;
constexpr size_t kExpirySize = 4;
constexpr size_t kCheckValueOffset = 8;
constexpr size_t kCheckValueSize = 8;

// A record's header: the lengths of the fields, the flags and a reserved byte.
constexpr JEXBuffer KeyRingRecord::*kFields[] = {&KeyRingRecord::label,
                                                 &KeyRingRecord::subjectName,
                                                 &KeyRingRecord::opaqueData,
                                                 &KeyRingRecord::publicKeyInfo,
                                                 &KeyRingRecord::encryptedPrivateKey,
                                                 &KeyRingRecord::certificates,
                                                 &KeyRingRecord::crl};
constexpr size_t kLengthSize = 2;
constexpr size_t kFlagsOffset = 14;

/// The most that other programs take. A writer counts the record's header against it, a reader does not.
constexpr size_t kRecordBufferSize = 8000;

constinit NumberedMutex keyRingMutex;
constinit NumberedMutex keyRingDigestMutex;

/// MD5 over the password and then some bytes.
class PasswordDigest {
 public:
  explicit PasswordDigest(const char* password) : password_(asBytes(textOrEmpty(password))) {
    const SharedFactory factory = requireFactory();
    const std::scoped_lock lock(keyRingDigestMutex);
    md5_ = factory->makeDigestAlgorithm_MD5();
    if (!md5_) throw JEXKM_ERR_CRYPTO_UNSUPPORTED_ALGORITHM;
  }

  JEXBuffer of(ByteView bytes) {
    md5_->digestUpdate(password_);
    md5_->digestUpdate(bytes);
    return md5_->digestFinal();
  }

  JEXBuffer checkValueOf(ByteView header) {
    JEXBuffer value = of(header.first(kCheckValueOffset));
    value.resize(kCheckValueSize);
    return value;
  }

 private:
  ByteView password_;
  std::unique_ptr<JEXKRYDigestAlgorithm> md5_;
};

// Writing

/// The low bytes of the number, big-endian.
void appendNumber(JEXBuffer& out, uint64_t number, size_t size) {
  while (size-- > 0) out.append(static_cast<uint8_t>(number >> (8 * size)));
}

void WebDb_EncodeRecord(const KeyRingRecord& record, JEXBuffer& out) {
  const size_t start = out.size();
  for (const auto field : kFields) appendNumber(out, (record.*field).size(), kLengthSize);
  out.append(record.flags);
  out.append(uint8_t{0});
  for (const auto field : kFields) out.append(record.*field);

  const ByteView encoded = out.get().subspan(start);
  if (encoded.size() > kRecordBufferSize || sameBytes(encoded, kTerminator)) throw JEXKM_ERR_FILE_WRITE;
}

JEXBuffer encodeRing(const KeyRing& ring, PasswordDigest& digest) {
  JEXBuffer out = JEXBuffer::secret(kMagicAndVersion);
  appendNumber(out, static_cast<uint64_t>(ring.expiry), kExpirySize);
  out.append(digest.checkValueOf(out));
  for (const KeyRingRecord& record : ring.records) WebDb_EncodeRecord(record, out);
  out.append(kTerminator);
  out.append(digest.of(out));
  return out;
}

// Reading

/// Takes the first bytes off `rest`, or throws `codeIfShort`.
ByteView take(ByteView& rest, size_t count, int codeIfShort) {
  if (rest.size() < count) throw codeIfShort;
  const ByteView taken = rest.first(count);
  rest = rest.subspan(count);
  return taken;
}

uint32_t numberIn(ByteView bigEndian) {
  uint32_t number = 0;
  for (const uint8_t byte : bigEndian) number = number << 8 | byte;
  return number;
}

/// Takes the fields that `header` announces off `rest`.
KeyRingRecord WebDb_DecodeRecord(ByteView header, ByteView& rest) {
  KeyRingRecord record;
  record.flags = header[kFlagsOffset];
  size_t total = 0;
  for (const auto field : kFields) {
    const size_t length = numberIn(take(header, kLengthSize, JEXKM_ERR_WEBDB_DATA_BAD_FORMAT));
    total += length;
    if (total > kRecordBufferSize) throw JEXKM_ERR_IO;
    (record.*field).assign(take(rest, length, JEXKM_ERR_IO));
  }
  return record;
}

KeyRing decodeRing(ByteView file, PasswordDigest& digest) {
  ByteView rest = file;
  const ByteView header = take(rest, kBlockSize, JEXKM_ERR_IO);
  if (!sameBytes(header.first(kExpiryOffset), kMagicAndVersion)) throw JEXKM_ERR_WEBDB_DATA_BAD_FORMAT;
  if (!sameSecret(header.last(kCheckValueSize), digest.checkValueOf(header))) {
    throw JEXKM_ERR_DATABASE_PASSWORD_CORRUPTION;
  }

  KeyRing ring;
  ring.expiry = static_cast<int32_t>(numberIn(header.subspan(kExpiryOffset, kExpirySize)));
  const auto nextBlock = [&] { return take(rest, kBlockSize, JEXKM_ERR_WEBDB_DATA_BAD_FORMAT); };
  for (ByteView block = nextBlock(); !sameBytes(block, kTerminator); block = nextBlock()) {
    WebDb_AppendRecord(ring, WebDb_DecodeRecord(block, rest));
  }

  const JEXBuffer trailer = digest.of(file.first(file.size() - rest.size()));
  if (!sameSecret(nextBlock(), trailer)) throw JEXKM_ERR_WEBDB_DATA_BAD_FORMAT;
  return ring;
}

JEXBuffer contentOf(const char* path) {
  const FileDescriptor file(path ? open(path, O_RDONLY | O_NOCTTY | O_CLOEXEC) : -1);
  if (!file) throw JEXKM_ERR_DATABASE_PASSWORD_CORRUPTION;
  JEXBuffer content = JEXBuffer::secret();
  if (!file.readAll(content)) throw JEXKM_ERR_IO;
  return content;
}

int tryReading(const char* path, const char* password) noexcept {
  KeyRing scratch;
  return WebDb_ReadFile(path, password, scratch);
}

}  // namespace

int WebDb_ReadFile(const char* path, const char* password, KeyRing& ring) noexcept {
  ring = {};
  return guarded([&] {
    PasswordDigest digest(password);
    KeyRing read = decodeRing(contentOf(path), digest);
    read.password.assign(asBytes(textOrEmpty(password)));
    ring = std::move(read);
    return JEXKM_OK;
  });
}

int WebDb_WriteFile(const char* path, const char* password, KeyRing& ring) noexcept {
  return guarded([&] {
    PasswordDigest digest(password);
    const std::scoped_lock lock(keyRingMutex);
    if (ring.password.empty()) ring.password.assign(asBytes(textOrEmpty(password)));

    const WriteResult result =
        writeFile(JEXString(textOrEmpty(path)), encodeRing(ring, digest), WriteMode::Private);
    if (result == WriteResult::Written) return JEXKM_OK;
    return result == WriteResult::Failed ? JEXKM_ERR_FILE_WRITE : JEXKM_ERR_DATABASE_PASSWORD_CORRUPTION;
  });
}

int WebDb_TryPasswords(const char* path, const char* password, std::span<char> buffer) noexcept {
  if (buffer.empty() || !password) return JEXKM_ERR_NULL_PARAMETER;

  const std::string_view whole = password;
  const auto tryFirst = [&](size_t length) {
    std::ranges::fill(buffer, '\0');
    whole.copy(buffer.data(), length);
    return tryReading(path, buffer.data());
  };
  int code = tryFirst(buffer.size() - 1);
  for (const size_t length : kOldPasswordLengths) {
    if (code == JEXKM_OK || code == JEXKM_ERR_MEMORY_ALLOCATE) break;
    if (whole.size() > length && buffer.size() > length) code = tryFirst(length);
  }
  return code;
}

int WebDb_IsPasswordRequired(const char* path) noexcept { return tryReading(path, ""); }

int64_t WebDb_GetExpiry(const KeyRing& ring) {
  const std::scoped_lock lock(keyRingMutex);
  return ring.expiry;
}

}  // namespace jex
