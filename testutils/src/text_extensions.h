#pragma once

#include "asn1/x509.h"

namespace jex::JEXASNBuilder {

/// An empty text asks for nothing. All but the first are lists of words between commas and blanks.
struct ExtensionTexts {
  std::string_view basicConstraints;  ///< "true" or "false": whether the subject is a CA.
  std::string_view keyUsage;
  std::string_view extendedKeyUsage;
  std::string_view policies;
  std::string_view emailNames;
  std::string_view dnsNames;
  std::string_view ipAddresses;
};

/// Appends basicConstraints (critical), keyUsage, extendedKeyUsage, certificatePolicies and subjectAltName,
/// whatever the list already holds. A text that is refused throws GeneralError::InvalidArgument, and a word
/// that is no object identifier GeneralError::Unusable.
void addTextExtensions(JEXASNx509Extensions& extensions, const ExtensionTexts& texts);

}  // namespace jex::JEXASNBuilder
