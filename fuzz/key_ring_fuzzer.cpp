// The reader of key rings. The input stands for the records of a file: it is read as it is, and then once
// more with its lengths mended, the keys of its requests encrypted and a true trailer, so that it reaches the
// conversion of records.

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>

#include "base/file.h"
#include "jexkm.h"
#include "jexlyr/crypto/pbe.h"
#include "keyring/jexkmwebdb.h"
#include "keyring/record_mapping.h"

namespace jex {
namespace {

constexpr char kPassword[] = "fuzz";
constexpr size_t kBlockSize = 16;
constexpr size_t kMaxFieldsSize = 8000;
enum Field { kKey = 4, kCertificates = 5, kFieldCount = 7 };

void expect(bool holds) {
  if (!holds) std::abort();
}

JEXBuffer digestWithPassword(ByteView bytes) {
  JEXBuffer input(asBytes(kPassword));
  input.append(bytes);
  return digestOf(Digest::Md5, input);
}

JEXBuffer header() {
  JEXBuffer bytes = JEXUtility::hexStringToBinary("3748010100000000");
  bytes.append(digestWithPassword(bytes).get().first(8));
  return bytes;
}

ByteView takeUpTo(ByteView& rest, size_t count) {
  const ByteView taken = rest.first(std::min(count, rest.size()));
  rest = rest.subspan(taken.size());
  return taken;
}

/// Answers the number of its records.
size_t appendSoundRecords(ByteView input, JEXBuffer& file) {
  static const PasswordKey quickKey(asBytes(kPassword), asBytes("salt"), 1);
  size_t count = 0;
  while (input.size() >= kBlockSize) {
    const ByteView lengths = takeUpTo(input, kBlockSize);
    JEXBuffer fields[kFieldCount];
    for (size_t i = 0; i < kFieldCount; ++i)
      fields[i].assign(takeUpTo(input, lengths[2 * i] << 8 | lengths[2 * i + 1]));
    if (!fields[kKey].empty() && fields[kCertificates].empty())
      fields[kKey] = quickKey.encryptPrivateKey(fields[kKey]);

    JEXBuffer record;
    for (const JEXBuffer& field : fields) {
      record.append(static_cast<uint8_t>(field.size() >> 8));
      record.append(static_cast<uint8_t>(field.size()));
    }
    record.append(lengths.last(2));
    for (const JEXBuffer& field : fields) record.append(field);
    if (record.size() == kBlockSize || record.size() > kBlockSize + kMaxFieldsSize) continue;
    file.append(record);
    ++count;
  }
  return count;
}

/// The path of a file in memory with this content.
const char* fileWith(ByteView content) {
  static const FileDescriptor file(memfd_create("ring", 0));
  static const JEXString path = "/proc/self/fd/" + std::to_string(file.get());
  expect(ftruncate(file.get(), 0) == 0 && lseek(file.get(), 0, SEEK_SET) == 0 && file.writeAll(content));
  return path.c_str();
}

void fuzz(ByteView input) {
  KeyRing ring;
  JEXBuffer file = header();
  file.append(input);
  const int raw = WebDb_ReadFile(fileWith(file), kPassword, ring);
  expect(raw == JEXKM_OK || raw == JEXKM_ERR_IO || raw == JEXKM_ERR_WEBDB_DATA_BAD_FORMAT);
  WebDb_ReadFile(fileWith(input), kPassword, ring);

  file = header();
  const size_t count = appendSoundRecords(input, file);
  file.append(JEXBuffer(kBlockSize));
  file.append(digestWithPassword(file));
  const char* path = fileWith(file);
  expect(WebDb_ReadFile(path, kPassword, ring) == JEXKM_OK && ring.records.size() == count);

  DatabaseRecords records;
  int64_t expiry = 0;
  const int code = WebDb_ReadAll(path, kPassword, expiry, records);
  expect(code != JEXKM_ERR_MEMORY_ALLOCATE && code != JEXKM_ERR_UNKNOWN);
  for (const JEXASNKeyRecord& record : records.keyRecords) expect(record.is_valid());
  for (const JEXASNKeyPairRecord& record : records.keyPairs) expect(record.is_valid());
  for (const JEXASNCRLRecord& record : records.crls) expect(record.is_valid());
}

}  // namespace
}  // namespace jex

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  jex::expect(JEXKM_Init() == JEXKM_OK);
  jex::fuzz({data, size});
  return 0;
}
