/*
 * Checks the ASN.1 layer against encodings written out in hex, from raw tags and lengths up to
 * integers, bit strings, identifiers, character strings and times. Most tests go both ways: a
 * value is set and its DER compared with the expected bytes, or bytes are decoded and the value
 * compared. Refusals are checked by their exact status, and several tests then look at the object
 * again to see that a failed call changed nothing. For object identifiers the openssl command
 * supplies the expected answers.
 */
#include <climits>
#include <map>

#include "asn1/parameters.h"
#include "asn1/writer.h"
#include "encodings.h"

namespace jex::test {
namespace {

std::string repeated(const std::string& text, int count) {
  std::string all;
  while (count-- > 0) all += text;
  return all;
}

// Each row is broken in one way, so that the status shows which check caught it. A length of eight
// octets still fits 64 bits and is merely more than the input holds, hence Truncated; nine octets
// with a leading 01 do not fit, hence InvalidLength.
TEST(Decoding, RefusesEachFaultWithItsOwnStatus) {
  using enum AsnStatus;
  const auto any = statusOfReading<JEXASNAny>;
  const auto algorithm = statusOfReading<JEXASNAlgorithmID>;
  const auto bits = statusOfReading<JEXASNBitString>;
  const auto octets = statusOfReading<JEXASNOctetString>;
  const auto oid = statusOfReading<JEXASNObjectID>;
  const auto version = statusOfReading<JEXASNVersion>;
  // One reader per row, as the same bytes can be fine for one type and wrong for another:
  // JEXASNAny accepts any tag, while the typed readers also judge members, form and contents. The
  // 100000 nested headers must end in TooDeep, not Truncated: the limit has to strike before the
  // input runs out.
  const struct {
    const char* what;
    AsnStatus (*read)(ByteView);
    std::string encoding;
    AsnStatus status;
  } cases[] = {
      {"nothing", any, "", Truncated},
      {"no length", any, "04", Truncated},
      {"short contents", any, "04 02 00", Truncated},
      {"short length", any, "04 82 01", Truncated},
      {"length of 2^64 - 1", any, "04 88 ffffffffffffffff 00", Truncated},
      {"length beyond 64 bits", any, "04 89 010000000000000001 00", InvalidLength},
      {"indefinite primitive", any, "04 80 0000", InvalidLength},
      {"no end-of-contents", any, "30 80 0500", Truncated},
      {"half an end-of-contents", any, "30 80 0500 00", Truncated},
      {"end-of-contents in a definite length", any, "30 02 0000", InvalidTag},
      {"inner value beyond the outer", any, "30 03 04 02 00", Truncated},
      {"padded tag", any, "1f 80 20 00", InvalidTag},
      {"low tag in the high form", any, "1f 04 00", InvalidTag},
      {"endless tag", any, "1f ffffffff7f 00", InvalidTag},
      {"bytes after the value", any, "0500 00", TrailingData},
      {"deep indefinite lengths", any, repeated("3080", 100000), TooDeep},
      {"missing member", algorithm, "30 00", NoValue},
      {"wrong member", algorithm, "30 02 0500", UnexpectedTag},
      {"member too many", algorithm, "30 07 06012a 0500 0500", TrailingData},
      {"primitive sequence", algorithm, "10 03 06012a", Malformed},
      {"primitive explicit tag", version, "80 03 020102", Malformed},
      {"two values under one tag", version, "a0 06 020102 020102", TrailingData},
      {"constructed integer", statusOfReading<JEXASNInteger>, "22 03 020101", Malformed},
      {"long boolean", statusOfReading<JEXASNBoolean>, "01 02 ffff", Malformed},
      {"filled null", statusOfReading<JEXASNNull>, "05 01 00", Malformed},
      {"bit string without a count", bits, "03 00", Malformed},
      {"eight unused bits", bits, "03 02 08 00", Malformed},
      {"unused bits of nothing", bits, "03 01 01", Malformed},
      {"unused bits in an early segment", bits, "23 08 030204f0 030200ff", Malformed},
      {"foreign segment", octets, "24 03 020101", UnexpectedTag},
      {"empty identifier", oid, "06 00", Malformed},
      {"unfinished arc", oid, "06 02 2a 81", Malformed},
      {"padded arc", oid, "06 03 2a 8001", Malformed},
  };
  for (const auto& [what, read, encoding, status] : cases) EXPECT_EQ(read(fromHex(encoding)), status) << what;
}

// Depth counts the wrappers around the primitive innermost string: kMaxAsnDepth of them pass and
// one more fails. The octet string case shows that joining segments obeys the same limit.
TEST(Decoding, BoundsTheDepthOfDefiniteLengthsToo) {
  const auto nested = [](AsnTag tag, int depth) {
    JEXBuffer encoding = fromHex("04 01 2a");
    while (depth-- > 0) {
      // A definite length precedes its contents, so the value is built from the inside out, with a
      // fresh buffer for each layer.
      JEXBuffer outer;
      DerWriter(outer).nest(tag, [&] { outer.append(encoding); });
      encoding = outer;
    }
    return encoding;
  };
  EXPECT_EQ(statusOfReading<JEXASNAny>(nested(AsnTag::Sequence, kMaxAsnDepth)), AsnStatus::Ok);
  EXPECT_EQ(statusOfReading<JEXASNAny>(nested(AsnTag::Sequence, kMaxAsnDepth + 1)), AsnStatus::TooDeep);
  EXPECT_EQ(statusOfReading<JEXASNOctetString>(nested(AsnTag::OctetString, kMaxAsnDepth + 1)),
            AsnStatus::TooDeep);
}

TEST(Decoding, JoinsTheSegmentsOfStrings) {
  // An indefinite string holding "a", a nested constructed string with "b" and "c", and an empty
  // segment, which adds nothing.
  const auto octets = decode<JEXASNOctetString>(fromHex("24 80 040161 24 06 040162 040163 0400 0000"));
  EXPECT_EQ(asText(octets.get_value()), "abc");

  // The example of X.690, 8.6.4.2.
  const auto bits = decode<JEXASNBitString>(fromHex("23 80 0303000a3b 0305045f291cd0 0000"));
  // The segments give 2 and 4 bytes, and the last one declares 4 unused bits: 6 * 8 - 4 = 44 bits,
  // of which 5 bytes are whole.
  EXPECT_EQ(JEXBuffer(bits.get_value()), fromHex("0a3b5f291cd0"));
  EXPECT_EQ(bits.get_bit_count(), 44U);
  EXPECT_EQ(bits.get_whole_bytes().size(), 5U);
}

// The order of the calls matters: each successful one moves the reader on, and each refused one is
// followed by a read that works only if the reader stayed where it was.
TEST(Reader, WalksValuesAndStaysPutOnFailure) {
  const JEXBuffer encoding = fromHex("30 80 a003020102 02020080 bf8100 00 24 06 040161 040162 0000");
  JEXASNCBuffer outer(encoding);
  JEXASNCBuffer reader = outer.enter();
  // Entering the sequence has already moved the outer reader past all of it, end-of-contents
  // included.
  outer.expect_end();

  EXPECT_FALSE(reader.take_if(contextTag(1)));
  EXPECT_EQ(reader.enter(contextTag(0)).take_integer(), 2);
  EXPECT_EQ(errorOf([&] { reader.take(AsnTag::Null); }), AsnStatus::UnexpectedTag);
  EXPECT_EQ(reader.take_integer(), 128);
  // The tag number stands in base 128 after the first octet: 81 00 is 1 * 128 + 0.
  EXPECT_EQ(reader.take().tag, contextTag(128));
  EXPECT_EQ(errorOf([&] { reader.expect_end(); }), AsnStatus::TrailingData);
  EXPECT_EQ(asText(reader.take_octets()), "ab");
  EXPECT_EQ(errorOf([&] { reader.enter(); }), AsnStatus::NoValue);
}

TEST(Writer, WritesTheShortestLengthsAndSortsSets) {
  // Both sides of each step in the length's size: up to 127 it is a single octet, from 128 on a
  // count of octets comes first.
  const std::pair<size_t, const char*> lengths[] = {
      {127, "04 7f"}, {128, "04 8180"}, {255, "04 81ff"}, {256, "04 820100"}, {65536, "04 83010000"}};
  for (const auto& [length, header] : lengths) {
    // Distinct first and last bytes reveal contents that were shifted or cut. The subtraction
    // needs a length of at least 2.
    const std::string contents = "a" + std::string(length - 2, 'b') + "c";
    JEXBuffer written;
    DerWriter(written).add(AsnTag::OctetString, asBytes(contents));
    JEXBuffer expected = fromHex(header);
    expected.append(asBytes(contents));
    // Compared inside EXPECT_TRUE, so that a failure prints the length and not up to 65536 bytes
    // of contents.
    EXPECT_TRUE(written == expected) << length;
  }

  JEXBuffer set;
  DerWriter writer(set);
  // The members are written in the reverse of their sorted order. They are sorted by encoded
  // bytes, not by value, so 1 (02 01 01) comes before -1 (02 01 ff), and null (05 00) is last.
  writer.nest_sorted(contextTag(128), [&] {
    writer.add_null();
    writer.add_integer(-1);
    writer.add_integer(1);
  });
  EXPECT_EQ(set, fromHex("bf8100 08 020101 0201ff 0500"));
}

TEST(Integers, AreWrittenMinimallyAndReadUpTo64Bits) {
  // The top bit of the first octet is the sign. So 128 needs a leading 00, while -128 fits in the
  // one octet 80, and -129 takes two again.
  const std::pair<int64_t, const char*> cases[] = {
      {0, "020100"},      {127, "02017f"},
      {128, "02020080"},  {-128, "020180"},
      {-129, "0202ff7f"}, {INT64_MAX, "02087fffffffffffffff"},
      {-1, "0201ff"},     {INT64_MIN, "02088000000000000000"},
  };
  JEXASNInteger integer;
  EXPECT_EQ(errorOf([&] { integer.get_value(); }), AsnStatus::NoValue);
  for (const auto& [value, encoding] : cases) {
    integer.set_value(value);
    EXPECT_EQ(der(integer), fromHex(encoding));
    EXPECT_EQ(decode<JEXASNInteger>(fromHex(encoding)).get_value(), value);
  }

  // Leading zeros are dropped, then one 00 is put back because the top bit is set: 8 octets become
  // 9. The number is 2^63, one more than int64_t can hold, so it can be written but not fetched by
  // get_value().
  integer.set_unsigned(fromHex("0000 8000000000000000"));
  EXPECT_EQ(der(integer), fromHex("0209 008000000000000000"));
  EXPECT_EQ(errorOf([&] { integer.get_value(); }), AsnStatus::OutOfRange);
  // No bytes at all count as zero, which still takes one octet of contents.
  integer.set_unsigned({});
  EXPECT_EQ(der(integer), fromHex("020100"));
  // Unlike set_unsigned(), this keeps the octets as given, the needless leading zero included.
  integer.set_value_strict(fromHex("0001"));
  EXPECT_EQ(der(integer), fromHex("02020001"));
}

// Bit 0 is the highest of the first octet. Bits 0 and 8 take 9 bits, leaving 7 unused in the
// second octet; once bit 8 is cleared, that octet must vanish, and bits 0 and 2 leave 5 unused in
// a0.
TEST(NamedBits, HaveNoTrailingZeros) {
  JEXASNNamedBits bits;
  bits.set_bit(0);
  bits.set_bit(8);
  EXPECT_EQ(der(bits), fromHex("0303 07 8080"));
  bits.set_bit(8, false);
  bits.set_bit(2);
  EXPECT_EQ(der(bits), fromHex("0302 05 a0"));
  EXPECT_FALSE(decode<JEXASNNamedBits>(fromHex("0302 07 ff")).get_bit(1)) << "an unused bit is no flag";
}

class Identifiers : public InWorkspace {};

TEST_F(Identifiers, HaveTheDottedTextThatOpenSslGivesThem) {
  // The first two arcs share one number, 40 * first + second: 2.47 gives 127, the last that fits
  // one octet, and 2.48 gives 128. With 2.4294967295 that sum no longer fits 32 bits, though each
  // arc does.
  for (const std::string text : {"0.0", "1.39.127.128", "2.0", "2.47", "2.48", "2.999.3",
                                 "2.4294967295.4294967295", "2.25.329800735698586629295641978511506172918"}) {
    openssl("asn1parse -genstr OID:" + text + " -out oid.der");
    const auto read = decode<JEXASNObjectID>(readBytes("oid.der"));
    EXPECT_EQ(read.display(), text);

    JEXASNObjectID set;
    if (text.starts_with("2.25.")) {
      // Such a long arc can be shown as text, but get_value() has no room for it.
      EXPECT_EQ(errorOf([&] { read.get_value(); }), AsnStatus::OutOfRange);
      continue;
    }
    check(set.set_value(text));
    EXPECT_EQ(der(set), der(read)) << text;
    EXPECT_EQ(set.set_value(read.get_value()), AsnStatus::Ok);
    EXPECT_EQ(der(set), der(read)) << text;
  }
  // Among these are a lone arc, a first arc above 2, a second arc of 40 under 1, where 39 is the
  // most, and an arc of 2^32, one too large for 32 bits.
  for (const char* text :
       {"", "1", "3.1", "1.40", "1.2.", "1..2", "1.2x", "-1.2", "1.2.4294967296", "nonesuch"}) {
    EXPECT_EQ(JEXASNObjectID().set_value(text), AsnStatus::InvalidValue) << text;
  }
}

TEST_F(Identifiers, AreDistinctAndAgreeWithOpenSslOnEveryNameThatBothKnow) {
  // Expands the rows of the table into pairs of name and constant; the macro ignores any further
  // columns.
  const std::pair<std::string, Oid> table[] = {
#define JEX_OID(constant, name, ...) {name, JEXASNOID::constant},
#include "asn1/oid_table.def"
#undef JEX_OID
  };
  // Lines of "short = long, dotted" or "short = dotted".
  std::map<std::string, std::string> theirs;
  for (const std::string& line : JEXUtility::tokenize(openssl("list -objects"), "\n")) {
    const auto words = JEXUtility::tokenize(line, "=,");
    // The last word is the dotted form, and each word before it becomes a key to it. Writing index
    // + 1 avoids the wraparound of size() - 1 on an empty line. emplace() keeps the first entry
    // where a name recurs.
    for (size_t index = 0; index + 1 < words.size(); ++index) {
      theirs.emplace(JEXUtility::trim(words[index]), JEXUtility::trim(words.back()));
    }
  }

  int compared = 0;
  for (const auto& [name, oid] : table) {
    const JEXASNObjectID id(oid);
    // This and the next check find duplicates: an identifier in two rows has only one display
    // name, and a name in two rows finds only one identifier, so one of the rows would fail. The
    // upper case shows that lookup ignores case.
    EXPECT_EQ(id.display_name(), name);
    EXPECT_TRUE(*JEXASNOID::string2oid(JEXUtility::toUpper(name)) == oid) << name;
    if (id.display().starts_with("1.3.6.1.4.1.32473.")) {
      // The prefix makes up seven of the twelve arcs.
      EXPECT_EQ(id.get_value().size(), 12U) << name;
    }
    // OpenSSL's "mail" is first of all the Internet's arc 1.3.6.1.7.
    if (!theirs.contains(name) || name == "mail") continue;
    EXPECT_EQ(id.display(), theirs[name]) << name;
    ++compared;
  }
  // Names that openssl does not list are skipped, so without this count the test would pass even
  // if its output had not been understood.
  EXPECT_GT(compared, 100);
  EXPECT_EQ(decode<JEXASNObjectID>(fromHex("06022a03")).display_name(), "");
}

TEST(Strings, ConvertBetweenCharacterSets) {
  // Characters of one, two, three and four bytes in UTF-8. The last, U+1F600, lies beyond 16 bits
  // and becomes the surrogate pair d83d de00.
  const std::string text = "aé€😀";
  JEXASNBMPString bmp;
  check(bmp.set_value_UTF8_checked(text));
  EXPECT_EQ(der(bmp), fromHex("1e0a 0061 00e9 20ac d83dde00"));
  // One substitute per character: the surrogate pair yields a single question mark.
  EXPECT_EQ(bmp.get_value_C('?'), "a???");

  JEXASNUTF8String utf8;
  check(utf8.set_text(bmp.get_value(), JEXASNStrRepType::BMP));
  EXPECT_EQ(asText(utf8.get_value()), text);
  check(utf8.set_text(fromHex("00000061 0001f600"), JEXASNStrRepType::Universal));
  EXPECT_EQ(asText(utf8.get_value()), "a😀");
  // Text of type C ends at the first zero byte, so the "b" is not read.
  check(utf8.set_text(fromHex("61 00 62"), JEXASNStrRepType::C));
  EXPECT_EQ(asText(utf8.get_value()), "a");

  JEXString out;
  EXPECT_EQ(bmp.get_value_IA5(out), AsnStatus::InvalidCharacter);
  // The byte e9 is taken as Latin-1 here.
  check(stringToUtf8(AsnTag::TeletexString, fromHex("e9"), out));
  EXPECT_EQ(out, "é");

  auto plain = decode<JEXASNDirectoryString>(fromHex("1e04 0061 0040"));
  check(plain.convert2IA5());
  EXPECT_EQ(der(plain), fromHex("1602 6140"));
}

TEST(Strings, RefuseIllFormedTextAndKeepTheirValue) {
  using enum JEXASNStrRepType;
  // For UTF-8: a stray continuation byte, an overlong zero, a cut and a broken sequence, an
  // encoded surrogate, a value above U+10FFFF and a five-byte form. For BMP: half a unit and two
  // unpaired surrogates. For Universal: a value above U+10FFFF and half a unit.
  const std::pair<JEXASNStrRepType, const char*> cases[] = {
      {C, "e9"},
      {IA5, "c3a9"},
      {UTF8, "80"},
      {UTF8, "c080"},
      {UTF8, "c3"},
      {UTF8, "c328"},
      {UTF8, "eda080"},
      {UTF8, "f4908080"},
      {UTF8, "f888808080"},
      {BMP, "00"},
      {BMP, "d83d0061"},
      {BMP, "de00"},
      {Universal, "00110000"},
      {Universal, "0061"},
  };
  JEXASNUTF8String string;
  check(string.set_text(asBytes("kept"), JEXASNStrRepType::C));
  for (const auto& [representation, bytes] : cases) {
    EXPECT_EQ(string.set_text(fromHex(bytes), representation), AsnStatus::InvalidCharacter) << bytes;
  }
  EXPECT_EQ(string.get_value_C(), "kept");
  EXPECT_EQ(JEXASNIA5String().set_value_UTF8_checked("é"), AsnStatus::InvalidCharacter);
  EXPECT_EQ(JEXASNStringOfType<AsnTag::PrintableString>().set_text(asBytes("a@b"), JEXASNStrRepType::C),
            AsnStatus::InvalidCharacter);
}

// Years 1950 to 2049 go into UTCTime (alternative 0), with two digits of the year, all others into
// GeneralizedTime (alternative 1). The rows stand one second apart on both sides of each border.
TEST(Times, TakeTheTypeThatTheirYearCallsFor) {
  const struct {
    int64_t seconds;
    int alternative;
    std::string_view text;
  } cases[] = {
      {-631152001, 1, "19491231235959Z"}, {-631152000, 0, "500101000000Z"},
      {951827696, 0, "000229123456Z"},    {2524607999, 0, "491231235959Z"},
      {2524608000, 1, "20500101000000Z"}, {253402300799, 1, "99991231235959Z"},
  };
  JEXASNTarnTime time;
  for (const auto& [seconds, alternative, text] : cases) {
    check(time.set_value(JEXVariantTime(seconds)));
    EXPECT_EQ(time.selected(), alternative) << text;
    // Skips the tag and the length, one octet each for texts this short.
    EXPECT_EQ(asText(der(time)).substr(2), text);
    EXPECT_EQ(decode<JEXASNTarnTime>(der(time)).get_value(), seconds);
  }
  // The object still holds the last row, the final second of 9999; the next would need a year of
  // five digits. None of the three refusals may alter it, as the last check shows.
  EXPECT_EQ(time.add_seconds(1), AsnStatus::InvalidTime);
  EXPECT_EQ(time.add_seconds(INT64_MAX), AsnStatus::InvalidTime);
  EXPECT_EQ(time.set_value(jex_time().add_days(INT_MIN)), AsnStatus::InvalidTime);
  EXPECT_EQ(time.get_value(), 253402300799);
}

TEST(Times, FollowTheCalendar) {
  JEXASNTarnTime time;
  EXPECT_EQ(time.utcTime.set_value(2023, 2, 29, 0, 0, 0), AsnStatus::InvalidTime);
  EXPECT_EQ(time.utcTime.set_value(2050, 1, 1, 0, 0, 0), AsnStatus::InvalidTime);
  // 2048 is a leap year, so one hour later it is 29 February.
  check(time.utcTime.set_value(2048, 2, 28, 23, 0, 0));
  const JEXASNTarnTime earlier = time;
  check(time.add_hours(1));

  std::tm fields{};
  check(time.get_value(fields));
  // 2053 has no 29 February, so the date rolls over to 1 March. The year also leaves the range of
  // UTCTime, and the value moves to generalTime.
  fields.tm_year += 5;
  check(time.set_value(fields));
  EXPECT_EQ(asText(time.generalTime.get_value()), "20530301000000Z");
  EXPECT_GT(JEXASNTarnTime::compare(time, earlier), 0);
}

TEST(Times, AreReadInTheFormsOfBerAndNoOthers) {
  // An empty optional sets a refusal apart from second 0, which is a valid time.
  const auto seconds = [](AsnTag type, std::string_view text) {
    JEXVariantTime time;
    return parseTime(type, asBytes(text), time) == AsnStatus::Ok ? std::optional(time.seconds())
                                                                 : std::nullopt;
  };
  // Seconds may be left out. An offset is subtracted to reach UTC: midnight at -0130 is 01:30 UTC,
  // or 5400 seconds. Fractions are cut off, not rounded, so 1.999 gives 1.
  EXPECT_EQ(seconds(AsnTag::UtcTime, "7001010001Z"), 60);
  EXPECT_EQ(seconds(AsnTag::UtcTime, "700101000000-0130"), 5400);
  EXPECT_EQ(seconds(AsnTag::GeneralizedTime, "19700101010001.999+0100"), 1);
  // Refused are, among others, a missing zone, month 13, 30 February, hour 24, second 60, an odd
  // number of digits, an offset of 24 hours, and a fraction, which only GeneralizedTime may have.
  for (const char* text :
       {"", "700101000000", "700101000000Zx", "701301000000Z", "700230000000Z", "700101240000Z",
        "700101000060Z", "70010100000Z", "7001010000-0Z", "700101000000.5Z", "700101000000+2400"}) {
    EXPECT_EQ(seconds(AsnTag::UtcTime, text), std::nullopt) << text;
  }
  EXPECT_EQ(seconds(AsnTag::GeneralizedTime, "19700101000000.Z"), std::nullopt);
}

}  // namespace
}  // namespace jex::test
