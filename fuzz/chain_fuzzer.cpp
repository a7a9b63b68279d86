// Certificates and CRLs, one after the other: an anchor, an end entity, and whatever may lie between. Every
// link of a chain that is accepted must be signed by the one above, and the topmost must be the anchor.

#include <cstdlib>

#include "asn1/reader.h"
#include "jexlyr/crypto/utility.h"
#include "jexlyr/validation/manager.h"

using namespace jex;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<CertRef> certificates;
  std::vector<CrlRef> crls;
  try {
    for (JEXASNCBuffer reader({data, size}); !reader.at_end();) {
      const ByteView der = reader.take().encoding;
      try {
        certificates.push_back(CertRecord::fromDer(der));
      } catch (const JEXASNException&) {
        crls.push_back(CrlRecord::fromDer(der));
      }
    }
  } catch (const JEXASNException&) {  // What was read so far will do.
  }
  if (certificates.size() < 2) return 0;

  CertificateIndex anchors;
  anchors.add(certificates[0], hashName(certificates[0]->subject()));
  const SourceRef source = std::make_shared<JEXMemoryDataSource>(anchors, crls);
  JEXVALManager manager({JEXValidator::create(JEXVALMethod::X509({{source}, {}, {source}}, nullptr))});

  const CertRecord* signer = certificates[0].get();
  for (const CertRef& link :
       manager.getChain(certificates[1], std::span(certificates).subspan(2)).certificates) {
    if (!JEXKRYUtility::isSignedBy(link->der(), signer->publicKey())) std::abort();
    signer = link.get();
  }
  return 0;
}
