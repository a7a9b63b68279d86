/*
 * Checks how key rings are read and written, byte for byte, against rings that foreignRing lays
 * out. The RingFile tests put bytes into a.kyr, read them into the fixture's `ring`, and compare
 * either its records or the b.kyr written from it; truncated and oversized files also go through
 * the conversion to a database, where a failure must leave no a.kdb. The last tests ask whether a
 * file or a token needs a password. File names are fixed, so a test that reuses one has to remove
 * or overwrite it first.
 */
#include "keyring/foreign_ring.h"
#include "keyring/jexkmwebdb.h"
#include "support/token.h"

namespace jex::test {
namespace {

constexpr int kWrongPassword = JEXKM_ERR_DATABASE_PASSWORD_CORRUPTION;
constexpr int kBadFormat = JEXKM_ERR_WEBDB_DATA_BAD_FORMAT;
constexpr size_t kLargestRing = size_t{64} << 20;

JEXBuffer bytesOf(std::string_view text) { return JEXBuffer(asBytes(text)); }

/// Of records of no kind, each as large as a writer writes.
JEXBuffer ringOfSize(size_t size) {
  // Header, terminator and trailer take 16 bytes each. A smaller `size` would wrap around in the
  // subtraction below.
  constexpr size_t kHeaderTerminatorAndTrailer = 48;
  constexpr size_t kRecordHeader = 16;
  constexpr size_t kLargestFields = 8000 - kRecordHeader;
  std::vector<ForeignRecord> records;
  for (size_t left = size - kHeaderTerminatorAndTrailer; left > 0;) {
    // A record needs at least one byte of fields, because a header of zeros alone is the
    // terminator. The largest ring comes out as 8,388 records of 8,000 bytes and one of 4,816, so
    // one byte more still fits into the last.
    if (left <= kRecordHeader) throw std::logic_error("no ring has that size");
    const size_t fields = std::min(left - kRecordHeader, kLargestFields);
    records.push_back({.opaque = JEXBuffer(fields)});
    left -= kRecordHeader + fields;
  }
  return foreignRing(records);
}

class RingFile : public WithLibrary {
 protected:
  // Leaves the content in a.kyr, which some tests compare with afterwards, and the outcome in
  // `ring`.
  int read(ByteView content, const char* password = kRingPassword) {
    writeBytes("a.kyr", content);
    return WebDb_ReadFile("a.kyr", password, ring);
  }

