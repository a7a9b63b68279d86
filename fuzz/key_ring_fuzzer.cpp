// The reader of key rings. The input stands for the records of a file: it is read as it is, and then once
// more with its lengths mended, the keys of its requests encrypted and a true trailer, so that it reaches the
// conversion of records.

#include <cstdlib>

#include "fuzz/support/ring_file.h"
#include "jexkm.h"
#include "jexlyr/crypto/pbe.h"
#include "keyring/jexkmwebdb.h"
#include "keyring/record_mapping.h"

namespace jex {
namespace {

constexpr char kPassword[] = "fuzz";
using fuzz::kRingBlockSize;
// Caps what a record may carry after its lengths. The cap is below 65535, so in a record that is
// kept each field's size fits the two bytes written for it, even where encryption has made a key
// longer.
constexpr size_t kMaxFieldsSize = 8000;
enum Field { kKey = 4, kCertificates = 5, kFieldCount = 7 };

void expect(bool holds) {
  if (!holds) std::abort();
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
  while (input.size() >= kRingBlockSize) {
    const ByteView lengths = takeUpTo(input, kRingBlockSize);
    JEXBuffer fields[kFieldCount];
    // Each length is two bytes, the high one first: 01 04 asks for 260 bytes. Near the end of the
    // input takeUpTo gives fewer, so the lengths are written anew below from what each field
    // really holds.
    for (size_t i = 0; i < kFieldCount; ++i)
      fields[i].assign(takeUpTo(input, lengths[2 * i] << 8 | lengths[2 * i + 1]));
    // A key without certificates is a request's. It must be encrypted before the lengths are
    // written, since that changes its size.
    if (!fields[kKey].empty() && fields[kCertificates].empty())
      fields[kKey] = quickKey.encryptPrivateKey(fields[kKey]);

    JEXBuffer record;
    for (const JEXBuffer& field : fields) {
      record.append(static_cast<uint8_t>(field.size() >> 8));
      record.append(static_cast<uint8_t>(field.size()));
    }
    record.append(lengths.last(2));
    for (const JEXBuffer& field : fields) record.append(field);
    // What is skipped must not be counted either, as the caller compares the count with what the
    // reader finds.
    if (record.size() == kRingBlockSize || record.size() > kRingBlockSize + kMaxFieldsSize) continue;
    file.append(record);
    ++count;
  }
  return count;
}

void readAndConvert(ByteView input) {
  KeyRing ring;
  JEXBuffer file = fuzz::ringHeader(kPassword);
  file.append(input);
  const int raw = WebDb_ReadFile(fuzz::ringFileWith(file), kPassword, ring);
  expect(raw == JEXKM_OK || raw == JEXKM_ERR_IO || raw == JEXKM_ERR_WEBDB_DATA_BAD_FORMAT);
  WebDb_ReadFile(fuzz::ringFileWith(input), kPassword, ring);

  file = fuzz::ringHeader(kPassword);
  const size_t count = appendSoundRecords(input, file);
  file.append(fuzz::ringEnd(kPassword, file));
  const char* path = fuzz::ringFileWith(file);
  // The two reads above used the same ring, so this also demands that a read replaces earlier
  // records instead of adding to them.
  expect(WebDb_ReadFile(path, kPassword, ring) == JEXKM_OK && ring.records.size() == count);

  DatabaseRecords records;
  int64_t expiry = 0;
  const int code = WebDb_ReadAll(path, kPassword, expiry, records);
  expect(code != JEXKM_ERR_MEMORY_ALLOCATE && code != JEXKM_ERR_UNKNOWN);
  // Checked whatever the code was, so records left by a conversion that failed halfway must be
  // valid too.
  for (const JEXASNKeyRecord& record : records.keyRecords) expect(record.is_valid());
  for (const JEXASNKeyPairRecord& record : records.keyPairs) expect(record.is_valid());
  for (const JEXASNCRLRecord& record : records.crls) expect(record.is_valid());
}

}  // namespace
}  // namespace jex

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  jex::expect(JEXKM_Init() == JEXKM_OK);
  jex::readAndConvert({data, size});
  return 0;
}
