/*
 * Times the building of a certificate's record from DER, taking the leaves in turn and wrapping
 * round at the last.
 */
#include "bench/corpus.h"
#include "bench/frame.h"
#include "bench/peers.h"
#include "jexkm.h"

namespace jex::bench {
namespace {

const Operation extract("JEXKM_ExtractCertItem", {{kOpensslParse, 0.5}}, [] {
  const auto& leaves = corpus::leaves();
  return medianTime([&](size_t i) {
    const JEXBuffer& leaf = leaves[i % leaves.size()];
    JEXKM_CertItem* item = nullptr;
    expectOk(JEXKM_ExtractCertItem(leaf.data(), static_cast<uint32_t>(leaf.size()), &item));
    // The release is inside the timed step, so its cost counts too.
    JEXKM_FreeCertItem(item);
  });
});

}  // namespace
}  // namespace jex::bench
