#include "asn1/x509.h"
#include "bench/corpus.h"
#include "bench/frame.h"
#include "bench/peers.h"

namespace jex::bench {
namespace {

const Operation decodeCertificate("Decode an RSA-2048 certificate", {{kOpensslDecode, 0.25}}, [] {
  const JEXBuffer& der = corpus::intermediate();
  return medianTime([&](size_t) {
    JEXASNx509Certificate certificate;
    expect(certificate.read_all(der) == AsnStatus::Ok);
  });
});

}  // namespace
}  // namespace jex::bench
