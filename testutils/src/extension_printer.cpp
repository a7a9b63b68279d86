/*
 * Writes the extensions of a certificate or CRL to a stream as indented text. Each extension goes
 * to a printer chosen by its identifier, which decodes the value and writes a heading with detail
 * lines under it. The printers for general names are public and also serve the alternative names,
 * authority key identifiers, access descriptions and name constraints. Nothing is buffered: when a
 * value fails to decode, the text written so far, often including its heading, stays in the
 * stream.
 */
#include "testutils/src/extension_printer.h"

#include <algorithm>
#include <charconv>
#include <ostream>
#include <utility>

#include "jexlyr/store/item.h"
#include "testutils/src/usage_words.h"

namespace jex::JEXASNBuilder {
namespace {

using JEXUtility::hexdump;
using std::endl;

constexpr char kDetail[] = "        ";
constexpr size_t kIpv4Length = 4;
constexpr size_t kIpv6Length = 16;
constexpr size_t kIpv6GroupLength = 2;
constexpr int kDecimal = 10;
constexpr int kHexadecimal = 16;

/// Whatever base and locale the stream has.
JEXString numberText(int64_t number, int base = kDecimal) {
  // Room for 21 characters. The longest decimal text, that of the smallest int64_t, takes 20 with
  // its sign, and hexadecimal needs fewer. Octal could need 23.
  char digits[std::numeric_limits<uint64_t>::digits10 + 2];
  // std::to_chars writes no terminating null, so the string is built from the two ends.
  return {digits, std::to_chars(digits, std::end(digits), number, base).ptr};
}

JEXString nameAndArcs(const JEXASNObjectID& id) {
  return JEXString(id.display_name()) + " (" + id.display() + ")";
}

/// Empty for an identifier without a word.
std::string_view wordFor(const JEXASNObjectID& id, std::span<const OidWord> words) {
  // A linear search in which the first matching entry wins.
  const auto found = std::ranges::find_if(words, [&](const OidWord& entry) { return id == entry.id; });
  return found == words.end() ? std::string_view() : found->word;
}

void printDump(std::ostream& out, std::string_view label, const JEXASNObject& object) {
  // The label is written while the argument is evaluated, hence before the dump.
  object.dump(out << label);
  out << endl;
}

// Writes no line end, also on failure; printGeneralName adds it. Any other length appears as a
// question mark and the number of octets, such as "? 5".
int printIpAddress(std::ostream& out, ByteView address) {
  if (address.size() == kIpv4Length) {
    for (size_t i = 0; i < kIpv4Length; ++i) out << (i == 0 ? "" : ".") << numberText(address[i]);
  } else if (address.size() == kIpv6Length) {
    for (size_t i = 0; i < kIpv6Length; i += kIpv6GroupLength) {
      // Joins two octets into one group, high octet first: 0D B8 becomes "db8". Leading zeros are
      // dropped, but runs of zero groups are not shortened to "::".
      out << (i == 0 ? "" : ":") << numberText(address[i] << 8 | address[i + 1], kHexadecimal);
    }
  } else {
    out << "? " << numberText(std::ssize(address));
    return -1;
  }
  return 0;
}

void printBasicConstraints(std::ostream& out, ByteView value) {
  out << "    basicConstraints" << endl;
  const auto constraints = decode<JEXASNXBasicConstraints>(value);
  out << kDetail << "ca = " << (constraints.cA.get_value() ? "true" : "false") << endl;
  // An absent path length means no limit, which is not the same as 0, so it gets no line at all.
  if (constraints.pathLenConstraint.is_present()) {
    out << kDetail << "pathLen = " << numberText(constraints.pathLenConstraint.get_value()) << endl;
  }
}

void printKeyUsage(std::ostream& out, ByteView value) {
  out << "    key usage: ";
  const auto usage = decode<JEXASNNamedBits>(value);
  const char* separator = "";
  for (size_t bit = 0; bit < kKeyUsageWords.size(); ++bit) {
    // std::exchange hands out the old separator and stores the new one: nothing before the first
    // word, a comma before each later one. Bits beyond the word table are not shown.
    if (usage.get_bit(bit)) out << std::exchange(separator, ", ") << kKeyUsageWords[bit];
  }
  out << endl;
}

void printPurposes(std::ostream& out, ByteView value) {
  out << "    eku" << endl;
  for (const JEXASNObjectID& purpose : decode<JEXASNSequenceOf<JEXASNObjectID>>(value)) {
    // Tries three names in turn: the word from the table, the identifier's display name, and
    // finally its arcs.
    JEXString word(wordFor(purpose, kPurposeWords));
    if (word.empty()) word = purpose.display_name();
    out << kDetail << (word.empty() ? purpose.display() : word) << endl;
  }
}

void printPolicies(std::ostream& out, ByteView value) {
  out << "    certificatePolicies" << endl;
  for (const JEXASNPolicyInformation& policy : decode<JEXASNSequenceOf<JEXASNPolicyInformation>>(value)) {
    // Unlike the purposes, a policy without a word goes straight to its arcs.
    const JEXString word(wordFor(policy.policyIdentifier, kPolicyWords));
    out << kDetail << (word.empty() ? policy.policyIdentifier.display() : word) << endl;
  }
}

void printDistributionPointName(std::ostream& out, const JEXASNDistributionPointName& pointName) {
  // A name that was decoded is one of the two.
  out << (pointName.selected() == JEXASNDistributionPointName::kFullName ? "      fullname:" : "      RDN:")
      << endl;
  for (const JEXASNGeneralName& name : *pointName.fullName) {
    if (name.selected() == JEXASNGeneralName::kDirectoryName) {
      out << "      directoryname:" << name.directoryName->getRFC2253String(NonAscii::Utf8) << endl;
    } else if (name.selected() == JEXASNGeneralName::kUniformResourceIdentifier) {
      printDump(out, "      uniformResourceID:", name.uniformResourceIdentifier);
    } else {
      out << "      ?:" << static_cast<const void*>(&name) << endl;
    }
  }
}

void printDistributionPoints(std::ostream& out, ByteView value) {
  out << "    CRLDistributionPoints" << endl;
  for (const JEXASNDistributionPoint& point : decode<JEXASNSequenceOf<JEXASNDistributionPoint>>(value)) {
    // The printed order differs from the encoded one, where the point's name comes first. All
    // three fields are optional, and a point with none of them prints nothing.
    if (point.reasons.is_present()) printDump(out, "        reasons:", point.reasons);
    if (point.cRLIssuer.is_present()) printDump(out, "        cRLIssuer:", point.cRLIssuer);
    if (point.distributionPoint.is_present()) printDistributionPointName(out, *point.distributionPoint);
  }
}

void printNameConstraints(std::ostream& out, ByteView value) {
  out << "    NameConstraints" << endl;
  const auto constraints = decode<JEXASNXNameConstraints>(value);
  // The label has no line end of its own. Without permitted subtrees the excluded label follows on
  // the same line.
  printGeneralSubtrees(out << "      permittedSubtrees:", *constraints.permittedSubtrees);
  printGeneralSubtrees(out << "      excludedSubtrees:", *constraints.excludedSubtrees);
}

void printAuthorityInfoAccess(std::ostream& out, ByteView value) {
  out << "    AuthorityInfoAccess" << endl;
  for (const JEXASNAccessDescription& access : decode<JEXASNSequenceOf<JEXASNAccessDescription>>(value)) {
    out << "    " << nameAndArcs(access.accessMethod) << endl;
    printGeneralName(out << "      accessLocation:", access.accessLocation);
  }
}

void printAuthorityKeyId(std::ostream& out, ByteView value) {
  out << "    AuthorityKeyIdentifier" << endl;
  const auto authority = decode<JEXASNXAuthorityKeyID>(value);
  hexdump(out << "      keyIdentifier:", authority.keyIdentifier->get_value(), "HEX");
  printGeneralNames(out << "      authorityIdentifier:", *authority.authorityCertIssuer);
  out << "      authorityCertSerialNumber:";
  if (authority.authorityCertSerialNumber.is_present()) {
    // Dumps the content octets instead of a number, so a serial number longer than 64 bits is
    // shown whole.
    hexdump(out, authority.authorityCertSerialNumber->get_contents(), "HEX");
  } else {
    out << endl;
  }
}

void printSubjectKeyId(std::ostream& out, ByteView value) {
  out << "    SubjectKeyIdentifier" << endl;
  JEXASNOctetString decoded;
  // The one known type whose value may fail to decode without an exception. The raw octets are
  // then taken as the identifier, and the view refers to `decoded` or `value`, both of which
  // outlive it.
  const ByteView identifier = decoded.read_all(value) == AsnStatus::Ok ? decoded.get_value() : value;
  hexdump(out << "      keyIdentifier:", identifier, "HEX");
  // A certificate request item can be recognised by a fixed tag in place of a real key identifier.
  if (asText(identifier) == JEXKeyCertReqItem::getCertificateRequestTag()) {
    out << "      OzmTool Certificate Request" << endl;
  }
}

void printAltName(std::ostream& out, std::string_view header, ByteView value) {
  // Decodes before the heading is written, so a bad value leaves no text of this extension.
  const auto names = decode<JEXASNGeneralNames>(value);
  printGeneralNames(out << header << endl, names);
}

// The first match prints and returns; reaching the end means the type has no printer. A printer
// for a further type needs its line above that fallback.
void printValue(std::ostream& out, const JEXASNObjectID& id, ByteView value) {
  using namespace JEXASNOID;
  if (id == VALUE_BasicConstraints) return printBasicConstraints(out, value);
  if (id == VALUE_KeyUsage) return printKeyUsage(out, value);
  if (id == VALUE_ExtendedKeyUsage) return printPurposes(out, value);
  if (id == VALUE_CertificatePolicies) return printPolicies(out, value);
  if (id == VALUE_CRLDistributionPoints) return printDistributionPoints(out, value);
  if (id == VALUE_NameConstraints) return printNameConstraints(out, value);
  if (id == VALUE_AuthorityInfoAccess) return printAuthorityInfoAccess(out, value);
  if (id == VALUE_AuthorityKeyIdentifier) return printAuthorityKeyId(out, value);
  if (id == VALUE_SubjectKeyIdentifier) return printSubjectKeyId(out, value);
  if (id == VALUE_SubjectAlternativeName) return printAltName(out, "    subjectAlternativeName", value);
  if (id == VALUE_IssuerAlternativeName) return printAltName(out, "    issuerAlternativeName", value);
  out << "    " << nameAndArcs(id) << endl;
  hexdump(out << kDetail, value, "?");
}

}  // namespace

void printExtensions(std::ostream& out, const JEXASNx509Extensions& extensions) {
  for (const JEXASNx509Extension& extension : extensions) {
    printValue(out, extension.extnID, extension.extnValue.get_value());
    // Comes after the value, so it is missing when the value's printer throws.
    if (extension.critical.get_value()) out << kDetail << "critical" << endl;
  }
}

int printGeneralName(std::ostream& out, const JEXASNGeneralName& name) {
  // Kept until the end so that the line is finished even when the address has a wrong length.
  int result = 0;
  switch (name.selected()) {
    case JEXASNGeneralName::kOtherName:
      out << "otherName: " << nameAndArcs(name.otherName->typeId) << ' '
          << asText(name.otherName->value.get_value());
      break;
    case JEXASNGeneralName::kRfc822Name: out << "rfc822Name: " << name.rfc822Name->get_value_C(); break;
    case JEXASNGeneralName::kDnsName: out << "dNSName: " << name.dNSName->get_value_C(); break;
    case JEXASNGeneralName::kDirectoryName:
      out << "directoryname: " << name.directoryName->getRFC2253String(NonAscii::Utf8);
      break;
    case JEXASNGeneralName::kEdiPartyName:
      name.ediPartyName->nameAssigner.dump(out << "ediPartyName: ");
      name.ediPartyName->partyName.dump(out << ' ');
      break;
    case JEXASNGeneralName::kUniformResourceIdentifier:
      out << "uniformResourceID: " << name.uniformResourceIdentifier->get_value_C();
      break;
    case JEXASNGeneralName::kIpAddress:
      result = printIpAddress(out << "iPAddress: ", name.iPAddress->get_value());
      break;
    case JEXASNGeneralName::kRegisteredId:
      out << "registeredID: " << nameAndArcs(*name.registeredID) << ' ';
      break;
    // An alternative without a case here is shown by its number and still counts as success; only
    // an iPAddress can change the result.
    default: out << "? " << numberText(name.selected());
  }
  out << endl;
  return result;
}

void printGeneralNames(std::ostream& out, const JEXASNGeneralNames& names) {
  for (const JEXASNGeneralName& name : names) {
    // The result is dropped on purpose of a full listing: an address of the wrong length does not
    // stop the names after it.
    printGeneralName(out, name);
    out << endl;
  }
}

void printGeneralSubtrees(std::ostream& out, const JEXASNGeneralSubtrees& subtrees) {
  for (const JEXASNGeneralSubtree& subtree : subtrees) {
    printGeneralName(out << "base:", subtree.base);
    // Both bounds are printed only if they were encoded, so a default minimum does not appear.
    if (subtree.minimum.is_present()) hexdump(out, subtree.minimum->get_contents(), "minimum:");
    if (subtree.maximum.is_present()) hexdump(out, subtree.maximum->get_contents(), "maximum:");
  }
}

}  // namespace jex::JEXASNBuilder
