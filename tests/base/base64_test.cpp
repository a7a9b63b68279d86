#include "base/base64.h"

#include "support/workspace.h"

namespace jex::test {
namespace {

using JEXKRYUtility::decodeData_BASE64;
using JEXKRYUtility::encodeData_BASE64;
using JEXUtility::DearmorResult;

TEST(Base64, MatchesTheVectorsOfRfc4648) {
  const std::pair<std::string_view, std::string_view> cases[] = {{"", ""},
                                                                 {"f", "Zg=="},
                                                                 {"fo", "Zm8="},
                                                                 {"foo", "Zm9v"},
                                                                 {"foob", "Zm9vYg=="},
                                                                 {"fooba", "Zm9vYmE="},
                                                                 {"foobar", "Zm9vYmFy"},
                                                                 {"\xFB\xFF\xBF", "+/+/"}};
  for (const auto& [plain, coded] : cases) {
    EXPECT_EQ(asText(encodeData_BASE64(asBytes(plain))), coded);
    EXPECT_EQ(asText(decodeData_BASE64(asBytes(coded))), plain);
  }
  EXPECT_EQ(asText(decodeData_BASE64(asBytes(" Zm9\r\nvY\tg=\n=\n"))), "foob");
}

TEST(Base64, RefusesWhatIsDamaged) {
  for (const char* text :
       {"Z", "Zg", "Zg=", "Z===", "====", "Zg=a", "Zg==Zg==", "Zm9v=", "Zm-v", "Zm\xC3\xA9"}) {
    EXPECT_EQ(errorOf([&] { decodeData_BASE64(asBytes(text)); }), CryptoError::Decoding) << text;
  }
}

TEST(PemReader, FindsEveryBlockWithItsHeaders) {
  PemReader reader(
      "\xEF\xBB\xBF-----BEGIN ONE-----\r\nZm9v\r\nYmFy\r\n-----END ONE-----\r\n"
      "subject=CN = between the blocks\n"
      "-----BEGIN RSA PRIVATE KEY-----\n"
      "Proc-Type: 4,ENCRYPTED\nDEK-Info: AES-128-CBC,\n 00FF\n\nZg==\n"
      "-----END RSA PRIVATE KEY-----");

  const auto first = reader.next();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->label, "ONE");
  EXPECT_TRUE(first->headers.empty());
  EXPECT_EQ(asText(first->decode()), "foobar");

  const auto second = reader.next();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->label, "RSA PRIVATE KEY");
  EXPECT_EQ(second->header("proc-type"), "4,ENCRYPTED");
  EXPECT_EQ(second->header("DEK-Info"), "AES-128-CBC,\n 00FF");
  EXPECT_EQ(second->header("Other"), std::nullopt);
  EXPECT_EQ(asText(second->decode()), "f");
  EXPECT_TRUE(second->decode().isSensitive());

  EXPECT_FALSE(reader.next());
}

TEST(Dearmor, TellsWhatIsWrongWithAText) {
  const std::pair<const char*, DearmorResult> cases[] = {
      {"", DearmorResult::NoArmour},
      {"Zm9v\n", DearmorResult::NoArmour},
      {"-----BEGIN A-----\nZm9v\n", DearmorResult::Malformed},
      {"-----BEGIN A-----\nZm9v\n-----END B-----\n", DearmorResult::Malformed},
      {"-----BEGIN A-----\nZm9v\n-----BEGIN A-----\nZm9v\n-----END A-----\n", DearmorResult::Malformed},
      {"-----BEGIN A-----\n\n-----END A-----\n", DearmorResult::Malformed},
      {"-----BEGIN A-----\nProc-Type: 4,ENCRYPTED\n\nZm9v\n-----END A-----\n", DearmorResult::Malformed},
      {"-----BEGIN A-----\nZm9\n-----END A-----\n", DearmorResult::BadBase64},
  };
  for (const auto& [text, result] : cases) {
    JEXBuffer bytes;
    EXPECT_EQ(JEXUtility::Base64DearmorPemToBuf(bytes, text), result) << text;
  }
}

}  // namespace
}  // namespace jex::test
