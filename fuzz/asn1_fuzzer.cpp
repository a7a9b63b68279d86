// Every decoder on the same bytes. What one accepts must come back unchanged, and survive being rebuilt.
#include <cstdlib>
#include <sstream>

#include "asn1/extensions.h"
#include "asn1/parameters.h"
#include "asn1/pkcs7.h"
#include "asn1/records.h"
#include "asn1/utility.h"

using namespace jex;

namespace {

// Unlike assert(), this also holds in builds with NDEBUG; the abort is what the fuzzer reports as
// a crash.
void require(bool holds) {
  if (!holds) std::abort();
}

// Takes the types that have no overload of their own below, through their common base.
void inspect(const JEXASNObject& object) {
  std::ostringstream text;
  object.dump(text);
}

// Text that does not parse back is let pass; text that does must give the same identifier, of at
// least two components.
void inspect(JEXASNObjectID& id) {
  JEXASNObjectID parsed;
  if (parsed.set_value(id.display()) == AsnStatus::Ok) require(parsed == id && id.get_value().size() >= 2);
}

// Writes the moment back into the object, so a time that passes may be encoded differently
// afterwards.
void inspect(JEXASNTime& time) {
  if (JEXVariantTime moment;
      time.get_value(moment) == AsnStatus::Ok && time.set_value(moment) == AsnStatus::Ok) {
    require(time.get_value() == moment.seconds());
  }
}

/// Text that we write must never be read as another name.
void inspect(JEXASNx500Name& name) {
  // Empty elements are dropped before the comparison. Going down from the end keeps the indexes
  // still to come valid: of three, 2, 1 and 0 are visited.
  for (size_t index = name.size(); index-- > 0;) {
    if (name[index].size() == 0) check(name.remove_child(index));
  }
  for (const NonAscii nonAscii : {NonAscii::Escaped, NonAscii::Utf8}) {
    JEXASNx500Name parsed;
    if (parsed.setRFC2253String(name.getRFC2253String(nonAscii)) == AsnStatus::Ok) {
      require(parsed.compare(name) == 0);
    }
  }
}

void inspect(JEXASNx509Certificate& certificate) {
  JEXASNTBSCertificate& tbs = certificate.tbsCertificate;
  inspect(tbs.subject);
  inspect(tbs.validity.notAfter);
  inspect(tbs.signature.algorithm);
  // Merges from a copy, so that the source does not change while the target is written.
  JEXASNUtility::mergeExtensions(JEXASNx509Extensions(*tbs.extensions), *tbs.extensions);
  tbs.subjectUniqueID->set_value(certificate.signatureValue.get_whole_bytes());
}

void inspect(JEXASNCertificateList& crl) {
  JEXASNRevokedCertificates revoked;
  // The entries are kept encoded in the list and decoded here. If that fails, the CRL stays as it
  // was; otherwise the inspected entries are put back.
  if (revoked.read_all(crl.tbsCertList.revokedCertificates.get_value()) != AsnStatus::Ok) return;
  for (JEXASNRevokedCertificate& entry : revoked) inspect(entry.revocationDate);
  crl.tbsCertList.revokedCertificates.assign(revoked);
}

void inspect(JEXASNPKCS7& message) {
  for (JEXASNx509Certificate& certificate : *message.content->signedData.certificates) inspect(certificate);
}

void inspect(JEXASNGeneralNames& names) {
  for (const JEXASNGeneralName& name : names) inspect(name);
  // Overwrites one name with another, possibly of a different kind, which the rebuilding in
  // tryAs() must then encode correctly.
  if (names.size() > 1) names[0] = names[1];
}

// Overloads of inspect() must be declared above this template: one added below would not be found,
// and its type would silently fall back to the plain dump.
template <class T>
void tryAs(ByteView bytes) {
  T object;
  if (object.read_all(bytes) != AsnStatus::Ok) return;
  // Encodes a copy, so copying is checked too. This must come before inspect(), which may change
  // the object.
  require(sameBytes(JEXASNUtility::getDEREncoding(T(object)), bytes));
  inspect(object);
  const JEXBuffer rebuilt = JEXASNUtility::getDEREncoding(object);
  // Reads into the object already filled, so what it held before must not get in the way.
  require(object.read_all(rebuilt) == AsnStatus::Ok);
}

// Each type starts from the same bytes with a fresh object, so a refusal by one does not keep the
// next from trying.
template <class... Types>
void tryAsEach(ByteView bytes) {
  (tryAs<Types>(bytes), ...);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const ByteView bytes(data, size);
  tryAsEach<JEXASNx509Certificate, JEXASNCertificateList, JEXASNCertificationRequest, JEXASNPKCS7,
            JEXASNSignedPublicKeyAndChallenge, JEXASNPrivateKeyInfo, JEXASNEncryptedPrivateKeyInfo,
            JEXASNRSASSAPssParms, JEXASNECParameters, JEXASNKeyRecord, JEXASNx500Name, JEXASNGeneralNames,
            JEXASNXAuthorityKeyID, JEXASNXBasicConstraints, JEXASNXNameConstraints, JEXASNXKeyUsage,
            JEXASNSequenceOf<JEXASNDistributionPoint>, JEXASNSequenceOf<JEXASNPolicyInformation>,
            JEXASNDirectoryString, JEXASNObjectID, JEXASNTime, JEXASNAny>(bytes);

  // Here the input is the text of a name instead of DER, which reaches the text parser with
  // strings that no decoded name would give.
  if (JEXASNx500Name name; name.setRFC2253String(asText(bytes)) == AsnStatus::Ok) inspect(name);
  return 0;
}
