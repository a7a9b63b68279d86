#include "testutils/src/text_extensions.h"

#include <algorithm>

#include "base/jexstrstream.h"
#include "base/text_io.h"
#include "testutils/src/jexasnbuilder.h"
#include "testutils/src/jexasntextrep.h"
#include "testutils/src/text_syntax.h"
#include "testutils/src/usage_words.h"

namespace jex::JEXASNBuilder {
namespace {

/// A text, and how messages name it.
struct Field {
  std::string_view prefix;
  std::string_view text;

  [[noreturn]] void refuse() const {
    throw JEXException(GeneralError::InvalidArgument, JEXString(prefix).append(text));
  }

  /// None for an empty text; any other must have some.
  std::vector<JEXString> words() const {
    std::vector<JEXString> found = JEXUtility::tokenize(text, ", ");
    if (found.empty() && !text.empty()) refuse();
    return found;
  }
};

template <class Element>
Element& add(JEXASNListOf<Element>& list) {
  return addElement(list, GeneralError::OutOfMemory);
}

void setIdentifier(JEXASNObjectID& id, const JEXString& word, std::span<const OidWord> known,
                   const Field& field) {
  if (const auto found = std::ranges::find(known, word, &OidWord::word); found != known.end()) {
    id.set_value(found->id);
    return;
  }
  try {
    jexstrstream::istrstream in(word.c_str());
    JEXString next;
    JEXASNTextRep::readObjectID(id, in, next);
    // The reader stops at the first character that cannot continue an identifier, and a word is one token.
    if (!next.empty()) JEXASNTextRep::fail(JEXASNTextRep::kUnreadable);
  } catch (const JEXException& failure) {
    if (failure.getError() == GeneralError::InvalidArgument) field.refuse();
    throw;
  }
}

void addConstraints(JEXASNx509Extensions& extensions, const Field& field) {
  const bool isCa = JEXUtility::equalsIgnoringCase(field.text, "true");
  if (!isCa && !JEXUtility::equalsIgnoringCase(field.text, "false")) field.refuse();
  JEXASNXBasicConstraints constraints;
  fillBasicConstraints({.cA = isCa}, constraints);
  setExtension(&add(extensions), constraints, JEXASNOID::VALUE_BasicConstraints, true);
}

void addUsages(JEXASNx509Extensions& extensions, const Field& field) {
  JEXASNXKeyUsage usage;
  for (const JEXString& word : field.words()) {
    const auto* const found = std::ranges::find(kKeyUsageWords, word);
    if (found == kKeyUsageWords.end()) field.refuse();
    usage.set_bit(found - kKeyUsageWords.begin());
  }
  setExtension(&add(extensions), usage, JEXASNOID::VALUE_KeyUsage, false);
}

void addPurposes(JEXASNx509Extensions& extensions, const Field& field) {
  JEXASNSequenceOf<JEXASNObjectID> purposes;
  for (const JEXString& word : field.words()) setIdentifier(add(purposes), word, kPurposeWords, field);
  setExtension(&add(extensions), purposes, JEXASNOID::VALUE_ExtendedKeyUsage, false);
}

void addPolicies(JEXASNx509Extensions& extensions, const Field& field) {
  JEXASNSequenceOf<JEXASNPolicyInformation> policies;
  for (const JEXString& word : field.words()) {
    setIdentifier(add(policies).policyIdentifier, word, kPolicyWords, field);
  }
  setExtension(&add(extensions), policies, JEXASNOID::VALUE_CertificatePolicies, false);
}

void addNames(JEXASNGeneralNames& names, GeneralNameChoice choice, const Field& field) {
  for (const JEXString& word : field.words()) {
    const JEXBuffer value =
        choice == JEXASNGeneralName::kIpAddress ? JEXUtility::parseIpAddress(word) : JEXBuffer(asBytes(word));
    if (value.empty()) field.refuse();
    setGeneralName(add(names), value, choice, GeneralNameStringType::C);
  }
}

}  // namespace

void addTextExtensions(JEXASNx509Extensions& extensions, const ExtensionTexts& texts) {
  if (!texts.basicConstraints.empty()) addConstraints(extensions, {"ca:", texts.basicConstraints});
  if (!texts.keyUsage.empty()) addUsages(extensions, {"ku:", texts.keyUsage});
  if (!texts.extendedKeyUsage.empty()) addPurposes(extensions, {"eku:", texts.extendedKeyUsage});
  if (!texts.policies.empty()) addPolicies(extensions, {"policy:", texts.policies});

  JEXASNGeneralNames names;
  addNames(names, JEXASNGeneralName::kRfc822Name, {"san_emailaddr:", texts.emailNames});
  addNames(names, JEXASNGeneralName::kIpAddress, {"san_ipaddr:", texts.ipAddresses});
  addNames(names, JEXASNGeneralName::kDnsName, {"san_dnsaddr:", texts.dnsNames});
  if (names.size() != 0)
    setExtension(&add(extensions), names, JEXASNOID::VALUE_SubjectAlternativeName, false);
}

}  // namespace jex::JEXASNBuilder
