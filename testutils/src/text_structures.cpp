#include "asn1/hex_escapes.h"
#include "asn1/utility.h"
#include "testutils/src/jexasntextrep.h"
#include "testutils/src/text_syntax.h"

namespace jex::JEXASNTextRep {
namespace {

constexpr int kBitsPerByte = 8;

GeneralNameChoice choiceOf(std::string_view word) {
  if (word == "OtherName") return JEXASNGeneralName::kOtherName;
  if (word == "RFC822Name") return JEXASNGeneralName::kRfc822Name;
  if (word == "DNSName") return JEXASNGeneralName::kDnsName;
  if (word == "DirectoryName") return JEXASNGeneralName::kDirectoryName;
  if (word == "UniformResID") return JEXASNGeneralName::kUniformResourceIdentifier;
  if (word == "IPAddress") return JEXASNGeneralName::kIpAddress;
  if (word == "RegisteredID") return JEXASNGeneralName::kRegisteredId;
  fail("Unknown General Name choice.");
}

GeneralNameStringType stringTypeOf(std::string_view word) {
  if (word == "C") return GeneralNameStringType::C;
  if (word == "IA5") return GeneralNameStringType::IA5;
  if (word == "BMP") return GeneralNameStringType::BMP;
  if (word == "UNIV") return GeneralNameStringType::Universal;
  if (word == "UTF8") return GeneralNameStringType::UTF8;
  fail("Unknown string type.");
}

/// Reads `keyword`, and answers the token after it.
JEXString readWordAfter(std::string_view keyword, std::istream& in, JEXString& next) {
  expect(advance(in, next), keyword);
  return advance(in, next);
}

/// Reads "{", items and "}". `readItem` finds an item's keyword in `next`, and must move past the item or
/// throw.
template <class ReadItem>
void readItems(std::istream& in, JEXString& next, ReadItem&& readItem) {
  expect(advance(in, next), "{");
  for (advance(in, next); next != "}";) readItem();
  advance(in, next);
}

JEXString readLine(std::istream& in) {
  JEXString line = JEXUtility::getline(in >> std::ws);
  expectGood(in);
  return line;
}

JEXString readUnquotedLine(std::istream& in) {
  JEXString line = readLine(in);
  if (!line.starts_with('"') || !line.ends_with('"')) return line;
  line.pop_back();
  return line.erase(0, 1);
}

JEXBuffer readIdentifierDer(std::istream& in, JEXString& next) {
  JEXASNObjectID id;
  readObjectID(id, in, next);
  return JEXASNUtility::getDEREncoding(id);
}

void readNameValue(GeneralNameSpec& spec, std::istream& in, JEXString& next) {
  if (spec.choice == JEXASNGeneralName::kIpAddress) {
    spec.value = JEXUtility::parseIpAddress(readLine(in));
    if (spec.value.empty()) fail(kUnreadable);
    advance(in, next);
  } else if (spec.choice == JEXASNGeneralName::kRegisteredId) {
    spec.value.clear();
    readOIDArcs(spec.value, in, next);
  } else if (spec.stringType == GeneralNameStringType::C || spec.stringType == GeneralNameStringType::IA5) {
    spec.value.assign(asBytes(readUnquotedLine(in)));
    if (spec.stringType == GeneralNameStringType::C) spec.value.append(uint8_t{0});
    advance(in, next);
  } else {
    spec.value = readHexOctets(in, next);
  }
}

/// Reads the item "GeneralName=", whose keyword the look-ahead must hold.
GeneralNameSpec readGeneralNameItem(std::istream& in, JEXString& next) {
  expect(next, "GeneralName=");
  GeneralNameSpec spec;
  readGeneralName(spec, in, next);
  return spec;
}

/// In this text MAIL= is short for EMAIL=.
JEXString withEmailKeyword(JEXString text) {
  const JEXString upper = JEXUtility::toUpper(text);
  const size_t at = upper.find("MAIL=");
  if (at != upper.npos && (at == 0 || upper[at - 1] != 'E')) text.insert(at, "E");
  return text;
}

void convertValuesToIA5(JEXASNx500Name& name) {
  for (JEXASNRDN& rdn : name) {
    for (JEXASNAVA& attribute : rdn) {
      auto text = decode<JEXASNDirectoryString>(attribute.value.get_value());
      if (text.get_tag() == AsnTag::Ia5String) continue;
      check(text.convert2IA5());
      attribute.value.assign(text);
    }
  }
}

const Oid& algorithmNamed(std::string_view name) {
  const Oid* const id = JEXASNOID::string2oid(name);
  if (!id) fail(kSyntaxError);
  return *id;
}

}  // namespace

void readGeneralName(GeneralNameSpec& spec, std::istream& in, JEXString& next) {
  expect(advance(in, next), "{");
  spec.choice = choiceOf(readWordAfter("Choice=", in, next));
  advance(in, next);
  if (spec.choice == JEXASNGeneralName::kOtherName) {
    if (next != "OID=") fail("OtherName requires OID.");
    spec.oidDER = readIdentifierDer(in, next);
  }
  expect(next, "Type=");
  spec.stringType = stringTypeOf(advance(in, next));
  if ((spec.choice == JEXASNGeneralName::kIpAddress || spec.choice == JEXASNGeneralName::kRegisteredId) &&
      spec.stringType != GeneralNameStringType::C) {
    fail("Must use C string for IPAddress or RegisteredID.");
  }
  expect(advance(in, next), "Value=");
  readNameValue(spec, in, next);
  closeBrace(in, next);
}

void readGeneralNames(AltNameSpec& spec, std::istream& in, JEXString& next) {
  readItems(in, next, [&] {
    if (next == "Critical=") {
      spec.critical = readBoolean(in, next);
    } else {
      spec.names.push_back(readGeneralNameItem(in, next));
    }
  });
}

void readGeneralSubtrees(JEXASNGeneralSubtrees& subtrees, std::istream& in, JEXString& next) {
  readItems(in, next, [&] {
    expect(next, "GeneralSubtree=");
    JEXASNGeneralSubtree& subtree = JEXASNBuilder::addElement(subtrees);
    readItems(in, next, [&] {
      if (next == "Minimum=") {
        JEXASNUtility::setASNInteger(*subtree.minimum, readHexOctets(in, next));
      } else if (next == "Maximum=") {
        JEXASNUtility::setASNInteger(*subtree.maximum, readHexOctets(in, next));
      } else {
        JEXASNBuilder::setGeneralNameFromSpec(subtree.base, readGeneralNameItem(in, next));
      }
    });
  });
}

void readDistributionPointName(JEXASNDistributionPointName& name, std::istream& in, JEXString& next) {
  expect(advance(in, next), "{");
  expect(advance(in, next), "FullName=");
  check(name.select(JEXASNDistributionPointName::kFullName));
  AltNameSpec spec;
  readGeneralNames(spec, in, next);
  JEXASNBuilder::addGeneralNames(*name.fullName, spec);
  closeBrace(in, next);
}

void readName(JEXASNx500Name& name, std::istream& in, JEXString& next) {
  expect(advance(in, next), "{");
  const JEXString type = readWordAfter("Type=", in, next);
  expect(advance(in, next), "Value=");
  if (type == "C" || type == "IA5") {
    JEXASNUtility::setRFC2253CName(name, JEXUtility::hexDecode(withEmailKeyword(readUnquotedLine(in))));
    if (type == "IA5") convertValuesToIA5(name);
    advance(in, next);
  } else {
    const JEXBuffer text = readHexOctets(in, next);
    JEXASNUtility::setRFC2253Name(name, text, stringTypeOf(type));
  }
  closeBrace(in, next);
}

void readRSASSAPssParams(JEXASNRSASSAPssParms& parameters, std::istream& in, JEXString& next) {
  expect(advance(in, next), "{");
  const JEXString hash = readWordAfter("Hash=", in, next);
  const JEXString maskGeneration = readWordAfter("MaskGen=", in, next);
  const JEXString saltBits = readWordAfter("SaltLength=", in, next);
  const JEXString trailer = readWordAfter("TrailerField=", in, next);
  advance(in, next);
  closeBrace(in, next);

  parameters.hashAlgorithm->algorithm.set_value(algorithmNamed(hash));
  JEXASNAlgorithmID mask(algorithmNamed(maskGeneration));
  mask.parameters.assign(*parameters.hashAlgorithm);
  *parameters.maskGenAlgorithm = mask;
  parameters.saltLength->set_value(JEXUtility::stringToInt(saltBits) / kBitsPerByte);
  parameters.trailerField->set_value(JEXUtility::stringToInt(trailer));
}

bool readExtension(std::vector<RawExtension>& extensions, std::istream& in, JEXString& next) {
  if (next != "Extension=") return false;
  RawExtension extension;
  readItems(in, next, [&] {
    if (next == "OID=") {
      extension.oidDER = readIdentifierDer(in, next);
    } else if (next == "Value=") {
      extension.valueDER = readHexOctets(in, next);
    } else {
      expect(next, "Critical=");
      extension.critical = readBoolean(in, next);
    }
  });
  if (extension.oidDER.empty() || extension.valueDER.empty()) fail(kSyntaxError);
  extensions.push_back(std::move(extension));
  return true;
}

bool readIssuerAltName(std::vector<RawExtension>& extensions, std::istream& in, JEXString& next) {
  if (next != "IssuerAltName=") return false;
  AltNameSpec spec;
  readGeneralNames(spec, in, next);
  JEXASNGeneralNames names;
  JEXASNBuilder::addGeneralNames(names, spec);
  JEXASNBuilder::appendRawExtension(extensions, JEXASNOID::VALUE_IssuerAlternativeName, names, spec.critical);
  return true;
}

bool readAuthorityKeyID(std::vector<RawExtension>& extensions, std::istream& in, JEXString& next) {
  if (next != "AuthorityKeyID=") return false;
  JEXASNXAuthorityKeyID value;
  bool critical = false;
  readItems(in, next, [&] {
    if (next == "KeyID=") {
      JEXASNUtility::setASNOctetString(*value.keyIdentifier, readHexOctets(in, next));
    } else if (next == "AuthorityID=") {
      AltNameSpec issuer;
      readItems(in, next, [&] { issuer.names.push_back(readGeneralNameItem(in, next)); });
      JEXASNBuilder::addGeneralNames(*value.authorityCertIssuer, issuer);
    } else if (next == "AuthorityCertNum=") {
      JEXASNUtility::setASNInteger(*value.authorityCertSerialNumber, readHexOctets(in, next));
    } else {
      expect(next, "Critical=");
      critical = readBoolean(in, next);
    }
  });
  JEXASNBuilder::appendRawExtension(extensions, JEXASNOID::VALUE_AuthorityKeyIdentifier, value, critical);
  return true;
}

}  // namespace jex::JEXASNTextRep