  /// The header, a record of 16 + 16 bytes, one of 16 + 2, the terminator and the trailer.
  const JEXBuffer small = foreignRing({{labelField("one"), bytesOf("sn"), bytesOf("od"), bytesOf("pk"),
                                        bytesOf("ek"), bytesOf("ce"), bytesOf("cr"), 0x81},
                                       {.label = labelField("2")}},
                                      kRingPassword, 0x01020304);
  KeyRing ring;
};

TEST_F(RingFile, EveryFieldIsReadAndWrittenBackByteForByte) {
  // The bytes after the trailer are not part of the ring: reading accepts them, and the copy
  // written below lacks them.
  ASSERT_OK(read(joined({small, asBytes("ignored")})));
  EXPECT_EQ(WebDb_GetExpiry(ring), 0x01020304);
  ASSERT_EQ(ring.records.size(), 2U);
  EXPECT_EQ(ring.records[0],
            (KeyRingRecord{bytesOf(labelField("one")), bytesOf("sn"), bytesOf("od"), bytesOf("pk"),
                           bytesOf("ek"), bytesOf("ce"), bytesOf("cr"), 0x81}));

  ASSERT_OK(WebDb_WriteFile("b.kyr", kRingPassword, ring));
  EXPECT_EQ(readBytes("b.kyr"), small);
}

TEST_F(RingFile, TheExpiryIsSigned32BitsAndNoPasswordIsTheEmptyOne) {
  // Only the low 32 bits are written, FFFFFFFF, and these are read back as -1.
  ring.expiry = 0x1'FFFF'FFFF;
  ASSERT_OK(WebDb_WriteFile("b.kyr", nullptr, ring));
  EXPECT_EQ(readBytes("b.kyr"), foreignRing({}, "", 0xFFFF'FFFF));
  ASSERT_OK(WebDb_ReadFile("b.kyr", "", ring));
  EXPECT_EQ(ring.expiry, -1);
}

TEST_F(RingFile, EveryTruncationHasItsCodeAndCreatesNothing) {
  // `size` counts the lengths at which a file ends within that part, beginning with the one where
  // the part is missing altogether. A file of 16 bytes has its whole header and fails at the first
  // record header; one of 32 bytes fails at the first fields.
  const struct {
    const char* part;
    size_t size;
    int code;
  } parts[] = {{"header", 16, JEXKM_ERR_IO},       {"first record header", 16, kBadFormat},
               {"first fields", 16, JEXKM_ERR_IO}, {"second record header", 16, kBadFormat},
               {"second fields", 2, JEXKM_ERR_IO}, {"terminator", 16, kBadFormat},
               {"trailer", 16, kBadFormat}};
  size_t length = 0;
  for (const auto& [part, size, code] : parts) {
    for (size_t i = 0; i < size; ++i, ++length) {
      writeBytes("a.kyr", small.get().first(length));
      EXPECT_CODE(JEXKM_Kyr2Kdb("a.kyr", kRingPassword, "a.kdb", kPassword), code) << part << " + " << i;
    }
  }
  // The table covers each length from 0 to 97, and the whole ring has 98 bytes.
  EXPECT_EQ(length, small.size());
  EXPECT_FALSE(JEXKM_IsFilePresent("a.kdb"));
}

TEST_F(RingFile, EveryChangedByteIsNoticedAndLeavesTheRingEmpty) {
  for (size_t i = 0; i < small.size(); ++i) {
    // A good read comes first, so that an empty ring afterwards shows that the failed read cleared
    // it.
    ASSERT_OK(read(small));
    JEXBuffer changed = small;
    changed[i] ^= 1;
    const int code = read(changed);
    // These are the lengths of the two records, at 16 and 48, and the terminator at 66, which any
    // changed bit turns into a record header. Reading then goes on at the wrong place and may run
    // off the end or meet bytes that make no sense. Flags and the zero byte, at 30, 31, 62 and 63,
    // move nothing, and it takes the trailer to notice them.
    const bool shiftsRecords = (i >= 16 && i < 30) || (i >= 48 && i < 62) || (i >= 66 && i < 82);
    if (shiftsRecords) {
      EXPECT_THAT(code, testing::AnyOf(JEXKM_ERR_IO, kBadFormat)) << i;
    } else {
      // Expiry and check bytes, 4 to 15, cannot be told from a wrong password; the first four
      // bytes and the trailer can.
      EXPECT_CODE(code, i >= 4 && i < 16 ? kWrongPassword : kBadFormat) << i;
    }
    EXPECT_TRUE(ring.records.empty() && ring.password.empty() && ring.expiry == 0) << i;
  }
}

TEST_F(RingFile, TheRecordLimitCountsTheHeaderOnlyWhenWriting) {
  // The label takes one byte and the CRL the rest, so `size` is the sum of the fields without the
  // record header.
  const auto withFields = [](size_t size) {
    return foreignRing({{.label = "x", .crl = JEXBuffer(size - 1)}});
  };
  EXPECT_CODE(read(withFields(8001)), JEXKM_ERR_IO);
  EXPECT_OK(read(withFields(8000)));

  // With its header of 16 bytes this record has 8,000, the most that is written, while a reader
  // accepts 8,000 bytes of fields alone.
  ASSERT_OK(read(withFields(7984)));
  EXPECT_OK(WebDb_WriteFile("b.kyr", kRingPassword, ring));
  // The second wraps around in a 16-bit length; the third leaves a record that would pass for the terminator.
  for (const size_t size : {7985, 65537, 0}) {
    ring.records[0] = {};
    ring.records[0].crl.resize(size);
    EXPECT_CODE(WebDb_WriteFile("b.kyr", kRingPassword, ring), JEXKM_ERR_FILE_WRITE) << size;
  }
  // The refused writes have left the earlier file as it was.
  EXPECT_EQ(readBytes("b.kyr"), withFields(7984));
}

TEST_F(RingFile, ReadingStopsAtABadHeaderAndAtTheLargestRing) {
  writeBytes("largest.kyr", ringOfSize(kLargestRing));
  writeBytes("larger.kyr", ringOfSize(kLargestRing + 1));
  writeBytes("hole.kyr", small.get().first(16));
  // Zeros follow the good header up to 64 GiB, far more than the memory limit below, so a reader
  // that loads the file first cannot pass.
  std::filesystem::resize_file("hole.kyr", uint64_t{1} << 36);
  const struct {
    const char* file;
    int code;
  } cases[] = {
      {"largest.kyr", JEXKM_OK},
      {"larger.kyr", kBadFormat},
      {"hole.kyr", kBadFormat},
      {"/dev/zero", kBadFormat},
  };
  const MemoryLimit limit(size_t{512} << 20);
  for (const auto& [file, code] : cases) {
    // Whatever the case before has created must go, or the check for presence would answer for
    // that one.
    JEXKM_RemoveKeyDb("a.kdb");
    EXPECT_CODE(JEXKM_Kyr2Kdb(file, kRingPassword, "a.kdb", kPassword), code) << file;
    EXPECT_EQ(JEXKM_IsFilePresent("a.kdb") != 0, code == JEXKM_OK) << file;
  }
}

TEST_F(RingFile, NoRingLargerThanTheLargestIsWritten) {
  ASSERT_OK(read(ringOfSize(kLargestRing)));
  // Too large to be printed.
  const auto writtenWhole = [] { return readBytes("b.kyr") == readBytes("a.kyr"); };
  ASSERT_OK(WebDb_WriteFile("b.kyr", kRingPassword, ring));
  EXPECT_TRUE(writtenWhole());

  // The last record is well short of its own limit, so it is the size of the whole ring that is
  // refused.
  ring.records.back().opaqueData.append(uint8_t{0});
  EXPECT_CODE(WebDb_WriteFile("b.kyr", kRingPassword, ring), JEXKM_ERR_FILE_WRITE);
  EXPECT_TRUE(writtenWhole());
}

TEST_F(RingFile, RecordsAreFoundByTheirFields) {
  ASSERT_OK(read(small));
  // The new record goes in front, where a search that accepted a label that merely begins alike,
  // or a record without key and certificate, would find it first.
  ring.records.insert(ring.records.begin(), *WebDb_MakeRecord(asBytes("s"), asBytes("p"), "on", 1));
  const KeyRingRecord made = ring.records[0];
  const KeyRingRecord full = ring.records[1];

  EXPECT_EQ(WebDb_FindKeyCertRecord(ring), full);
  EXPECT_EQ(WebDb_FindBySubject(ring, asBytes("sn")), full);
  EXPECT_EQ(WebDb_FindByPublicKey(ring, asBytes("p")), made);
  EXPECT_EQ(WebDb_FindByLabel(ring, "one"), full);
  EXPECT_FALSE(WebDb_FindByLabel(ring, "o"));
  EXPECT_FALSE(WebDb_MakeRecord(asBytes("s"), {}, "label", 0));

  std::vector<KeyRingRecord> walked;
  // The cursor starts at 0 and the call moves it on; an empty result ends the walk.
  for (size_t cursor = 0; const auto record = WebDb_NextRecordCopy(ring, cursor);) walked.push_back(*record);
  EXPECT_EQ(walked, ring.records);
}

using PasswordQuery = WithLibrary;

TEST_F(PasswordQuery, AFileNeedsOneUnlessItOpensWithTheEmptyOne) {
  writeBytes("open.kyr", foreignRing({{.label = "x"}}, ""));
  writeBytes("closed.kyr", foreignRing({}));
  // One byte short of a whole ring under the empty password: its header fits, but it does not
  // open, and so counts as needing a password.
  writeBytes("cut.kyr", foreignRing({}, "").get().first(47));
  createDatabase("open.kdb", "");
  createDatabase("closed.kdb");

  constexpr int kRing = JEXKM_DESCRIPTOR_KEY_RING;
  const struct {
    int kind;
    const char* file;
    // Empty where the call fails and must leave the caller's answer alone.
    std::optional<bool> required;
    int code = JEXKM_OK;
  } cases[] = {
      {kRing, "open.kyr", false},
      {kRing, "closed.kyr", true},
      {kRing, "cut.kyr", true},
      {kRing, "open.kdb", true},
      {kRing, "missing", {}, JEXKM_ERR_KEYDB_NOT_EXIST},
      {kRing, nullptr, {}, JEXKM_ERR_NULL_PARAMETER},
      {JEXKM_DESCRIPTOR_FILE, "open.kdb", false},
      {4, "open.kdb", false},
      {0, "closed.kdb", true},
      {JEXKM_DESCRIPTOR_FILE, "open.kyr", true},
  };
  for (const auto& [kind, file, required, code] : cases) {
    JEXKM_KeyStoreDescriptor descriptor{};
    descriptor.kind = kind;
    descriptor.fileName = file;
    // Starting from both values tells an answer that was written from one that happened to be
    // there.
    for (const bool before : {false, true}) {
      bool answer = before;
      EXPECT_CODE(JEXKM_IsPasswordRequired(&descriptor, &answer), code) << kind << textOrEmpty(file);
      EXPECT_EQ(answer, required.value_or(before)) << kind << textOrEmpty(file);
    }
  }
  bool answer = false;
  EXPECT_CODE(JEXKM_IsPasswordRequired(nullptr, &answer), JEXKM_ERR_NULL_PARAMETER);
}

TEST_F(PasswordQuery, ATokenAnswersForItself) {
  const SoftHsm hsm;
  hsm.addToken();
  const auto token = tokenDescriptor();
  // The failed query for this one comes after a successful one, and must report the missing label
  // and not repeat the earlier answer.
  const auto other = tokenDescriptor(nullptr, "no such token");
  bool required = false;
  EXPECT_OK(JEXKM_IsPasswordRequired(&token, &required));
  EXPECT_TRUE(required);
  EXPECT_CODE(JEXKM_IsPasswordRequired(&other, &required), JEXKM_ERR_CRYPTOGRAPHIC_TOKEN_LABEL_NOT_EXIST);
  EXPECT_CODE(JEXKM_IsPasswordRequired(&token, nullptr), JEXKM_ERR_NULL_PARAMETER);
}

}  // namespace
}  // namespace jex::test
