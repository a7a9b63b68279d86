#include "keyring/jexkmwebdb.h"

#include <fcntl.h>

#include <algorithm>
#include <array>
#include <numeric>
#include <optional>

#include "base/byte_cursor.h"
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
/// Of a whole file, trailer included: room for tens of thousands of certificates. A larger file is damaged,
/// or no ring at all, and is refused before it can take the process's memory.
constexpr size_t kMaxRingSize = size_t{64} << 20;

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
    md5_->digestUpdate(password_);
  }

  void add(ByteView bytes) { md5_->digestUpdate(bytes); }

  /// Of what was added since the last one.
  JEXBuffer finish() {
    JEXBuffer value = md5_->digestFinal();
    md5_->digestUpdate(password_);
    return value;
  }

  JEXBuffer of(ByteView bytes) {
    add(bytes);
    return finish();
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
  if (encoded.size() > kRecordBufferSize || sameBytes(encoded, kTerminator)) {
    traceDetail("too large for a record:", record.labelText());
    throw JEXKM_ERR_FILE_WRITE;
  }
}

JEXBuffer encodeRing(const KeyRing& ring, PasswordDigest& digest) {
  JEXBuffer out = JEXBuffer::secret(kMagicAndVersion);
  appendNumber(out, static_cast<uint64_t>(ring.expiry), kExpirySize);
  out.append(digest.checkValueOf(out));
  for (const KeyRingRecord& record : ring.records) WebDb_EncodeRecord(record, out);
  out.append(kTerminator);
  out.append(digest.of(out));
  if (out.size() > kMaxRingSize) throw JEXKM_ERR_FILE_WRITE;
  return out;
}

// Reading

/// A ring file, taken part by part in the order of the file, with the digest of what was taken. It holds one
/// part at a time, and reads no further than a ring can go.
class RingFile {
 public:
  RingFile(const char* path, const char* password)
      : digest_(password), file_(path ? openForReading(path) : FileDescriptor()) {
    if (!file_) throw JEXKM_ERR_DATABASE_PASSWORD_CORRUPTION;
  }

  /// The next bytes, until the next call. Throws `codeIfShort` where the file ends first.
  ByteView take(size_t count, int codeIfShort) {
    if (count > kMaxRingSize - taken_) throw JEXKM_ERR_WEBDB_DATA_BAD_FORMAT;
    part_.resize(count);
    const std::optional<size_t> got = file_.readSome({part_.data(), count});
    if (!got) throw JEXKM_ERR_IO;
    if (*got < count) throw codeIfShort;
    taken_ += count;
    digest_.add(part_);
    return part_;
  }

  /// Whether the trailer that follows is the digest of everything before it.
  bool trailerMatches() {
    const JEXBuffer digest = digest_.finish();
    return sameSecret(take(kBlockSize, JEXKM_ERR_WEBDB_DATA_BAD_FORMAT), digest);
  }

 private:
  PasswordDigest digest_;
  FileDescriptor file_;
  JEXBuffer part_ = JEXBuffer::secret();
  size_t taken_ = 0;
};

/// A block that stays when the file moves on.
Block blockOf(ByteView bytes) {
  Block block;
  std::ranges::copy(bytes, block.begin());
  return block;
}

using FieldLengths = std::array<size_t, std::size(kFields)>;

/// The next number of `width` bytes, most significant first.
uint64_t takeNumber(ByteCursor& cursor, size_t width) {
  const std::optional<uint64_t> number = cursor.takeNumber(width);
  if (!number) throw JEXKM_ERR_WEBDB_DATA_BAD_FORMAT;
  return *number;
}

FieldLengths fieldLengthsOf(const Block& recordHeader) {
  ByteCursor cursor(recordHeader);
  FieldLengths lengths{};
  for (size_t& length : lengths) length = takeNumber(cursor, kLengthSize);
  return lengths;
}

/// `fields` holds all that the header announces.
KeyRingRecord WebDb_DecodeRecord(const Block& header, const FieldLengths& lengths, ByteView fields) {
  KeyRingRecord record;
  record.flags = header[kFlagsOffset];
  ByteCursor cursor(fields);
  for (size_t field = 0; field < std::size(kFields); ++field) {
    const std::optional<ByteView> bytes = cursor.take(lengths[field]);
    if (!bytes) throw JEXKM_ERR_IO;
    (record.*kFields[field]).assign(*bytes);
  }
  return record;
}

KeyRing readRing(const char* path, const char* password) {
  RingFile file(path, password);
  const Block header = blockOf(file.take(kBlockSize, JEXKM_ERR_IO));
  const ByteView headerBytes = header;
  if (!sameBytes(headerBytes.first(kExpiryOffset), kMagicAndVersion)) throw JEXKM_ERR_WEBDB_DATA_BAD_FORMAT;
  if (!sameSecret(headerBytes.last(kCheckValueSize), PasswordDigest(password).checkValueOf(header))) {
    throw JEXKM_ERR_DATABASE_PASSWORD_CORRUPTION;
  }

  KeyRing ring;
  ByteCursor expiry(headerBytes.subspan(kExpiryOffset));
  ring.expiry = static_cast<int32_t>(takeNumber(expiry, kExpirySize));
  for (;;) {
    const Block recordHeader = blockOf(file.take(kBlockSize, JEXKM_ERR_WEBDB_DATA_BAD_FORMAT));
    if (recordHeader == kTerminator) break;
    const FieldLengths lengths = fieldLengthsOf(recordHeader);
    const size_t size = std::accumulate(lengths.begin(), lengths.end(), size_t{0});
    if (size > kRecordBufferSize) throw JEXKM_ERR_IO;
    WebDb_AppendRecord(ring, WebDb_DecodeRecord(recordHeader, lengths, file.take(size, JEXKM_ERR_IO)));
  }
  if (!file.trailerMatches()) throw JEXKM_ERR_WEBDB_DATA_BAD_FORMAT;
  return ring;
}

int tryReading(const char* path, const char* password) noexcept {
  KeyRing scratch;
  return WebDb_ReadFile(path, password, scratch);
}

}  // namespace

int WebDb_ReadFile(const char* path, const char* password, KeyRing& ring) noexcept {
  ring = {};
  return guarded([&] {
    KeyRing read = readRing(path, password);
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
