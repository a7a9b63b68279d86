#include "crypto/fixture.h"

namespace jex::test {
namespace {

// RFC 1319, A.5; RFC 1321, A.5; FIPS 180.
TEST(Digests, MatchPublishedVectorsWhenFedInPieces) {
  const auto factory = factoryWith(JEXKRYAttachInfo::SOFTWARE());
  const auto md2 = factory.makeDigestAlgorithm_MD2();
  const auto md5 = factory.makeDigestAlgorithm_MD5();
  const auto sha1 = factory.makeDigestAlgorithm_SHA1();
  const std::tuple<JEXKRYDigestAlgorithm&, std::string_view, const char*> cases[] = {
      {*md2, "", "8350e5a3e24c153df2275c9f80692773"},
      {*md2, "abc", "da853b0d3f88d99b30283a69e6ded6bb"},
      {*md2, "abcdefghijklmnopqrstuvwxyz", "4e8ddff3650292ab5a4108c3aa47940b"},
      {*md5, "", "d41d8cd98f00b204e9800998ecf8427e"},
      {*md5, "message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {*sha1, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
  };
  for (const auto& [digest, message, expected] : cases) {
    digest.digestUpdate(asBytes("forgotten"));
    digest.digestInit();
    digest.digestUpdate(asBytes(message.substr(0, message.size() / 2)));
    digest.digestUpdate(asBytes(message.substr(message.size() / 2)));
    EXPECT_EQ(digest.digestFinal(), hex(expected)) << message;
  }
}

// RFC 4231, 4.3; RFC 7914, 11.
TEST(Digests, HmacAndPbkdf2MatchPublishedVectors) {
  const HmacSha256 hmac(asBytes("Jefe"));
  const JEXBuffer expected = hex("5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
  HmacSha256::Session session(hmac);
  for (int use = 0; use < 2; ++use) {
    EXPECT_EQ(JEXBuffer(hmac.of({asBytes("what do ya want "), {}, asBytes("for nothing?")})), expected);
    EXPECT_EQ(JEXBuffer(session.of({asBytes("what do ya want for nothing?")})), expected) << use;
    EXPECT_NE(JEXBuffer(session.of({asBytes("what do ya want for something?")})), expected) << use;
  }
  EXPECT_EQ(pbkdf2Sha256(asBytes("Password"), asBytes("NaCl"), 80000, 40),
            hex("4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56a1d425a122583354"));
}

TEST(RandomData, IsFreshWhateverTheSeedAndLength) {
  const ByteView seed = asBytes("seed");
  EXPECT_NE(generateRandomData(16, seed), generateRandomData(16, seed));
  EXPECT_TRUE(generateRandomData(0).empty());
  EXPECT_NE(JEXBuffer(generateRandomData(200'000).get().last(16)), JEXBuffer(16));
}

}  // namespace
}  // namespace jex::test
