// The files of a LYR key database, as docs/file-formats.md describes them: their tables, and what proves that
// a row or a header was written by someone who knew the password. Whatever fails a check is
// DbError::Corruption.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <vector>

#include "jexlyr/store/kdb/sqlite.h"
#include "jexlyr/store/key_vault.h"

namespace jex::kdb {

constexpr uint64_t kNormalIterations = 100'000;
constexpr uint64_t kStrongIterations = 600'000;

/// One of the three files.
struct FileRole {
  const char* schema;     ///< Its name in the connection.
  const char* extension;  ///< Null for the key file, which has the name that the user gave.
  uint32_t applicationId;
  std::span<const ItemKind> kinds;
};

/// The key file, the requests and the CRLs.
constexpr size_t kFileCount = 3;
/// The key file first.
extern const std::array<FileRole, kFileCount> kFileRoles;

/// How much of a file these two need.
constexpr size_t kFileStartSize = 100;
bool isSqlite(ByteView fileStart);
bool isFileOf(const FileRole& role, ByteView fileStart);

struct Header {
  JEXBuffer salt;
  int64_t iterations = 0;
  JEXBuffer verifier;
  int64_t expiry = 0;
  int64_t nextRecordId = 1;
  JEXBuffer seal;  ///< Of the file's RowSum.
  JEXBuffer tag;
};

/// Stands for a set of rows, so that none can be removed, or an old one put back, unnoticed. It is secret.
using RowSum = std::array<uint8_t, 16>;

/// The keys that a password gives for one salt.
class Keys {
 public:
  explicit Keys(VaultRef vault);

  const VaultRef& vault() const { return vault_; }
  const HmacSha256& mac() const { return mac_; }

  bool haveSaltOf(const Header& header) const;
  /// True when the header was written under this password and salt.
  bool open(const Header& header) const;
  /// Makes the header one of this password.
  void claim(Header& header) const;

 private:
  VaultRef vault_;
  HmacSha256 mac_;
  JEXBuffer verifier_;
};

/// The tables of one file of a connection.
class Tables {
 public:
  Tables(sql::Connection& connection, const FileRole& role) : connection_(connection), role_(role) {}

  /// In a connection whose main database is new.
  void create();

  /// Changes whenever another connection has changed the file.
  int64_t version() const;

  /// None for a file that nothing was written to yet. Only what a wrong password is told by is checked.
  std::optional<Header> readHeader() const;
  void authenticate(const Header& header, const Keys& keys) const;
  /// Makes the header one of `keys` and, given a sum, of those rows.
  void writeHeader(Header& header, const Keys& keys, const RowSum* sum);

  bool hasRows() const;
  /// Every item, checked one by one and as a set.
  std::vector<JEXStoreItem> readAll(const Header& header, const Keys& keys, RowSum& sum) const;
  /// The items under the label. Each is checked, but an empty answer proves nothing.
  std::vector<JEXStoreItem> readByLabel(std::string_view label, const Keys& keys) const;

  void insert(const JEXStoreItem& item, const Keys& keys, RowSum& sum);
  void erase(const JEXStoreItem& item, const Keys& keys, RowSum& sum);
  void eraseAll(RowSum& sum);

 private:
  JEXString table(const char* name) const { return JEXString(role_.schema) + "." + name; }
  Sha256Value tagOf(const Header& header, const Keys& keys) const;
  Sha256Value sealOf(const RowSum& sum, const Keys& keys) const;

  sql::Connection& connection_;
  const FileRole& role_;
};

}  // namespace jex::kdb
