/*
 * Parses names into linked lists of RDNs, each a list of attributes, and quotes values for the way
 * back to text. The parsed list runs in reverse of the text, and the caller frees it with
 * FreeRDNSeq.
 */
#include "records/jexkmrfc1485.h"
#include "support/library.h"

namespace jex::test {
namespace {

/// Each RDN in brackets, and each of its attributes as <type|value>.
std::string shown(const RDNSeq* sequence) {
  std::string text;
  for (; sequence; sequence = sequence->next) {
    text += '[';
    for (const RDN* node = sequence->rdn; node; node = node->next) {
      text += std::string("<") + node->type + '|' + node->value + '>';
    }
    text += ']';
  }
  return text;
}

TEST(Rfc1485, ParsesIntoTheOrderOfTheEncoding) {
  // A separator at the very end belongs to the value, but a doubled one inside gives an empty RDN,
  // shown as [].
  const std::pair<const char*, std::string> cases[] = {
      {nullptr, ""},
      {"", ""},
      {"CN=Joe, O=Acme; C=US", "[<C|US>][<O|Acme>][<CN|Joe>]"},
      {"O=Acme + OU=Sales, CN=Joe", "[<CN|Joe>][<O|Acme><OU|Sales>]"},
      {R"(CN="a, b;c+d" "e,",O = "f")", "[<O|f>][<CN|a, b;c+d e,>]"},
      {R"(CN=a"b)", "[<CN|ab>]"},
      {"CN=Joe,", "[<CN|Joe,>]"},
      {"CN=Joe;", "[<CN|Joe;>]"},
      {"CN=Joe,,O=  ", "[<O|>][][<CN|Joe>]"},
  };
  for (const auto& [text, expected] : cases) {
    // Starts at a real node, which would show as [], so a null or empty text must set the pointer
    // to null.
    RDNSeq unset{};
    RDNSeq* sequence = &unset;
    ASSERT_EQ(ParseRDNSeq(text, &sequence), RdnResult::Ok) << expected;
    EXPECT_EQ(shown(sequence), expected);
    EXPECT_EQ(CountRDNSeq(sequence), std::ranges::count(expected, '['));
    FreeRDNSeq(sequence);
  }
}

TEST(Rfc1485, HandsOutNothingOfATextThatItRefuses) {
  const std::pair<const char*, RdnResult> cases[] = {
      {R"(CN="Joe; O=Acme)", RdnResult::NotNormalized},
      {R"(C=US,CN="Joe, O=Acme)", RdnResult::UnclosedQuote},
      {R"(CN="Joe+O=Acme)", RdnResult::UnclosedQuote},
      {"C=US,O=Acme+CNJoe", RdnResult::NoEqualsSign},
  };
  for (const auto& [text, result] : cases) {
    RDNSeq untouched{};
    // A refused text must leave the caller's pointer alone, even when the parts before the error
    // were good.
    RDNSeq* sequence = &untouched;
    EXPECT_EQ(ParseRDNSeq(text, &sequence), result) << text;
    EXPECT_EQ(sequence, &untouched);
  }
}

TEST(Rfc1485, QuotesOnlyAValueThatNeedsIt) {
  // The length counts, not the terminator: 3 bytes stop before the comma and need no quotes, 5
  // include it.
  for (const auto& [length, expected] : {std::pair{3u, "=Joe"}, {5u, R"(="Joe,b")"}, {0u, "="}}) {
    OutBuffer<char> out;
    MakeRFC1485String(asBytes("Joe,b").data(), length, &out.data);
    EXPECT_STREQ(out.data, expected);
  }
  EXPECT_EQ(errorOf([] { MakeRFC1485String(nullptr, 0, nullptr); }), GeneralError::InvalidArgument);
  EXPECT_EQ(errorOf([] { TrimBlank(nullptr); }), GeneralError::InvalidArgument);
}

}  // namespace
}  // namespace jex::test
