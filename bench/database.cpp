/*
 * Builds key databases in the scratch folder for operations to work on: a fresh one for each round
 * of an import, or one per record count that is kept and shared.
 */
#include "bench/database.h"

#include <map>
#include <memory>
#include <optional>

#include "bench/corpus.h"
#include "bench/frame.h"
#include "jexlyr/store/open.h"

namespace jex::bench {

Database::Database(std::span<const JEXBuffer> more, JEXKM_KeystoreType type) {
  static unsigned made = 0;
  file_ = scratchFile("database-" + std::to_string(++made) + ".kdb");
  expectOk(JEXKM_CreateNewKeyDbEx(file(), kPassword, 0, type, 0, 0, &handle_));

  // Past the interface, which would validate and sync each certificate.
  const auto store = JEXUtility::openDataStore(JEXPasswordEncryptor(asBytes(kPassword)), file_, false);
  // One commit covers the root and all of `more`.
  JEXDataStore::Transaction transaction(*store);
  const auto add = [&](ByteView der, const std::string& label) {
    JEXCertItem item(CertRecord::fromDer(der), label);
    item.setTrusted(true);
    expect(store->insertItem(item));
  };
  add(corpus::root(), "root");
  for (size_t i = 0; i < more.size(); ++i) add(more[i], corpus::leafName(i));
  transaction.commit();
}

const Database& storedDatabase(size_t count) {
  static std::map<size_t, std::unique_ptr<const Database>> made;
  // A new count gets a null entry here; if the constructor below throws, it stays null and a later
  // call tries again.
  auto& database = made[count];
  if (!database) database = std::make_unique<const Database>(corpus::stored(count));
  return *database;
}

Turn importingFile(const std::string& file) {
  // Both lambdas share the target. The untimed emplace() closes the used database and makes the
  // next, so no round meets keys that an earlier one imported.
  const auto target = std::make_shared<std::optional<Database>>(std::in_place);
  return Turn(
      [target, file](size_t) {
        expectOk(JEXKM_ImportKeysFromPFXFile((*target)->handle(), file.c_str(), kPassword));
      },
      [target](size_t) { target->emplace(); });
}

std::span<const JEXBuffer> firstLeaves(size_t count) { return std::span(corpus::leaves()).first(count); }

}  // namespace jex::bench
