/*
 * Checks how failures turn into the integer codes that callers of the C interface get. Exceptions
 * thrown inside engineEntry must come back as its return value, error numbers must map to codes,
 * and codes to names. The tests share no state.
 */
#include "runtime/frame.h"

#include "support/workspace.h"

namespace jex::test {
namespace {

template <class Exception>
int codeWhenThrowing(const Exception& exception) {
  // The template keeps the static type, so the thrown copy is a bad_alloc or a plain int and not a
  // sliced base class.
  return engineEntry("test", [&]() -> int { throw exception; });
}

TEST(Frame, TurnsEveryKindOfExceptionIntoACode) {
  EXPECT_EQ(codeWhenThrowing(JEXDBException(DbError::Busy)), JEXKM_ERR_DATABASE_BUSY);
  EXPECT_EQ(codeWhenThrowing(std::bad_alloc()), JEXKM_ERR_MEMORY_ALLOCATE);
  EXPECT_EQ(codeWhenThrowing(JEXKM_ERR_INVALID_DB_HANDLE), JEXKM_ERR_INVALID_DB_HANDLE);
  EXPECT_EQ(codeWhenThrowing(std::out_of_range("")), JEXKM_ERR_UNKNOWN);
}

TEST(ErrorCodes, FollowTheErrorNumberAtTheEdgesOfEachFamily) {
  // Neighbours show where a mapping ends: 0x04E8001A gives 2, but 0x04E8001B falls back to 1.
  const std::pair<uint32_t, int> cases[] = {
      {0, 1},          {571003, 1},      {571008, 64},      {571016, 1},     {572000, 1},     {572002, 32},
      {572005, 34},    {572019, 32},     {572020, 1},       {574018, 1},     {574020, 22},    {574026, 28},
      {575000, 42},    {575001, 1},      {575045, 163},     {575051, 52},    {575060, 177},   {575999, 42},
      {576002, 1},     {577011, 27},     {577014, 1},       {0x04E80000, 1}, {0x04E80005, 4}, {0x04E8001A, 2},
      {0x04E8001B, 1}, {0x04E80022, 16}, {0x04E80023, 178}, {0x04E80024, 1}};
  for (const auto& [number, code] : cases) {
    EXPECT_EQ(KMLYR_GetErrorCode(JEXException(ErrorNumber(number))), code) << number;
  }
}

TEST(ErrorCodes, HaveNames) {
  EXPECT_STREQ(JEXKM_strerror(0), "JEXKM_OK");
  EXPECT_STREQ(JEXKM_strerror(178), "JEXKM_ERR_INVALID_CERT_DATE");
  EXPECT_STREQ(JEXKM_strerror(179), "?");
  EXPECT_STREQ(JEXKM_strerror(-1), "?");
}

}  // namespace
}  // namespace jex::test
