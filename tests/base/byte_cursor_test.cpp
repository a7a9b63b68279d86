#include "base/byte_cursor.h"

#include <gmock/gmock.h>

namespace jex::test {
namespace {

constexpr uint8_t kBytes[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09};

TEST(ByteCursor, ReadsNumbersMostSignificantFirstAndNoFurtherThanTheEnd) {
  const struct {
    size_t skipped;
    size_t width;
    std::optional<uint64_t> number;
  } cases[] = {
      {0, 0, 0},
      {0, 1, 0x01},
      {6, 3, 0x070809},
      {1, 8, 0x0203040506070809},
      {0, 9, std::nullopt},
      {7, 3, std::nullopt},
      {9, 1, std::nullopt},
  };
  for (const auto& [skipped, width, number] : cases) {
    ByteCursor cursor(kBytes);
    ASSERT_TRUE(cursor.skip(skipped));
    EXPECT_EQ(cursor.takeNumber(width), number) << skipped << "+" << width;
    EXPECT_EQ(cursor.remaining(), sizeof kBytes - skipped - (number ? width : 0)) << skipped << "+" << width;
  }
}

TEST(ByteCursor, ARefusedReadTakesNothing) {
  ByteCursor cursor(ByteView(kBytes).first(3));
  EXPECT_FALSE(cursor.take(4));
  EXPECT_FALSE(cursor.skip(4));
  EXPECT_EQ(cursor.peek(), 0x01);
  const auto taken = cursor.take(3);
  ASSERT_TRUE(taken);
  EXPECT_TRUE(sameBytes(*taken, ByteView(kBytes).first(3)));
  EXPECT_TRUE(cursor.empty());
  EXPECT_EQ(cursor.peek(), std::nullopt);
  EXPECT_TRUE(cursor.take(0));
}

}  // namespace
}  // namespace jex::test
