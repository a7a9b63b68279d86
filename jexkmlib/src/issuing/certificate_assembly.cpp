#include "issuing/certificate_assembly.h"

#include "asn1/utility.h"
#include "jexkm/issuing.h"
#include "jexlyr/crypto/utility.h"
#include "runtime/frame.h"
#include "runtime/random.h"

namespace jex {
namespace {

constexpr size_t kRandomSerialSize = 8;
constexpr size_t kLongestSerial = 64;
/// Clears the top bit of the first octet, which would make the number negative.
constexpr uint8_t kWithoutSignBit = 0x7F;
constexpr std::string_view kHexPrefix = "0x";
constexpr int kDefaultDays = 365;

void KMLYR_MakeCertificateValidity(int days, JEXASNValidity& validity) {
  const JEXTraceScope scope("KMLYR_MakeCertificateValidity()");
  // From yesterday, so that a peer whose clock is behind accepts it at once.
  check(validity.notBefore.set_value(jex_time().add_days(-1)));
  check(validity.notAfter.set_value(jex_time().add_days(days == 0 ? kDefaultDays : days)));
}

void KMLYR_BuildTBSCertificate(const CertificateContents& contents, const JEXASNValidity& validity,
                               const JEXASNAlgorithmID& algorithm, JEXASNTBSCertificate& tbs) {
  const JEXTraceScope scope("KMLYR_BuildTBSCertificate()");
  check(tbs.version.set_value(static_cast<JEXASNx509VersionType>(contents.version)));
  tbs.serialNumber = contents.serial;
  tbs.signature = algorithm;
  tbs.issuer = contents.issuer;
  tbs.validity = validity;
  tbs.subject = contents.subject;
  tbs.subjectPublicKeyInfo = contents.publicKey;
  if (contents.extensions.empty()) return;
  KMLYR_SetDEREncoding(contents.extensions, *tbs.extensions);
  if (tbs.extensions->size() == 0) throw JEXASNException(AsnStatus::Ok, "an empty list of extensions");
}

}  // namespace

void KMLYR_MakeRandSerial(JEXASNInteger& serial) {
  const JEXTraceScope scope("KMLYR_MakeRandSerial()");
  // One draw in 256 makes a number that DER writes in fewer octets.
  do {
    JEXBuffer octets = KMLYR_GenerateRandomData(kRandomSerialSize);
    octets[0] &= kWithoutSignBit;
    serial.set_unsigned(octets);
  } while (serial.get_contents().size() != kRandomSerialSize);
}

void KMLYR_SetSerialNumber(JEXASNInteger& serial, std::string_view text) {
  const JEXTraceScope scope("KMLYR_SetSerialNumber()");
  if (text.empty()) return KMLYR_MakeRandSerial(serial);
  if (text.starts_with(kHexPrefix) && text.size() > kHexPrefix.size() && text.size() % 2 == 0) {
    text = text.substr(kHexPrefix.size(), 2 * kLongestSerial);
    if (JEXUtility::isHexString(text)) return serial.set_unsigned(JEXUtility::hexStringToBinary(text));
  }
  serial.set_unsigned(asBytes(text.substr(0, kLongestSerial)));
}

JEXASNx509Certificate KMLYR_MakeCertificate(const CertificateContents& contents, const JEXKRYKey& signingKey,
                                            const JEXASNAlgorithmID& algorithm,
                                            const JEXKRYAlgorithmFactory* factory) {
  const JEXTraceScope scope("KMLYR_MakeCertificate()");
  if (contents.version > JEXKM_CERT_V3) throw JEXKM_ERR_VALIDATION_KEY_WRONG_VERSION;
  JEXASNValidity validity;
  KMLYR_MakeCertificateValidity(contents.days, validity);
  // Built where it stays, since a copy of an ASN.1 object is a fresh encoding and reading of it.
  JEXASNx509Certificate certificate;
  const JEXASNTBSCertificate& tbs = certificate.tbsCertificate;
  KMLYR_BuildTBSCertificate(contents, validity, algorithm, certificate.tbsCertificate);

  JEXASNBitString signature;
  if (algorithm.algorithm == JEXASNOID::VALUE_DiffieHellman) {
    signature.set_value(contents.serial.get_contents());
  } else {
    JEXKRYUtility::signData(signingKey, algorithm, JEXASNUtility::getDEREncoding(tbs), signature, factory);
  }
  KMLYR_BuildCertificate(algorithm, signature, certificate);
  return certificate;
}

void KMLYR_BuildCertificate(const JEXASNAlgorithmID& algorithm, const JEXASNBitString& signature,
                            JEXASNx509Certificate& certificate) {
  const JEXTraceScope scope("KMLYR_BuildCertificate()");
  certificate.signatureAlgorithm = algorithm;
  certificate.signatureValue = signature;
}

}  // namespace jex
