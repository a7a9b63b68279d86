// What a CA is handed: a request or, failing that, an SPKAC, a public key, extensions, attributes or an
// earlier CRL. A request is also kept as pending, and completed with the certificate that was issued for it.

#include "fuzz/support/harness.h"
#include "fuzz/support/sealing.h"

using namespace jex;
using namespace jex::fuzz;

namespace {

void issueForKey(ByteView publicKey) {
  std::string name = "Subject";
  JEXKM_DNItem subject{};
  subject.commonName = name.data();
  OutBytes issued;
  if (accepted(JEXKM_IssueCertWithSubjectInfoSig(authority(), &subject, publicKey.data(), publicKey.size(),
                                                 nullptr, JEXKM_CERT_V3, nullptr, 0, 1, JEXKM_SIG_BY_KEY,
                                                 nullptr, false, &issued.data, &issued.length))) {
    inspectCertificate(issued.view());
  }
}

void tryOtherMeanings(ByteView der) {
  OutBytes publicKey, signature;
  OutText challenge;
  const bool isSpkac = accepted(
      JEXKM_DecodeSignedPublicKeyAndChallenge(der.data(), der.size(), &publicKey.data, &publicKey.length,
                                              &challenge.data, &signature.data, &signature.length));
  // An SPKAC yields the key inside it. Anything else is itself tried as a public key.
  issueForKey(isSpkac ? publicKey.view() : der);

  JEXKM_CertExtensionsItem extensions{};
  // Only a pointer is stored, so der must stay alive and unchanged until the call that takes the
  // extensions has returned.
  extensions.der = der.data();
  extensions.derLen = der.size();
  OutBytes withExtensions, withAttributes, crl;
  accepted(JEXKM_ReCreateCertReqWithExtensions(authority(), "authority", JEXKM_SIG_BY_KEY, &extensions,
                                               &withExtensions.data, &withExtensions.length));
  accepted(JEXKM_ReCreateCertReqSigExt(authority(), "authority", JEXKM_SIG_BY_KEY, der.data(), der.size(),
                                       nullptr, &withAttributes.data, &withAttributes.length));
  const ByteView serial = asBytes("0x2A");
  if (accepted(JEXKM_RevokeCert(authority(), der.data(), der.size(), nullptr, 0, nullptr, 0, serial.data(),
                                serial.size(), 1, JEXKM_SIG_BY_KEY, nullptr, nullptr, 0, nullptr, 0, false,
                                &crl.data, &crl.length))) {
    // inspectCertificate answers false for what does not parse as a certificate, so a CRL that
    // passed for one would abort here.
    require(!inspectCertificate(crl.view()));
  }
}

/// Only PKCS#12 keeps requests in memory. Its first write is slow, so this one is used again and again.
const Database& pending() {
  static const Database db(sealedPkcs12(JEXUtility::hexStringToBinary("3000")));
  // Checked on every call, not just the first: an item left behind by an earlier input would make
  // results depend on the order of the inputs.
  require(db.isOpen() && db.labels().empty());
  return db;
}

// Stores the request under one fixed label, reads it, tries to complete it with the certificate
// and deletes it again. A refused insertion returns early and must have left nothing behind, or
// the next call of pending() aborts.
void keepAndComplete(ByteView request, ByteView certificate) {
  static const JEXBuffer key = encryptedKey(knownKey().getKeyBlob());
  const Database& db = pending();
  if (!accepted(
          JEXKM_InsertReqKey(db.handle(), "item", request.size(), request.data(), key.size(), key.data()))) {
    return;
  }
  db.inspect("item");
  const bool received =
      accepted(JEXKM_ReceiveCert(db.handle(), certificate.data(), certificate.size(), false));
  // Once the certificate is received the item is a key and no longer a request, so another
  // function deletes it. Either deletion must succeed, because later inputs use the same database
  // and the same label.
  requireOk((received ? JEXKM_DeleteKey : JEXKM_DeleteRequestKeyPair)(db.handle(), "item"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const JEXBuffer der = signedIfBlank({data, size});
  OutBytes issued;
  if (accepted(JEXKM_IssueCertWithExtensions(authority(), der.data(), der.size(), nullptr, JEXKM_CERT_V3,
                                             nullptr, 1, JEXKM_SIG_BY_KEY, nullptr, true, &issued.data,
                                             &issued.length))) {
    inspectCertificate(issued.view());
  } else {
    tryOtherMeanings(der);
  }
  // Runs after a refusal too, when no certificate was issued, so a request may also be kept and
  // then fail to be completed.
  keepAndComplete(der, issued.view());
  return 0;
}
