/*
 * Turns specification records into X.509 extensions at the end of a list. The usual path fills an
 * ASN.1 value from the record, appends an empty extension and lets setExtension write the
 * identifier, the critical flag and the encoded value into it. Raw extensions skip the typed
 * value, as they arrive already encoded. Nothing looks for an extension of the same type, so
 * adding one twice lists it twice.
 */
#include "testutils/src/jexasnbuilder.h"

#include "asn1/utility.h"
#include "jexlyr/crypto/utility.h"

namespace jex::JEXASNBuilder {
namespace {

// Never null, as a failure to grow throws. It is a pointer because setExtension takes one.
JEXASNx509Extension* newExtension(JEXASNx509Extensions& extensions) {
  return &addElement(extensions, GeneralError::InvalidArgument);
}

void addAltName(JEXASNx509Extensions& extensions, const AltNameSpec& spec, const Oid& id) {
  // X.509 requires at least one name in this extension, so an empty one must not be written.
  if (spec.names.empty()) return;
  JEXASNGeneralNames names;
  // The names are complete before the extension is appended; a refused name therefore leaves the
  // list as it was.
  addGeneralNames(names, spec);
  setExtension(newExtension(extensions), names, id, spec.critical);
}

}  // namespace

void setExtension(JEXASNx509Extension* extension, const JEXASNObject& value, const Oid& id, bool critical) {
  if (!extension) throw JEXException(GeneralError::InvalidArgument);
  JEXASNUtility::setExtension(*extension, value, id, critical);
}

void addRawExtensions(JEXASNx509Extensions& extensions, const std::vector<RawExtension>& raw) {
  for (const RawExtension& given : raw) {
    JEXASNx509Extension& extension = addElement(extensions);
    // The identifier is decoded after the element was added, so a bad one leaves an unfinished
    // extension at the end.
    JEXASNUtility::setDEREncoding(given.oidDER, extension.extnID);
    // The octets are stored as given, without a check that they decode.
    extension.extnValue.set_value(given.valueDER);
    extension.critical.set_value(given.critical);
  }
}

void appendRawExtension(std::vector<RawExtension>& raw, const JEXASNObjectID& id, const JEXASNObject& value,
                        bool critical) {
  // Encodes both objects at once, so later changes to them do not reach the record.
  raw.push_back({critical, JEXASNUtility::getDEREncoding(id), JEXASNUtility::getDEREncoding(value)});
}

void appendRawExtension(std::vector<RawExtension>& raw, const Oid& id, const JEXASNObject& value,
                        bool critical) {
  appendRawExtension(raw, JEXASNObjectID(id), value, critical);
}

void fillKeyUsage(const KeyUsageSpec& spec, JEXASNXKeyUsage& usage) { usage.set_value(spec.mask); }

void addKeyUsage(JEXASNx509Extensions& extensions, const KeyUsageSpec& spec) {
  // Bits 0 to 8. keyCertSign and cRLSign, bits 5 and 6, make 0x60 and pass; 0x200 would be a tenth
  // bit and is refused before the list changes.
  constexpr uint32_t kAllUsages = 0x1FF;
  if (spec.mask > kAllUsages) {
    throw JEXASNException(GeneralError::InvalidArgument, "Unknown JEXASNXKeyUsage type");
  }
  JEXASNXKeyUsage usage;
  fillKeyUsage(spec, usage);
  setExtension(newExtension(extensions), usage, JEXASNOID::VALUE_KeyUsage, spec.critical);
}

void fillBasicConstraints(const BasicConstraintsSpec& spec, JEXASNXBasicConstraints& constraints) {
  constraints.cA.set_value(spec.cA);
  // A flag is needed because 0 is a real limit: it allows no further intermediate CA below this
  // one.
  if (spec.hasPathLen) constraints.pathLenConstraint.set_value(spec.pathLen);
}

void addBasicConstraints(JEXASNx509Extensions& extensions, const BasicConstraintsSpec& spec) {
  JEXASNXBasicConstraints constraints;
  fillBasicConstraints(spec, constraints);
  setExtension(newExtension(extensions), constraints, JEXASNOID::VALUE_BasicConstraints, spec.critical);
}

void addSubjectAltName(JEXASNx509Extensions& extensions, const AltNameSpec& spec) {
  addAltName(extensions, spec, JEXASNOID::VALUE_SubjectAlternativeName);
}

void addIssuerAltName(JEXASNx509Extensions& extensions, const AltNameSpec& spec) {
  addAltName(extensions, spec, JEXASNOID::VALUE_IssuerAlternativeName);
}

bool findSubjectKeyId(const JEXASNx509Extensions& extensions, JEXASNOctetString& keyIdentifier) {
  const auto* const extension =
      JEXASNUtility::getExtension(extensions, JEXASNOID::VALUE_SubjectKeyIdentifier);
  // The extension's value is itself an encoded OCTET STRING, which has to be decoded to reach the
  // identifier. Without the extension, `keyIdentifier` stays unchanged.
  if (extension) JEXASNUtility::setDEREncoding(extension->extnValue.get_value(), keyIdentifier);
  return extension != nullptr;
}

void setSubjectKeyId(JEXASNx509Extension* extension, ByteView keyIdentifier, bool critical) {
  JEXASNOctetString value;
  value.set_value(keyIdentifier);
  setExtension(extension, value, JEXASNOID::VALUE_SubjectKeyIdentifier, critical);
}

void setAuthorityKeyId(JEXASNx509Extension* extension, ByteView keyIdentifier, bool critical) {
  JEXASNXAuthorityKeyID value;
  // An existing value is decoded first, so that only its key identifier is replaced. A new
  // extension has none and starts from an empty value, while a null pointer passes through to
  // setExtension, which throws.
  if (extension && extension->extnValue.is_present()) {
    JEXASNUtility::setDEREncoding(extension->extnValue.get_value(), value);
  }
  value.keyIdentifier->set_value(keyIdentifier);
  setExtension(extension, value, JEXASNOID::VALUE_AuthorityKeyIdentifier, critical);
}

void addSubjectKeyId(JEXASNx509Extensions& extensions, const JEXASNObject& hashed,
                     const JEXKRYAlgorithmFactory* factory, bool critical) {
  // The digest is made before the extension is appended, so a failure here leaves the list alone.
  const JEXBuffer digest = JEXKRYUtility::digestData_SHA1(JEXASNUtility::getDEREncoding(hashed), factory);
  setSubjectKeyId(newExtension(extensions), digest, critical);
}

void addAuthorityKeyIdFromIssuer(JEXASNx509Extensions& extensions, const JEXASNx509Certificate& issuer,
                                 bool critical) {
  // Copies the issuer's subject key identifier, whichever way it was made, so that the two match
  // when a chain is built. Issuer name and serial number are not filled in.
  if (JEXASNOctetString keyIdentifier; findSubjectKeyId(*issuer.tbsCertificate.extensions, keyIdentifier)) {
    setAuthorityKeyId(newExtension(extensions), keyIdentifier.get_value(), critical);
  }
}

}  // namespace jex::JEXASNBuilder
