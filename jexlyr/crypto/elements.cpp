/*
 * Takes a certificate, a public key or a CRL apart into numbered elements that hold raw bytes, DER
 * or text, with numbers and times written in decimal. Each public function gives its structure to
 * a Lister, which picks the add() for that type and appends the elements in a fixed order. An
 * ASN.1 exception on the way ends the listing.
 */
#include "jexlyr/crypto/elements.h"

#include "asn1/utility.h"
#include "jexlyr/crypto/utility.h"

namespace jex::JEXASNUtility {
namespace {

// Callers see these values as the id of an element, so existing ones must keep their meaning.
// Issuer, IssuerDer, SignatureAlgorithm and Extension serve certificates and CRLs alike.
enum class Element : int32_t {
  Certificate = 1,
  Version = 2,
  SerialNumber = 3,
  Issuer = 4,
  IssuerDer = 5,
  Subject = 6,
  SubjectDer = 7,
  NotBefore = 8,
  NotAfter = 9,
  SignatureAlgorithm = 10,
  Extension = 11,
  PublicKeyInfo = 20,
  KeyAlgorithm = 21,
  KeySize = 22,
  PublicKey = 23,
  Crl = 30,
  ThisUpdate = 31,
  NextUpdate = 32,
  RevokedSerialNumber = 33,
};

class Lister {
 public:
  explicit Lister(ElementList& list) : list_(list) {}

  template <class Structure>
  bool tryToAdd(const Structure& structure) {
    // Only a JEXASNException becomes false; others, such as std::bad_alloc, go on to the caller.
    try {
      add(structure);
      return true;
    } catch (const JEXASNException&) {
      return false;
    }
  }

 private:
  void add(const JEXASNx509Certificate& certificate) {
    const JEXASNTBSCertificate& tbs = certificate.tbsCertificate;
    addDer(Element::Certificate, certificate);
    // The encoded version counts from 0, so a version 3 certificate, which stores 2, is listed as
    // "3".
    addNumber(Element::Version, static_cast<int64_t>(tbs.version.get_value()) + 1);
    addSerial(Element::SerialNumber, tbs.serialNumber);
    addName(Element::Issuer, Element::IssuerDer, tbs.issuer);
    addName(Element::Subject, Element::SubjectDer, tbs.subject);
    addNumber(Element::NotBefore, tbs.validity.notBefore.get_value());
    addNumber(Element::NotAfter, tbs.validity.notAfter.get_value());
    addText(Element::SignatureAlgorithm, certificate.signatureAlgorithm.algorithm.display());
    // Extensions all get the same id, one element for each, in the order in which they are stored.
    for (const auto& extension : *tbs.extensions) addDer(Element::Extension, extension);
    add(tbs.subjectPublicKeyInfo);
  }

  void add(const JEXASNSubjectPublicKeyInfo& publicKey) {
    addDer(Element::PublicKeyInfo, publicKey);
    addText(Element::KeyAlgorithm, publicKey.algorithm.algorithm.display());
    // A key that KeyInfo cannot read has size 0 here and does not end the listing, so its raw bits
    // still follow.
    addNumber(Element::KeySize, JEXKRYUtility::getKeySizeInBits(publicKey));
    addBytes(Element::PublicKey, publicKey.subjectPublicKey.get_value());
  }

  void add(const JEXASNCertificateList& crl) {
    const JEXASNTBSCertList& tbs = crl.tbsCertList;
    addDer(Element::Crl, crl);
    addName(Element::Issuer, Element::IssuerDer, tbs.issuer);
    addNumber(Element::ThisUpdate, tbs.thisUpdate.get_value());
    if (tbs.nextUpdate.is_present()) addNumber(Element::NextUpdate, tbs.nextUpdate.get_value());
    addText(Element::SignatureAlgorithm, crl.signatureAlgorithm.algorithm.display());
    for (const auto& extension : *tbs.crlExtensions) addDer(Element::Extension, extension);
    // The revoked entries come last, so a list that fails to decode costs only serial numbers; the
    // elements above are already in place.
    JEXASNRevokedCertificates revoked;
    KMLYR_CopyByDER(revoked, tbs.revokedCertificates);
    for (const auto& entry : revoked) addSerial(Element::RevokedSerialNumber, entry.userCertificate);
  }

  void addBytes(Element id, ByteView bytes) { addCertElem(list_, static_cast<int32_t>(id), bytes); }
  void addDer(Element id, const JEXASNObject& object) { addBytes(id, getDEREncoding(object)); }
  void addText(Element id, const JEXString& text) { addBytes(id, asBytes(text)); }
  void addNumber(Element id, int64_t number) { addText(id, std::to_string(number)); }
  // Written in hexadecimal because serial numbers may have up to 20 octets, too many for the
  // int64_t of addNumber().
  void addSerial(Element id, const JEXASNInteger& serial) {
    addText(id, JEXUtility::binaryToHexString(serial.get_contents()));
  }
  // The text form does not show which string types the name uses, so the DER goes along for exact
  // comparison.
  void addName(Element textId, Element derId, const JEXASNx500Name& name) {
    addText(textId, getRFC2253String(name));
    addDer(derId, name);
  }

  ElementList& list_;
};

}  // namespace

void addCertElem(ElementList& list, int32_t id, ByteView data) {
  list.push_back({id, JEXBuffer::secret(data)});
}

bool getCertData(const JEXASNx509Certificate& certificate, ElementList& list) {
  return Lister(list).tryToAdd(certificate);
}

bool getSpkiData(const JEXASNSubjectPublicKeyInfo& publicKey, ElementList& list) {
  return Lister(list).tryToAdd(publicKey);
}

bool getData(const JEXASNCertificateList& crl, ElementList& list) { return Lister(list).tryToAdd(crl); }

}  // namespace jex::JEXASNUtility
