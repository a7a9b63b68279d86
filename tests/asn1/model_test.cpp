/*
 * Checks the ASN.1 object classes one behaviour at a time: hexadecimal text is decoded into an
 * object, the object is changed, and what der() gives is compared with expected bytes. An object
 * that was read gives back the bytes it came from until it changes; then the changed part is
 * encoded anew while untouched siblings keep theirs. Failures arrive as a status, or as an error
 * that errorOf() turns into one. Later tests follow the secure mark through copies and into freed
 * memory, then turn to extensions, key records and tracing.
 */
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <sstream>

#include "asn1/extensions.h"
#include "asn1/parameters.h"
#include "asn1/records.h"
#include "asn1/writer.h"
#include "base/trace.h"
#include "encodings.h"

namespace jex::test {
namespace {

using Integers = JEXASNSequenceOf<JEXASNInteger>;

// The values come in list order, which for a set can differ from the order that der() writes.
std::vector<int64_t> valuesOf(const JEXASNListOf<JEXASNInteger>& list) {
  std::vector<int64_t> values;
  for (const JEXASNInteger& integer : list) values.push_back(integer.get_value());
  return values;
}

TEST(Objects, KeepTheBytesOfWhatWasNotChanged) {
  // Indefinite lengths, a padded length, a default spelled out, and a string in segments.
  const std::string first = "30 80 06 8101 2a 010100 24 80 040161 0000 0000";
  JEXBuffer input = fromHex("30 80" + first + "30 80 06012b 010100 040162 0000 0000");
  const JEXBuffer original = input;
  auto extensions = decode<JEXASNx509Extensions>(input);
  // Wiping the input shows that the decoded object has bytes of its own; a view into the input
  // would now encode as zeros.
  std::fill(input.begin(), input.end(), 0);

  JEXASNx509Extensions copy;
  EXPECT_EQ(&KMLYR_CopyByDER(copy, extensions), &copy);
  EXPECT_EQ(der(copy), original);

  extensions[1].extnValue.set_value(asBytes("c"));
  EXPECT_FALSE(extensions.is_encoding_valid());
  // The untouched first extension keeps its 18 bytes, indefinite lengths included. The changed one
  // shrinks to 8 bytes, with a definite length and without the FALSE default, so the list is 18 +
  // 8 = 26 = 0x1a long.
  EXPECT_EQ(der(extensions), fromHex("30 1a" + first + "30 06 06012b 040163"));
  EXPECT_EQ(der(copy), original);
}

TEST(Objects, TakeAValueThatLiesInsideThemselves) {
  auto octets = decode<JEXASNOctetString>(fromHex("04 05 04 03 616263"));
  // The argument is a view of the object's own content, 04 03 616263, so that storage must outlive
  // the reading. The next call does the same with abc and keeps bc.
  check(octets.read_all(octets.get_value()));
  octets.set_value(octets.get_value().subspan(1));
  EXPECT_EQ(der(octets), fromHex("04 02 6263"));

  auto algorithm = decode<JEXASNAlgorithmID>(fromHex("30 08 06012a 30 03 06012b"));
  // The source is a member of the target, so it must survive the replacement of its own parent.
  algorithm.assign(algorithm.parameters);
  EXPECT_EQ(der(algorithm), fromHex("30 03 06012b"));
}

TEST(Objects, AreNotWrittenOrCopiedHalfBuilt) {
  JEXASNRSAPublicKey key;
  key.modulus.set_value(7);
  // The buffer starts with two bytes so that a failed write can be seen to leave earlier output
  // alone.
  JEXBuffer out = fromHex("0500");
  EXPECT_EQ(key.write(out), AsnStatus::NoValue);
  EXPECT_EQ(out, fromHex("0500"));
  EXPECT_EQ(errorOf([&] { JEXASNRSAPublicKey().assign(key); }), AsnStatus::NoValue);

  key.publicExponent.set_value(3);
  EXPECT_TRUE(key.is_valid());
  key = JEXASNRSAPublicKey();
  EXPECT_FALSE(key.modulus.is_present());
}

TEST(Objects, ForgetOptionalMembersWhenReadAgain) {
  auto constraints = decode<JEXASNXBasicConstraints>(fromHex("30 06 0101ff 020103"));
  EXPECT_TRUE(constraints.cA.get_value());
  // A second read starts afresh: the empty sequence brings back the FALSE default of cA and drops
  // the path length 3.
  check(constraints.read_all(fromHex("30 00")));
  EXPECT_FALSE(constraints.cA.get_value());
  EXPECT_FALSE(constraints.cA.is_present());
  EXPECT_FALSE(constraints.pathLenConstraint.is_present());
}

TEST(Defaults, StandInAndAreNotWritten) {
  JEXASNRSASSAPssParms pss;
  EXPECT_EQ(der(*pss.hashAlgorithm), der(JEXASNAlgorithmID(JEXASNOID::VALUE_SHA1DigestAlgorithm)));
  EXPECT_TRUE(pss.maskGenAlgorithm->algorithm == JEXASNOID::VALUE_MGF1);
  EXPECT_EQ(der(pss.maskGenAlgorithm->parameters), der(*pss.hashAlgorithm));
  EXPECT_EQ(pss.trailerField->get_value(), 1);

  // 20 is the default, so setting it explicitly still yields an empty sequence.
  pss.saltLength->set_value(20);
  JEXASNAlgorithmID algorithm(JEXASNOID::VALUE_RSASSAPSSSignature);
  KMLYR_CopyByDER(algorithm.parameters, pss);
  EXPECT_EQ(der(algorithm.parameters), fromHex("30 00"));

  // Nothing of the default shows through a value that replaces it.
  check(pss.maskGenAlgorithm.read_all(fromHex("a1 05 30 03 06012a")));
  EXPECT_FALSE(pss.maskGenAlgorithm->parameters.is_present());
  pss.saltLength->set_value(32);
  // The replaced algorithm takes 7 bytes and the salt length 32 = 0x20 takes 5, which makes 12 =
  // 0x0c.
  EXPECT_EQ(der(pss), fromHex("30 0c a1 05 300306012a a2 03 020120"));
  pss.saltLength.empty();
  EXPECT_EQ(pss.saltLength->get_value(), 20);
}

TEST(Lists, GrowAndShrinkWhetherReadOrBuilt) {
  auto list = decode<Integers>(fromHex("30 09 020101 020102 020103"));
  const JEXASNInteger& second = list[1];
  EXPECT_EQ(list.remove_child(3), AsnStatus::NoSuchChild);
  EXPECT_EQ(list.get_child(3), nullptr);
  check(list.remove_child(0));
  EXPECT_EQ(der(list), fromHex("30 06 020102 020103"));

  list.add_child_before()->set_value(9);
  // The pushed element belongs to the list itself, so growth must not move elements while one is
  // being copied. The reference is at index 1 again because one element before it was removed and
  // another inserted.
  for (int count = 0; count < 1000; ++count) list.push_back(second);
  EXPECT_EQ(&list[1], &second);
  EXPECT_EQ(valuesOf(decode<Integers>(der(list))), valuesOf(list));
  EXPECT_EQ(list[0].get_value(), 9);

  list.empty();
  list.add_child()->set_value(4);
  EXPECT_EQ(der(list), fromHex("30 03 020104"));
}

TEST(Lists, KeepTheElementsBeforeABadOne) {
  const JEXBuffer encoding = fromHex("30 0b 020101 020102 0500 020104");
  JEXASNCBuffer reader(encoding);
  Integers list;
  EXPECT_EQ(list.read(reader), AsnStatus::UnexpectedTag);
  EXPECT_THAT(valuesOf(list), testing::ElementsAre(1, 2));
  // A failed read leaves the reader at the outer tag, although two elements were already accepted.
  EXPECT_EQ(reader.rest().size(), encoding.size());
}

TEST(Lists, OfASetAreSortedOnlyOnceChanged) {
  auto set = decode<JEXASNSetOf<JEXASNInteger>>(fromHex("31 06 020103 020101"));
  EXPECT_EQ(der(set), fromHex("31 06 020103 020101"));
  set.add_child()->set_value(2);
  // Adding 2 makes the set encode anew, and DER wants the elements in ascending order of their
  // encodings. Sorting affects the output; the list in memory stays 3, 1, 2.
  EXPECT_EQ(der(set), fromHex("31 09 020101 020102 020103"));
  EXPECT_THAT(valuesOf(set), testing::ElementsAre(3, 1, 2));
}

TEST(Lists, WithoutElementsAreWrittenOnlyWhereRequired) {
  JEXASNRevokedCertificate entry;
  entry.userCertificate.set_value(1);
  check(entry.revocationDate.set_value(JEXVariantTime(0)));
  const JEXBuffer bare = der(entry);
  KMLYR_CopyByDER(entry.crlEntryExtensions, JEXASNx509Extensions());
  EXPECT_EQ(der(entry), bare);

  auto authority = decode<JEXASNXAuthorityKeyID>(fromHex("30 08 800161 a1 03 820162"));
  EXPECT_EQ(authority.authorityCertIssuer.get_child_count(), 1U);
  // Without its one name the optional issuer list is left out, not written as a1 00.
  check(authority.authorityCertIssuer->remove_child(0));
  EXPECT_EQ(der(authority), fromHex("30 03 800161"));

  EXPECT_EQ(der(JEXASNCertificationRequestInfo().attributes), fromHex("a0 00"));
  EXPECT_TRUE(der(JEXASNPrivateKeyInfo().attributes).empty());
  Integers required;
  required.set_empty_permitted(false);
  EXPECT_FALSE(required.is_valid());
}

TEST(Choices, HoldTheAlternativeThatWasSetLast) {
  JEXASNGeneralName name;
  EXPECT_EQ(name.selected(), JEXASNChoice::kNone);
  EXPECT_EQ(name.select(8), AsnStatus::NoSuchChild);
  check(name.dNSName->set_text(asBytes("a"), JEXASNStrRepType::C));
  check(name.select(JEXASNGeneralName::kDnsName));
  EXPECT_EQ(der(name), fromHex("82 01 61"));

  // Writing to another alternative switches the choice and drops the DNS name. The tag a4 wraps
  // the complete name, its 30 included, because a name is itself a choice and cannot be tagged
  // implicitly.
  JEXASNUtility::setRFC2253CName(*name.directoryName, "C=DE");
  EXPECT_EQ(name.selected(), JEXASNGeneralName::kDirectoryName);
  EXPECT_FALSE(name.dNSName.is_present());
  EXPECT_EQ(der(name), fromHex("a4 0f 300d 310b 3009 0603550406 13024445"));

  check(name.select(JEXASNGeneralName::kIpAddress));
  EXPECT_FALSE(name.is_valid());

  EXPECT_EQ(decode<JEXASNECParameters>(fromHex("06012a")).selected(), 0);
  EXPECT_EQ(decode<JEXASNECParameters>(fromHex("0500")).selected(), 1);
  EXPECT_EQ(decode<JEXASNECParameters>(fromHex("3000")).selected(), 2);
}

TEST(Tags, CannotBeImplicitOnAChoice) {
  // A choice has no tag of its own that an implicit one could replace.
  EXPECT_EQ(errorOf([] { JEXASNImplicit<JEXASNTarnTime, kContextSpecific, 0>(); }), AsnStatus::UnexpectedTag);
}

TEST(SecureObjects, PassTheMarkToAllThatTakesTheirBytes) {
  const auto key = decode<JEXASNPrivateKeyInfo>(fromHex("30 0b 020100 300306012a 040161"));
  EXPECT_TRUE(der(key).isSensitive());

  JEXASNAlgorithmID holder(JEXASNOID::VALUE_DSA);
  EXPECT_FALSE(der(holder).isSensitive());
  KMLYR_CopyByDER(holder.parameters, key.privateKey);
  EXPECT_TRUE(der(holder).isSensitive());

  EXPECT_TRUE(Integers(JEXASNSecurityType::Secure).add_child()->is_secure());
  std::ostringstream shown;
  key.dump(shown);
  EXPECT_EQ(shown.str(), "");
}

TEST(SecureObjects, LeaveNothingInFreedMemory) {
  // Reading through this file lets the test look at freed memory without dereferencing a dangling
  // pointer.
  const FileDescriptor memory(open("/proc/self/mem", O_RDONLY));
  const std::string secret(400, 's');
  const auto isLeftBehind = [&](JEXASNSecurityType security, const JEXBuffer& encoding) {
    JEXASNOctetString octets(security);
    encoding.empty() ? octets.set_value(asBytes(secret)) : check(octets.read_all(encoding));
    // The address is taken before the value is released. It lies 200 bytes in, away from the ends
    // of the block, where an allocator may write its own bookkeeping.
    const auto middle = reinterpret_cast<off_t>(&octets.get_value()[200]);
    octets.empty();
    std::array<uint8_t, 32> seen{};
    EXPECT_EQ(pread(memory.get(), seen.data(), seen.size(), middle), 32);
    return secret.starts_with(asText(seen));
  };

  JEXBuffer whole;
  DerWriter(whole).add(AsnTag::OctetString, asBytes(secret));
  JEXBuffer segmented;
  DerWriter(segmented).nest(AsnTag::OctetString, [&] { segmented.append(whole); });
  for (const JEXBuffer& encoding : {JEXBuffer(), whole, segmented}) {
    // The normal object is the control: its bytes must still be found, or the secure case below
    // would prove nothing.
    EXPECT_TRUE(isLeftBehind(JEXASNSecurityType::Normal, encoding));
    EXPECT_FALSE(isLeftBehind(JEXASNSecurityType::Secure, encoding));
  }
}

TEST(Extensions, OfTheCallerDisplaceEveryOneOfTheirKind) {
  using namespace JEXASNOID;
  JEXASNXKeyUsage usage;
  usage.set_value(1 << JEXASNXKeyUsage::kKeyCertSign | 1 << JEXASNXKeyUsage::kCrlSign);
  JEXASNXBasicConstraints authority;
  authority.cA.set_value(true);

  JEXASNx509Extensions requested;
  JEXASNUtility::setExtension(*requested.add_child(), authority, VALUE_BasicConstraints, true);
  JEXASNUtility::setExtension(*requested.add_child(), usage, VALUE_KeyUsage, false);
  requested.push_back(requested[0]);
  JEXASNx509Extensions callers;
  JEXASNUtility::setExtension(*callers.add_child(), JEXASNXBasicConstraints(), VALUE_BasicConstraints, true);

  // The result lands in the second argument. Both requested basic constraints go, the duplicate
  // included, and the caller's follows the key usage that stays: 13 + 14 = 27 = 0x1b bytes.
  JEXASNUtility::mergeExtensions(callers, requested);
  EXPECT_EQ(der(requested), fromHex("30 1b 300b 0603551d0f 0404 03020106 300c 0603551d13 0101ff 0402 3000"));
}

TEST(KeyRecords, HandOutWhatTheirTypeHolds) {
  const JEXBuffer certificate = readBytes(vectorFile("x509/PKITS_data/certs/GoodCACert.crt"));
  JEXASNKeyRecord record;
  EXPECT_EQ(errorOf([&] { record.getCertificate(); }), AsnStatus::NoValue);
  record.recordId.set_value(0);
  record.label.set_value_visible("Schlüssel");
  record.flags.set_flags(false, true);
  KMLYR_SetDEREncoding(certificate, *record.recordType.certificate);

  JEXASNKeyRecordContainer records;
  records.push_back(record);
  // The right side of an assignment is evaluated first, so the certificate is looked up while the
  // record still holds the plain alternative.
  record.recordType.certificateAndKey->certificate = record.getCertificate();
  KMLYR_SetDEREncoding(fromHex("30 08 300306012a 040161"),
                       record.recordType.certificateAndKey->encryptedPrivateKeyInfo);
  records.push_back(std::make_unique<JEXASNKeyRecord>(record));

  for (const JEXASNKeyRecord& copy : records) {
    EXPECT_EQ(der(copy.getCertificate()), certificate);
    EXPECT_EQ(JEXASNUtility::getAsString(copy.label), "Schlüssel");
    EXPECT_TRUE(copy.flags.is_default() && !copy.flags.is_trusted());
  }
  // Erasing hands back the removed record, which held a certificate without a key; the one with a
  // key moves to the front.
  EXPECT_EQ(records.erase(0)->getEncryptedPrivateKeyInfo(), nullptr);
  EXPECT_NE(records.front().getEncryptedPrivateKeyInfo(), nullptr);
}

class Copying : public InWorkspace {};

TEST_F(Copying, WritesItsExitRecordAlsoWhenItFails) {
  // Exit records alone are asked for, so the function name found below comes from the record
  // written while the error leaves the call.
  ASSERT_TRUE(JEXTrace::s_defaultTracePtr->turnOnEnvWithFile("trace", TraceComponent::All, TraceLevel::Exit));
  JEXASNInteger integer;
  EXPECT_EQ(errorOf([&] { KMLYR_CopyObject(JEXASNNull(), integer); }), AsnStatus::UnexpectedTag);
  JEXTrace::s_defaultTracePtr->turnOff();
  EXPECT_THAT(readText("trace"), testing::HasSubstr("KMLYR_CopyObject()"));
}

}  // namespace
}  // namespace jex::test
