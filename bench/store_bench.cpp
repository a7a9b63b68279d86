// Opening a large key database. It is read only as far as it is needed.
#include "bench/corpus.h"
#include "bench/database.h"
#include "bench/frame.h"
#include "bench/peers.h"

namespace jex::bench {
namespace {

/// Beside the derivation that the opening cannot do without, the rounds of the two taking turns.
Duration timeOfOpening(JEXKM_KeystoreType type, const PeerTurn& derivation) {
  const Database database(corpus::leaves(), type);
  JEXKM_DB_HANDLE handle = 0;
  const Turn opening([&](size_t) { expectOk(JEXKM_OpenKeyDb(database.file(), kPassword, &handle)); },
                     [&](size_t) { expectOk(JEXKM_CloseKeyDb(handle)); });
  return medianTimeBeside(opening, {derivation});
}

/// Of the first call after opening.
Duration timeOfFirstLookUp(const std::string& label, int code) {
  const Database database(corpus::leaves());
  JEXKM_DB_HANDLE handle = 0;
  const auto reopen = [&](size_t) {
    JEXKM_CloseKeyDb(handle);
    expectOk(JEXKM_OpenKeyDb(database.file(), kPassword, &handle));
  };
  reopen(0);
  bool trusted = false;
  const Duration time =
      medianTime([&](size_t) { expect(JEXKM_IsTrusted(handle, label.c_str(), &trusted) == code); }, reopen);
  JEXKM_CloseKeyDb(handle);
  return time;
}

const Operation open("JEXKM_OpenKeyDb, 10,000 certificates", {{kBareKdf, 1.2}}, [] {
  return timeOfOpening(JEXKM_KEYSTORE_LYR, {kBareKdf, bareKdf()});
});
const Operation openStrong("JEXKM_OpenKeyDb, 10,000, strong", {{kBareStrongKdf, 1.2}}, [] {
  return timeOfOpening(JEXKM_KEYSTORE_LYR_STRONG, {kBareStrongKdf, bareStrongKdf()});
});

const Operation firstHit("The first look-up in 10,000",
                         [] { return timeOfFirstLookUp(corpus::leafName(5000), JEXKM_OK); });
const Operation firstMiss("The first miss, which checks all 10,000",
                          [] { return timeOfFirstLookUp("absent", JEXKM_ERR_KEY_GET_BY_LABEL); });

}  // namespace
}  // namespace jex::bench
