/*
 * Calls the library's helper functions for memory, random text, digests, code pages, strings,
 * dates and paths, and checks their results against fixed values. The tests share no objects, but
 * some of the state is process-wide. Two tests run in a fresh process because their first call
 * must come before JEXKM_Init, and the date test sets the environment before it calls the library.
 * After a refused call, several tests also check that the caller's output kept its earlier
 * content.
 */
#include <array>
#include <cstdlib>

#include "base/jexstrstream.h"
#include "runtime/dates.h"
#include "runtime/digests.h"
#include "runtime/files.h"
#include "support/library.h"

namespace jex::test {
namespace {

TEST(Allocators, ShareOneHeapAndAnswerNullOnlyWhenMemoryIsShort) {
  // Handing the block from JEXKM_Strdup straight to JEXKM_Realloc works only if both use the same
  // heap.
  char* text = static_cast<char*>(JEXKM_Realloc(JEXKM_Strdup("kept"), 1 << 20));
  ASSERT_STREQ(text, "kept");
  text[(1 << 20) - 1] = 'x';
  // A size of zero still yields a block that must be freed. The first entry uses up `text`, so
  // only the returned block is released.
  for (void* block : {JEXKM_Realloc(text, 0), JEXKM_Malloc(0), JEXKM_Calloc(0, 8)}) {
    EXPECT_NE(block, nullptr);
    JEXKM_Free(block);
  }
}

TEST(RandomText, NeedsAProviderAndSoundArguments) {
  inFreshProcess([] {
    char out[] = "kept";
    // The arguments are sound here, so the refusal comes from the missing JEXKM_Init alone.
    EXPECT_CODE(JEXKM_GenerateRandomData(4, out), JEXKM_ERR_PARAMETER);
    ASSERT_OK(JEXKM_Init());
    EXPECT_CODE(JEXKM_GenerateRandomData(-1, out), JEXKM_ERR_PARAMETER);
    EXPECT_CODE(JEXKM_GenerateRandomData(4, nullptr), JEXKM_ERR_NULL_PARAMETER);
    EXPECT_STREQ(out, "kept");
    // A length of zero is valid and still writes the terminator, so the buffer needs room for one
    // character more than the length.
    EXPECT_OK(JEXKM_GenerateRandomData(0, out));
    EXPECT_STREQ(out, "");
  });
}

TEST(RandomText, UsesEveryPrintableCharacterEvenly) {
  constexpr int kEach = 1000;
  ASSERT_OK(JEXKM_Init());
  // Space to '~' is 32 to 126, which makes 95 characters. With 1000 expected of each, the text has
  // 95000 characters and a terminator. The 'x' filling shows that the terminator was really
  // written.
  std::vector<char> text(95 * kEach + 1, 'x');
  ASSERT_OK(JEXKM_GenerateRandomData(95 * kEach, text.data()));
  EXPECT_EQ(text.back(), '\0');
  ptrdiff_t printable = 0;
  for (char character = ' '; character <= '~'; ++character) {
    const ptrdiff_t count = std::count(text.begin(), text.end(), character);
    EXPECT_NEAR(count, kEach, 250) << character;  // Eight standard deviations.
    printable += count;
  }
  // The counts add up to the whole length only if no character outside the printable range turned
  // up.
  EXPECT_EQ(printable, 95 * kEach);
}

TEST(Digests, MatchTheVectorsOfTheirStandards) {
  inFreshProcess([] {
    KMLYR_Algorithm algorithm{};
    EXPECT_CODE(KMLYR_Make_MD5_DigestAlgorithm(&algorithm), JEXKM_ERR_NOT_INITIALIZED);
    ASSERT_OK(JEXKM_Init());
    // The digests must still work after this call, so the cases below run behind it.
    JEXKM_CleanAll();

    const std::pair<int (*)(KMLYR_Algorithm*), const char*> cases[] = {
        {KMLYR_Make_MD2_DigestAlgorithm, "da853b0d3f88d99b30283a69e6ded6bb"},
        {KMLYR_Make_MD5_DigestAlgorithm, "900150983cd24fb0d6963f7d28e17f72"},
        {KMLYR_Make_SHA1_DigestAlgorithm, "a9993e364706816aba3e25717850c26c9cd0d89d"}};
    for (const auto& [make, expected] : cases) {
      uint8_t abc[] = {'a', 'b', 'c'};
      // The middle piece has a length but no data and must add nothing, so the digest is that of
      // "abc".
      const KMLYR_Buffer pieces[] = {{1, abc}, {5, nullptr}, {2, abc + 1}};
      KMLYR_Buffer digest{};
      EXPECT_CODE(make(nullptr), JEXKM_ERR_PARAMETER);
      ASSERT_OK(make(&algorithm));
      // This "a" goes in before the restart on the next line, which must drop it. Otherwise the
      // digest would be that of "aabc".
      EXPECT_OK(KMLYR_DigestDataUpdate(&algorithm, &pieces[0]));
      EXPECT_OK(KMLYR_DigestDataInit(&algorithm));
      for (const KMLYR_Buffer& piece : pieces) EXPECT_OK(KMLYR_DigestDataUpdate(&algorithm, &piece));
      // A refused call must leave the running digest intact, since the next line finishes it.
      EXPECT_CODE(KMLYR_DigestDataFinal(&algorithm, nullptr), JEXKM_ERR_PARAMETER);
      EXPECT_OK(KMLYR_DigestDataFinal(&algorithm, &digest));
      EXPECT_EQ(JEXUtility::binaryToHexString({digest.data, digest.length}), expected);

      KMLYR_FreeBuffer(&digest);
      KMLYR_FreeAlgorithm(&algorithm);
      EXPECT_EQ(digest.data, nullptr);
      // A freed algorithm is refused until a maker fills it again, as the next round does with the
      // same variable.
      EXPECT_CODE(KMLYR_DigestDataInit(&algorithm), JEXKM_ERR_PARAMETER);
    }
  });
}

TEST(CodePages, LeaveATextAsItIsAndStayInsideIt) {
  for (const auto convert : {JEXKM_E2A, JEXKM_A2E}) {
    // There is no terminator, so a length of -1 must not be taken as "up to the terminator". That
    // would read past the third byte.
    const std::vector<char> unterminated = {'a', '\xE4', 'c'};
    std::vector<char> buffer = unterminated;
    convert(buffer.data(), 3);
    convert(buffer.data(), -1);
    convert(nullptr, 3);
    EXPECT_EQ(buffer, unterminated);
  }
}

TEST(Texts, AreCopiedAppendedAndStreamed) {
  EXPECT_EQ(JEXKM_Strdup(nullptr), nullptr);
  char* text = nullptr;
  KMLYR_AppendString(&text, "a");
  // A null text adds neither characters nor a line break, so the result is "a\nb" with a single
  // break.
  KMLYR_AppendString(&text, nullptr);
  KMLYR_AppendString(&text, "b");
  EXPECT_STREQ(CallerText(text).get(), "a\nb");

  // Length 0 reads up to the terminator, a positive length cuts the text, and a negative one gives
  // an empty stream.
  for (const auto& [length, expected] : {std::pair(0, "abc"), {2, "ab"}, {-1, ""}}) {
    std::string word;
    jexstrstream::istrstream("abc", length) >> word;
    EXPECT_EQ(word, expected);
  }
}

TEST(Dates, AreTakenApartInUtcOrLocalTime) {
  setenv("LC_ALL", "C", 1);
  // POSIX counts offsets westward, so -14:30 lies ahead of UTC. 12:00:07 plus 14:30 is 02:30:07 on
  // the next day, 1 March, so local time and UTC differ in day and month.
  setenv("TZ", "AHEAD-14:30", 1);
  constexpr time_t kLeapDayNoon = 951825607;  // 2000-02-29T12:00:07Z
  char part[6][kDatePartSize];
  EXPECT_STREQ(
      FormatDateParts(part[0], part[1], part[2], part[3], part[4], part[5], kLeapDayNoon, false).get(),
      "03/01/00");
  EXPECT_THAT(std::vector<std::string>(part, part + 6),
              testing::ElementsAre("2000", "March", "01", "Wednesday", "30", "07"));

  int year = 0;
  int month = 0;
  int day = 0;
  // The time is passed as a distance from now, hence the subtraction. The year counts from 1900
  // and the month from 1, and parts passed as null are skipped. Noon leaves room for a clock tick
  // between the two readings.
  EXPECT_OK(GetTimeParts(&year, &month, &day, nullptr, nullptr, nullptr, kLeapDayNoon - time(nullptr), true));
  EXPECT_THAT((std::array{year, month, day}), testing::ElementsAre(100, 2, 29));
}

TEST(Paths, AreFoundAndTakenApart) {
  EXPECT_EQ(JEXKM_IsFilePresent("/"), 1);
  EXPECT_EQ(JEXKM_IsFilePresent("/no/such/file"), 0);
  EXPECT_EQ(JEXKM_IsFilePresent(nullptr), 0);

  JEXString out = "kept";
  // The two functions answer an empty path with different codes, and both leave `out` alone.
  EXPECT_CODE(KMLYR_GetFullPathName(out, ""), JEXKM_ERR_NULL_PARAMETER);
  EXPECT_CODE(KMLYR_GetBaseName(out, ""), JEXKM_ERR_PARAMETER);
  EXPECT_EQ(out, "kept");
  EXPECT_OK(KMLYR_GetFullPathName(out, "keys.kdb"));
  EXPECT_EQ(out, std::filesystem::current_path() / "keys.kdb");

  // Here the library's code is part of the test program.
  const std::unique_ptr<char, decltype(&std::free)> library(GetLibraryPath(), &std::free);
  EXPECT_STREQ(library.get(), std::filesystem::canonical("/proc/self/exe").c_str());
}

}  // namespace
}  // namespace jex::test
