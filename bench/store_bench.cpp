// The LYR key database: opening it, and its store without the records of the public interface.
#include <filesystem>

#include "bench/corpus.h"
#include "bench/frame.h"
#include "bench/peers.h"
#include "jexkm.h"
#include "jexlyr/store/kdb/db_manager.h"
#include "jexlyr/store/open.h"

namespace jex::bench {
namespace {

constexpr const char* kPassword = "benchmark";
constexpr size_t kSmall = 1000;
constexpr size_t kLarge = corpus::kLeafCount;

JEXCertItem leaf(size_t index) {
  return {CertRecord::fromDer(corpus::leaves()[index]), corpus::leafName(index)};
}

/// The name of a database of the first `count` leaves.
std::string database(size_t count, bool strong = false) {
  const std::string name = scratchFile("store-" + std::to_string(count) + (strong ? "-strong.kdb" : ".kdb"));
  if (std::filesystem::exists(name)) return name;
  const auto manager = JEXDBManager::connectDB(
      {name, JEXPasswordEncryptor(asBytes(kPassword)), JEXDBConnectInfo::Mode::Create, strong});
  JEXDataStore::Transaction transaction(manager->store());
  for (size_t i = 0; i < count; ++i) expect(manager->store().insertItem(leaf(i)));
  transaction.commit();
  return name;
}

std::unique_ptr<JEXDataStore> openStore(size_t count) {
  return JEXUtility::openDataStore(JEXPasswordEncryptor(asBytes(kPassword)), database(count), false);
}

bool holds(const JEXDataStore& store, const std::string& label) {
  return store.getItem(ItemKind::Cert, ItemQuery::byLabel(label)).has_value();
}

Duration timeOfOpen(bool strong) {
  const std::string name = database(kLarge, strong);
  JEXKM_DB_HANDLE handle = 0;
  return medianTime([&](size_t) { expectOk(JEXKM_OpenKeyDb(name.c_str(), kPassword, &handle)); },
                    [&](size_t) { expectOk(JEXKM_CloseKeyDb(handle)); });
}

/// Of the first look-up after opening.
Duration timeOfFirstLookUp(const std::string& label, bool present) {
  const auto opened = openStore(kLarge);
  auto fresh = opened->duplicate();
  return medianTime([&](size_t) { expect(holds(*fresh, label) == present); },
                    [&](size_t) { fresh = opened->duplicate(); });
}

Duration timeOfLookUp(size_t count) {
  const auto store = openStore(count);
  return medianTime([&](size_t i) { expect(holds(*store, corpus::leafName(i * 7919 % count))); });
}

const Operation open("JEXKM_OpenKeyDb, 10,000 certificates", {{kBareKdf, 1.2}},
                     [] { return timeOfOpen(false); });
const Operation openStrong("JEXKM_OpenKeyDb, 10,000, strong", {{kBareStrongKdf, 1.2}},
                           [] { return timeOfOpen(true); });

const Operation firstHit("store: first look-up in 10,000",
                         [] { return timeOfFirstLookUp(corpus::leafName(5000), true); });
const Operation firstMiss("store: read and check all 10,000",
                          [] { return timeOfFirstLookUp("absent", false); });

constexpr const char* kSmallLookUp = "store: look-up in 1,000";
const Operation smallLookUp(kSmallLookUp, [] { return timeOfLookUp(kSmall); });
const Operation largeLookUp("store: look-up in 10,000", {{kSmallLookUp}},
                            [] { return timeOfLookUp(kLarge); });

const Operation list("store: list 1,000", [] {
  const auto store = openStore(kSmall);
  return medianTime(
      [&](size_t) { expect(store->getItems(ItemKind::Cert, ItemQuery::all()).size() == kSmall); });
});

const Operation insert("store: insert into 10,000", {{kBareSync}}, [] {
  constexpr size_t kRounds = 200;
  const auto store = openStore(kLarge - kRounds);
  return medianTimeOf(kRounds, [&](size_t i) { expect(store->insertItem(leaf(kLarge - kRounds + i))); });
});

}  // namespace
}  // namespace jex::bench
