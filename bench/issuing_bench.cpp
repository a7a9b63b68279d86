#include "bench/corpus.h"
#include "bench/database.h"
#include "bench/frame.h"
#include "bench/peers.h"

namespace jex::bench {
namespace {

// A stored key is decrypted for each use, so each call pays for a fresh key's first signature, which the
// OpenSSL issuer with its ready key does not: that one is a figure only. Beyond the floor's work, each call
// decodes and verifies the request, finds the CA in its database, validates it, decrypts its key and builds
// the certificate: a tenth more on a loaded machine of 15 cores (1.08 to 1.13, the rounds of the two taking
// turns so that both bear the same load). That tenth is not RSA work, and would be a fifth where RSA is twice
// as fast; the target allows for that.
constexpr double kIssuingTarget = 1.3;

Duration timeIssuing() {
  const Database db;
  char commonName[] = "Issuing CA";
  JEXKM_DNItem name{};
  name.commonName = commonName;
  JEXKM_CertExtensionsItem extensions{};
  extensions.basicConstraintsCA = "true";
  extensions.keyUsage = "keyCertSign, cRLSign";
  expectOk(JEXKM_CreateSelfSignedCertWithExtensions(db.handle(), "ca", JEXKM_CERT_V3, 2048, &name, 365,
                                                    JEXKM_SIG_RSA_SHA256, &extensions, nullptr, nullptr));

  extensions.basicConstraintsCA = "false";
  extensions.keyUsage = "digitalSignature";
  const JEXBuffer& request = corpus::request();
  const Step issueOne = [&](size_t) {
    uint8_t* der = nullptr;
    uint32_t derLen = 0;
    expectOk(JEXKM_IssueCertWithExtensions(db.handle(), request.data(), static_cast<uint32_t>(request.size()),
                                           "ca", JEXKM_CERT_V3, nullptr, 365, JEXKM_SIG_RSA_SHA256,
                                           &extensions, false, &der, &derLen));
    JEXKM_Free(der);
  };
  return medianTimeBeside(issueOne, {{kOpensslFreshKeySign, freshKeyFirstSign()}});
}

const Operation issue("JEXKM_IssueCertWithExtensions",
                      {{kOpensslFreshKeySign, kIssuingTarget}, {kOpensslIssue}, {kBareSign}}, timeIssuing);

}  // namespace
}  // namespace jex::bench
