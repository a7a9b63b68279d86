#pragma once

#include <map>
#include <memory>

#include "jexlyr/store/kdb/db_manager.h"
#include "jexlyr/store/kdb/format.h"
#include "jexlyr/store/store_image.h"
#include "jexlyr/store/table_store.h"

namespace jex {

/// One connection to a LYR key database: three files, or the image of its key file, which cannot hold
/// requests or CRLs. Opening reads only the key file's header; each file's items are read when they are first
/// needed.
///
/// Every reader and writer locks the key file first, so that its lock stands for all three.
class KeyDatabase final : public TableStore {
 public:
  /// Where the database lives: one of the two is set.
  struct Place {
    JEXString path;  ///< A full path.
    std::shared_ptr<StoreImage> image;
  };

  static std::shared_ptr<KeyDatabase> create(const JEXString& path, ByteView password, bool strong);
  KeyDatabase(Place place, ByteView password, bool readOnly);
  /// Without a derivation, if the database still has the vault's salt.
  KeyDatabase(Place place, VaultRef vault, bool readOnly);

  const char* getInstanceName() const override { return "JEXDBDataStore"; }
  std::unique_ptr<JEXDataStore> duplicate() const override;

  std::vector<JEXStoreItem> getItems(ItemKind kind, const ItemQuery& query) const override;
  bool insertItem(const JEXStoreItem& item) override;
  /// The certificates with and without a key, in the order of their insertion.
  std::vector<JEXStoreItem> certificates() const;

  bool isStrong() const override { return vault()->iterations() >= kdb::kStrongIterations; }
  int64_t expiry() const;
  void setExpiry(int64_t time);

 private:
  /// What is known of one file.
  struct File {
    const kdb::FileRole& role;
    bool attached = false;
    std::optional<int64_t> version = {};   ///< At which the header was read; none when it must be read anew.
    std::optional<uint32_t> counter = {};  ///< The change counter when the version was last found.
    std::optional<kdb::Header> header = {};  ///< None while the file is missing or unused.
    bool loaded = false;                     ///< The table and the sum are of that version.
    kdb::RowSum sum = {};
    bool pinned = false;  ///< Loaded under the lock that is still held.
  };

  void refresh(ItemKind kind) const override;
  void lock() override;
  void write(Changes changes) override;
  void unlock() noexcept override;

  File& keyFile() const { return files_[0]; }
  File& fileOf(ItemKind kind) const;
  kdb::Tables tables(const File& file) const { return {*connection_, file.role}; }

  void connect() const;
  /// Runs `action` while no writer can commit, once the key file's header is up to date.
  template <class Action>
  void reading(Action action) const;
  void checkKeyFile() const;
  bool isCurrent(const File& file) const;
  void deriveKeys(const kdb::Header& header) const;
  bool attach(File& file) const;
  void checkCompanion(File& file) const;
  const JEXStoreItem* findWithoutLoading(std::string_view label) const;
  void writeFileOf(File& file, Changes changes, const kdb::Keys& keys);
  void endTransaction() const noexcept;
  void forgetFiles() const noexcept;

  Place place_;
  bool hasCompanions_ = !place_.image && JEXUtility::ownsCompanions(place_.path);
  mutable std::unique_ptr<sql::Connection> connection_;
  mutable uint64_t imageVersion_ = 0;
  mutable std::array<File, kdb::kFileCount> files_ = {
      {{kdb::kFileRoles[0], true}, {kdb::kFileRoles[1]}, {kdb::kFileRoles[2]}}};
  mutable std::optional<kdb::Keys> keys_;  // Those of the files, while vault() may be ahead of them.
  mutable JEXBuffer refusedSalt_;          // For which the password is known to be wrong.
  mutable int64_t expiry_ = 0;
  /// Certificates that were read singly, while the key file is not loaded.
  mutable std::map<JEXString, JEXStoreItem, std::less<>> foundByLabel_;
};

}  // namespace jex
