// The words for key usages and purposes, as they are read and printed.
#pragma once

#include <array>

#include "asn1/oid.h"

namespace jex::JEXASNBuilder {

/// By the number of their bit (RFC 5280, 4.2.1.3).
inline constexpr std::array<std::string_view, 9> kKeyUsageWords = {
    "digitalSignature", "nonRepudiation", "keyEncipherment", "dataEncipherment", "keyAgreement",
    "keyCertSign",      "cRLSign",        "encipherOnly",    "decipherOnly"};

struct OidWord {
  std::string_view word;
  Oid id;
};

inline constexpr OidWord kPurposeWords[] = {
    {"ocspSigning", JEXASNOID::VALUE_ExtendedKeyUsage_ocspSigning},
    {"timeStamping", JEXASNOID::VALUE_ExtendedKeyUsage_timeStamping},
    {"emailProtection", JEXASNOID::VALUE_ExtendedKeyUsage_emailProtection},
    {"codeSigning", JEXASNOID::VALUE_ExtendedKeyUsage_codeSigning},
    {"clientAuth", JEXASNOID::VALUE_ExtendedKeyUsage_clientAuth},
    {"serverAuth", JEXASNOID::VALUE_ExtendedKeyUsage_serverAuth},
    {"SSLStepUpApproval", JEXASNOID::VALUE_SSLStepUpApproval},
    {"any", JEXASNOID::VALUE_ExtendedKeyUsage_anyExtendedKeyUsage},
    {"IPsec end system", JEXASNOID::VALUE_ExtendedKeyUsage_IPsec_end_system},
    {"IPsec tunnel", JEXASNOID::VALUE_ExtendedKeyUsage_IPsec_tunnel},
    {"IPsec user", JEXASNOID::VALUE_ExtendedKeyUsage_IPsec_user},
    {"iKEIntermediate", JEXASNOID::VALUE_ExtendedKeyUsage_iKEIntermediate},
};

inline constexpr OidWord kPolicyWords[] = {{"any", JEXASNOID::VALUE_CertificatePolicies_anyPolicy}};

}  // namespace jex::JEXASNBuilder
