#include "bench/corpus.h"
#include "bench/database.h"
#include "bench/frame.h"
#include "bench/peers.h"

namespace jex::bench {
namespace {

// Beyond the peer's work, each call finds the CA in its database, validates it and fetches its key.
const Operation issue("JEXKM_IssueCertWithExtensions", {{kOpensslIssue, 1.0}, {kBareSign}}, [] {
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
  return medianTime([&](size_t) {
    uint8_t* der = nullptr;
    uint32_t derLen = 0;
    expectOk(JEXKM_IssueCertWithExtensions(db.handle(), request.data(), static_cast<uint32_t>(request.size()),
                                           "ca", JEXKM_CERT_V3, nullptr, 365, JEXKM_SIG_RSA_SHA256,
                                           &extensions, false, &der, &derLen));
    JEXKM_Free(der);
  });
});

}  // namespace
}  // namespace jex::bench
