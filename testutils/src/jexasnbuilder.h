// Extensions, certificates and CRLs from small specification records. Failures are thrown as JEXException,
// and leave the object that was being filled half-built.
#pragma once

#include <vector>

#include "asn1/crl.h"
#include "asn1/extensions.h"

namespace jex {

class JEXKRYAlgorithmFactory;
class JEXKRYKey;

struct RawExtension {
  bool critical = false;
  JEXBuffer oidDER;
  JEXBuffer valueDER;  ///< The octets of extnValue.
};

using GeneralNameChoice = JEXASNGeneralName::Alternative;
using GeneralNameStringType = JEXASNStrRepType;

struct GeneralNameSpec {
  /// A string of `stringType`; but the RFC 2253 text of a directoryName, the octets of an iPAddress, and the
  /// arcs of a registeredID as 32-bit numbers in the machine's byte order.
  JEXBuffer value;
  JEXBuffer oidDER;  ///< The type of an otherName.
  GeneralNameChoice choice = JEXASNGeneralName::kOtherName;
  GeneralNameStringType stringType = GeneralNameStringType::C;
};

struct AltNameSpec {
  bool critical = false;
  std::vector<GeneralNameSpec> names;
};

struct BasicConstraintsSpec {
  bool critical = false;
  bool cA = false;
  uint32_t pathLen = 0;
  bool hasPathLen = false;
};

struct KeyUsageSpec {
  bool critical = false;
  uint32_t mask = 0;  ///< 1 << n for each JEXASNXKeyUsage::Bit n.
};

/// What goes into a certificate. A null pointer leaves its field out.
struct CertificateSpec {
  const JEXKRYKey& publicKey;
  const JEXASNx500Name& subject;
  const JEXASNValidity& validity;
  const JEXASNInteger& serialNumber;
  JEXASNx509VersionType version = JEXASNx509VersionType::V3;
  const JEXASNBitString* issuerUniqueID = nullptr;
  const JEXASNBitString* subjectUniqueID = nullptr;
  const JEXASNx509Certificate* issuer = nullptr;  ///< Without one the certificate is self-issued.
  const AltNameSpec* subjectAltName = nullptr;
  const AltNameSpec* issuerAltName = nullptr;
  const BasicConstraintsSpec* basicConstraints = nullptr;
  const KeyUsageSpec* keyUsage = nullptr;
  const std::vector<RawExtension>* extensions = nullptr;  ///< They follow the four above.
};

struct RevokedEntrySpec {
  JEXASNInteger serialNumber;
  JEXASNTime revocationDate;
  std::vector<RawExtension> extensions;
};

struct RevokedListSpec {
  std::vector<const RevokedEntrySpec*> entries;
};

/// What goes into a CRL. A null pointer leaves its field out.
struct CertListSpec {
  const JEXASNx500Name& issuer;
  const JEXASNTime& thisUpdate;
  const int64_t* version = nullptr;  ///< 1 for version 2.
  const JEXASNTime* nextUpdate = nullptr;
  const RevokedListSpec* revoked = nullptr;
  const std::vector<RawExtension>* extensions = nullptr;
};

/// How a certificate or CRL is signed. Either identifier stands for both; their parameters are left as they
/// are.
struct SignatureSpec {
  const JEXKRYKey& key;
  const JEXKRYAlgorithmFactory* factory = nullptr;
  const JEXASNObjectID* innerAlgorithm = nullptr;  ///< For the signed part.
  const JEXASNObjectID* outerAlgorithm = nullptr;  ///< Stands beside the signature, which is made with it.
};

namespace JEXASNBuilder {

/// A new last element. A list that cannot grow throws `error`.
template <class Element>
Element& addElement(JEXASNListOf<Element>& list, GeneralError error = GeneralError::ListCannotGrow) {
  try {
    return *list.add_child();
  } catch (const std::bad_alloc&) {
    throw JEXException(error);
  }
}

// Extensions. Where one of these adds a single extension, a list that cannot grow is
// GeneralError::InvalidArgument.

void setExtension(JEXASNx509Extension* extension, const JEXASNObject& value, const Oid& id, bool critical);

void addRawExtensions(JEXASNx509Extensions& extensions, const std::vector<RawExtension>& raw);
void appendRawExtension(std::vector<RawExtension>& raw, const JEXASNObjectID& id, const JEXASNObject& value,
                        bool critical);
void appendRawExtension(std::vector<RawExtension>& raw, const Oid& id, const JEXASNObject& value,
                        bool critical);

void fillKeyUsage(const KeyUsageSpec& spec, JEXASNXKeyUsage& usage);
/// Refuses a mask with more than the nine named bits.
void addKeyUsage(JEXASNx509Extensions& extensions, const KeyUsageSpec& spec);
void fillBasicConstraints(const BasicConstraintsSpec& spec, JEXASNXBasicConstraints& constraints);
void addBasicConstraints(JEXASNx509Extensions& extensions, const BasicConstraintsSpec& spec);
/// These add nothing for a spec without names.
void addSubjectAltName(JEXASNx509Extensions& extensions, const AltNameSpec& spec);
void addIssuerAltName(JEXASNx509Extensions& extensions, const AltNameSpec& spec);

// Key identifiers.

/// Decodes the list's first subject key identifier; false when it has none.
bool findSubjectKeyId(const JEXASNx509Extensions& extensions, JEXASNOctetString& keyIdentifier);
void setSubjectKeyId(JEXASNx509Extension* extension, ByteView keyIdentifier, bool critical);
/// The other fields of an authority key identifier that the extension holds stay.
void setAuthorityKeyId(JEXASNx509Extension* extension, ByteView keyIdentifier, bool critical);

/// The identifier is the SHA-1 digest of the object's whole encoding.
void addSubjectKeyId(JEXASNx509Extensions& extensions, const JEXASNObject& hashed,
                     const JEXKRYAlgorithmFactory* factory, bool critical);
/// Adds nothing when the issuer has no subject key identifier.
void addAuthorityKeyIdFromIssuer(JEXASNx509Extensions& extensions, const JEXASNx509Certificate& issuer,
                                 bool critical);

// General names. There is no way to an ediPartyName: that, like an unknown string type, is
// GeneralError::InvalidArgument.

/// `value` is as in GeneralNameSpec. Refuses an otherName too.
void setGeneralName(JEXASNGeneralName& name, ByteView value, GeneralNameChoice choice,
                    GeneralNameStringType stringType);
void setGeneralNameFromSpec(JEXASNGeneralName& name, const GeneralNameSpec& spec);
void addGeneralNames(JEXASNGeneralNames& names, const AltNameSpec& spec);

/// From arcs as in GeneralNameSpec; bytes that make no whole arc are ignored.
void setArcs(JEXASNObjectID& id, ByteView arcs);

// Certificates and CRLs.

/// Everything but the signature algorithm.
void buildTBSCertificate(JEXASNTBSCertificate& tbs, const CertificateSpec& spec);
/// A raw extension that is a symmetric key is encrypted for the subject's RSA key, and is not critical.
void buildCertificate(JEXASNx509Certificate& certificate, const CertificateSpec& spec,
                      const SignatureSpec& signature);

void addRevokedCertificates(JEXASNRevokedCertificates& revoked, const RevokedListSpec& spec);
/// Everything but the signature algorithm.
void buildTBSCertList(JEXASNTBSCertList& tbs, const CertListSpec& spec);
void buildCRL(JEXASNCertificateList& crl, const CertListSpec& spec, const SignatureSpec& signature);

}  // namespace JEXASNBuilder
}  // namespace jex
