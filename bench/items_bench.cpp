// Storing, finding, listing, exporting and importing certificates.
#include <filesystem>

#include "bench/corpus.h"
#include "bench/database.h"
#include "bench/frame.h"
#include "bench/peers.h"

namespace jex::bench {
namespace {

/// Of the last hundred of `count` leaves, each of which validates.
Duration timeOfStoring(size_t count) {
  constexpr size_t kRounds = 100;
  const Database database(firstLeaves(count - kRounds));
  const auto store = [&](const JEXBuffer& der, const std::string& label) {
    expectOk(JEXKM_StoreCACert(database.handle(), der.data(), der.size(), label.c_str()));
  };
  store(corpus::intermediate(), "intermediate");
  return medianTimeOf(
      kRounds, [&](size_t i) { store(corpus::leaves()[count - 1 - i], corpus::leafName(count - 1 - i)); });
}

Duration timeOfFinding(size_t count) {
  constexpr size_t kStride = 7919;
  const Database database(firstLeaves(count));
  return medianTime([&](size_t i) {
    JEXKM_KeyItem* item = nullptr;
    expectOk(
        JEXKM_GetKeyItemByLabel(database.handle(), corpus::leafName(i * kStride % count).c_str(), &item));
    JEXKM_FreeKeyItem(item);
  });
}

Duration timeOfExporting(size_t count) {
  const Database source(firstLeaves(count));
  const std::string file = scratchFile("exported.p12");
  return medianTime(
      [&](size_t) {
        expectOk(JEXKM_ExportKeys(source.handle(), JEXKM_EXPORT_PKCS12, file.c_str(), kPassword, nullptr));
      },
      [&](size_t) { std::filesystem::remove(file); });
}

Duration timeOfImporting(size_t count) {
  const std::string file = scratchFile("imported-" + std::to_string(count) + ".p12");
  expectOk(JEXKM_ExportKeys(Database(firstLeaves(count)).handle(), JEXKM_EXPORT_PKCS12, file.c_str(),
                            kPassword, nullptr));
  std::optional<Database> target(std::in_place);
  return medianTime(
      [&](size_t) { expectOk(JEXKM_ImportKeysFromPFXFile(target->handle(), file.c_str(), kPassword)); },
      [&](size_t) { target.emplace(); });
}

const Operation store("JEXKM_StoreCACert, 1,000 certificates", {{kBareSync}},
                      [] { return timeOfStoring(1000); });
const Operation storeLarge("JEXKM_StoreCACert, 10,000 certificates", {{kBareSync}},
                           [] { return timeOfStoring(10000); });

constexpr char kFind[] = "JEXKM_GetKeyItemByLabel, 1,000 certificates";
const Operation find(kFind, {{kOpensslParse}}, [] { return timeOfFinding(1000); });
const Operation findLarge("JEXKM_GetKeyItemByLabel, 10,000 certificates", {{kFind, 1.5}},
                          [] { return timeOfFinding(10000); });

const Operation list("JEXKM_GetKeyDbLabelList, 1,000 certificates", [] {
  const Database database(firstLeaves(1000));
  return medianTime([&](size_t) {
    JEXKM_LabelList* labels = nullptr;
    expectOk(JEXKM_GetKeyDbLabelList(database.handle(), &labels));
    JEXKM_FreeLabelList(labels);
  });
});

const Operation exportAll("JEXKM_ExportKeys, 1,000 certificates", [] { return timeOfExporting(1000); });

constexpr char kImport[] = "JEXKM_ImportKeysFromPFXFile, 1,000 certificates";
const Operation importAll(kImport, [] { return timeOfImporting(1000); });
const Operation importMore("JEXKM_ImportKeysFromPFXFile, 4,000 certificates", {{kImport, 5}},
                           [] { return timeOfImporting(4000); });

}  // namespace
}  // namespace jex::bench
