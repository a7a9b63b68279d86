#include "jexlyr/store/kdb/format.h"

#include "base/byte_cursor.h"
#include "base/exception.h"

namespace jex::kdb {
namespace {

constexpr ItemKind kKeyFileKinds[] = {ItemKind::Cert, ItemKind::KeyCert, ItemKind::Key};
constexpr ItemKind kRequestFileKinds[] = {ItemKind::Request};
constexpr ItemKind kCrlFileKinds[] = {ItemKind::Crl};

constexpr uint32_t kFormatVersion = 1;

constexpr std::string_view kSchema[] = {
    "CREATE TABLE header(salt BLOB, iterations INTEGER, verifier BLOB, checksum BLOB, expiry INTEGER, "
    "next_id INTEGER, seal BLOB, tag BLOB)",
    "CREATE TABLE items(id INTEGER PRIMARY KEY, kind INTEGER, flags INTEGER, label_hash INTEGER, label TEXT, "
    "der BLOB, key BLOB, tag BLOB)",
    "CREATE INDEX items_by_label ON items(label_hash)",
};
constexpr const char* kSelectRows = "SELECT id, kind, flags, label_hash, label, der, key, tag FROM ";
/// The places of the columns, in the schema and in kSelectRows.
struct HeaderColumn {
  enum : int { Salt, Iterations, Verifier, Checksum, Expiry, NextId, Seal, Tag };
};
struct ItemColumn {
  enum : int { Id, Kind, Flags, LabelHash, Label, Der, Key, Tag };
};

/// In the order of their numbers in a file.
constexpr ItemKind kStoredKinds[] = {ItemKind::Cert, ItemKind::KeyCert, ItemKind::Key, ItemKind::Request,
                                     ItemKind::Crl};
constexpr int64_t kTrustedFlag = 1;
constexpr int64_t kDefaultFlag = 2;

[[noreturn]] void damaged(const char* what, SourceLocation where = SourceLocation::current()) {
  throw JEXDBException(DbError::Corruption, what, where);
}

/// Eight bytes each, most significant first.
template <class... Numbers>
auto packed(Numbers... numbers) {
  std::array<uint8_t, 8 * sizeof...(Numbers)> bytes{};
  auto out = bytes.begin();
  for (const uint64_t number : {static_cast<uint64_t>(numbers)...}) {
    for (int shift = 56; shift >= 0; shift -= 8) *out++ = static_cast<uint8_t>(number >> shift);
  }
  return bytes;
}

/// The big-endian word at `offset`; none past the end.
std::optional<uint64_t> wordAt(ByteView bytes, size_t offset) {
  ByteCursor cursor(bytes);
  return cursor.skip(offset) ? cursor.takeNumber(sizeof(uint32_t)) : std::nullopt;
}

/// FNV-1a. Rows are indexed by it, so that the file holds each label once, where it is authenticated.
int64_t labelHash(std::string_view label) {
  constexpr uint32_t kOffsetBasis = 0x811C9DC5;
  constexpr uint32_t kPrime = 0x01000193;
  uint32_t hash = kOffsetBasis;
  for (const uint8_t byte : asBytes(label)) hash = (hash ^ byte) * kPrime;
  return hash;
}

/// Needs no key: it tells a damaged salt from a wrong password.
Sha256Value checksumOf(const Header& header) {
  JEXBuffer content(packed(header.iterations, header.salt.size()));
  content.append(header.salt);
  content.append(header.verifier);
  return sha256(content);
}

struct Row {
  static Row of(const JEXStoreItem& item) {
    const KeyRef& key = item.parts().key;
    return {item.recordId(),
            std::ranges::find(kStoredKinds, item.kind()) - std::begin(kStoredKinds),
            (item.isTrusted() ? kTrustedFlag : 0) | (item.isDefault() ? kDefaultFlag : 0),
            item.getLabelAsString(),
            item.encoding(),
            key ? key->encryptedKeyInfo() : ByteView()};
  }

  /// One half of the row's HMAC is its tag. The other is never stored, and goes into or out of `sum`.
  RowSum authenticate(HmacSha256::Session& session, RowSum& sum) const {
    const Sha256Value mac = session.of(
        {asBytes("row"), packed(id, kind, flags, label.size(), der.size()), asBytes(label), der, key});
    RowSum tag{};
    for (size_t i = 0; i < tag.size(); ++i) {
      tag[i] = mac[i];
      sum[i] ^= mac[tag.size() + i];
    }
    return tag;
  }

  int64_t id;
  int64_t kind;
  int64_t flags;
  std::string_view label;
  ByteView der;
  ByteView key;
};

JEXStoreItem readItem(const sql::Query& found, const Keys& keys, HmacSha256::Session& session, RowSum& sum) {
  const Row row{found.number(ItemColumn::Id),    found.number(ItemColumn::Kind),
                found.number(ItemColumn::Flags), asText(found.bytes(ItemColumn::Label)),
                found.bytes(ItemColumn::Der),    found.bytes(ItemColumn::Key)};
  if (!sameSecret(row.authenticate(session, sum), found.bytes(ItemColumn::Tag)) ||
      found.number(ItemColumn::LabelHash) != labelHash(row.label) || row.id <= 0 || row.id == INT64_MAX ||
      row.kind < 0 || row.kind >= std::ssize(kStoredKinds)) {
    damaged("an item was changed");
  }

  const ItemKind kind = kStoredKinds[row.kind];
  JEXStoreItem::Parts parts;
  if (kind == ItemKind::Cert || kind == ItemKind::KeyCert) parts.certificate = CertRecord::fromDer(row.der);
  if (kind == ItemKind::Request || kind == ItemKind::Crl)
    parts.encoding = std::make_shared<JEXBuffer>(row.der);
  if (kind != ItemKind::Cert && kind != ItemKind::Crl) parts.key = keys.vault()->held(row.key);

  JEXStoreItem item(kind, JEXString(row.label), std::move(parts));
  item.setRecordId(row.id);
  item.setTrusted(row.flags & kTrustedFlag);
  item.setDefault(row.flags & kDefaultFlag);

  // A row leaves the sum by way of its item. Were they to differ, deleting it would spoil the file's seal.
  const Row again = Row::of(item);
  if (again.flags != row.flags || again.der.size() != row.der.size() || again.key.size() != row.key.size()) {
    damaged("an item has parts that its kind lacks");
  }
  return item;
}

}  // namespace

const std::array<FileRole, kFileCount> kFileRoles = {{
    {"main", nullptr, 0x4C59524B, kKeyFileKinds},         // "LYRK"
    {"requests", ".rdb", 0x4C595252, kRequestFileKinds},  // "LYRR"
    {"crls", ".crl", 0x4C595243, kCrlFileKinds},          // "LYRC"
}};

bool isSqlite(ByteView fileStart) { return asText(fileStart).starts_with("SQLite format 3"); }

bool isFileOf(const FileRole& role, ByteView fileStart) {
  constexpr size_t kUserVersionOffset = 60;
  constexpr size_t kApplicationIdOffset = 68;
  return fileStart.size() >= kFileStartSize && isSqlite(fileStart) &&
         wordAt(fileStart, kUserVersionOffset) == kFormatVersion &&
         wordAt(fileStart, kApplicationIdOffset) == role.applicationId;
}

Keys::Keys(VaultRef vault)
    : vault_(std::move(vault)),
      mac_(vault_->passwordKey().subkey("LYR authentication")),
      verifier_(vault_->passwordKey().subkey("LYR password verifier")) {}

bool Keys::haveSaltOf(const Header& header) const {
  return sameBytes(header.salt, vault_->passwordKey().salt());
}

bool Keys::open(const Header& header) const { return sameSecret(header.verifier, verifier_); }

void Keys::claim(Header& header) const {
  header.salt.assign(vault_->passwordKey().salt());
  header.iterations = static_cast<int64_t>(vault_->iterations());
  header.verifier = verifier_;
}

void Tables::create() {
  connection_.runScript("PRAGMA application_id = " + std::to_string(role_.applicationId) +
                        "; PRAGMA user_version = " + std::to_string(kFormatVersion));
  for (const std::string_view statement : kSchema) connection_.runScript(JEXString(statement));
}

int64_t Tables::version() const {
  sql::Query query = connection_.query("PRAGMA " + table("data_version"));
  query.next();
  return query.number(0);
}

std::optional<Header> Tables::readHeader() const {
  // A changed definition, such as a constraint that ignores conflicts, could make a write vanish.
  sql::Query schema = connection_.query("SELECT sql FROM " + table("sqlite_schema") + " ORDER BY rootpage");
  for (const std::string_view statement : kSchema) {
    if (!schema.next() || asText(schema.bytes(0)) != statement) damaged("a table was changed");
  }
  if (schema.next()) damaged("a table was added");

  sql::Query row = connection_.query("SELECT * FROM " + table("header"));
  if (!row.next()) return std::nullopt;
  Header header{JEXBuffer(row.bytes(HeaderColumn::Salt)),
                row.number(HeaderColumn::Iterations),
                JEXBuffer(row.bytes(HeaderColumn::Verifier)),
                row.number(HeaderColumn::Expiry),
                row.number(HeaderColumn::NextId),
                JEXBuffer(row.bytes(HeaderColumn::Seal)),
                JEXBuffer(row.bytes(HeaderColumn::Tag))};
  const auto iterations = static_cast<uint64_t>(header.iterations);
  if (!sameBytes(checksumOf(header), row.bytes(HeaderColumn::Checksum)) || row.next() || iterations == 0 ||
      iterations > kMaxIterations) {
    damaged("the header was changed");
  }
  return header;
}

Sha256Value Tables::tagOf(const Header& header, const Keys& keys) const {
  return keys.mac().of(
      {asBytes("header"), packed(role_.applicationId, header.expiry, header.nextRecordId), header.seal});
}

Sha256Value Tables::sealOf(const RowSum& sum, const Keys& keys) const {
  return keys.mac().of({asBytes("seal"), packed(role_.applicationId), sum});
}

void Tables::authenticate(const Header& header, const Keys& keys) const {
  if (!sameSecret(tagOf(header, keys), header.tag)) damaged("the header was changed");
}

void Tables::writeHeader(Header& header, const Keys& keys, const RowSum* sum) {
  keys.claim(header);
  if (sum) header.seal.assign(sealOf(*sum, keys));
  header.tag.assign(tagOf(header, keys));
  connection_.run("DELETE FROM " + table("header"));
  connection_.run("INSERT INTO " + table("header") + " VALUES (?, ?, ?, ?, ?, ?, ?, ?)", header.salt,
                  header.iterations, header.verifier, checksumOf(header), header.expiry, header.nextRecordId,
                  header.seal, header.tag);
}

bool Tables::hasRows() const { return connection_.query(kSelectRows + table("items")).next(); }

std::vector<JEXStoreItem> Tables::readAll(const Header& header, const Keys& keys, RowSum& sum) const {
  sum = {};
  HmacSha256::Session session(keys.mac());
  std::vector<JEXStoreItem> items;
  for (sql::Query rows = connection_.query(kSelectRows + table("items") + " ORDER BY id"); rows.next();) {
    // Two copies of a row would cancel out in the sum.
    if (!items.empty() && rows.number(ItemColumn::Id) <= items.back().recordId())
      damaged("the items are out of order");
    items.push_back(readItem(rows, keys, session, sum));
    if (std::ranges::count(role_.kinds, items.back().kind()) == 0) damaged("an item is in the wrong file");
  }
  if (!sameSecret(sealOf(sum, keys), header.seal)) damaged("items were added or removed");
  return items;
}

std::vector<JEXStoreItem> Tables::readByLabel(std::string_view label, const Keys& keys) const {
  RowSum unused{};
  HmacSha256::Session session(keys.mac());
  std::vector<JEXStoreItem> items;
  sql::Query rows =
      connection_.query(kSelectRows + table("items") + " WHERE label_hash = ?", labelHash(label));
  while (rows.next()) {
    JEXStoreItem item = readItem(rows, keys, session, unused);
    if (item.getLabelAsString() == label) items.push_back(std::move(item));
  }
  return items;
}

void Tables::insert(const JEXStoreItem& item, const Keys& keys, RowSum& sum) {
  const Row row = Row::of(item);
  HmacSha256::Session session(keys.mac());
  connection_.run("INSERT INTO " + table("items") + " VALUES (?, ?, ?, ?, ?, ?, ?, ?)", row.id, row.kind,
                  row.flags, labelHash(row.label), row.label, row.der, row.key,
                  row.authenticate(session, sum));
}

void Tables::erase(const JEXStoreItem& item, const Keys& keys, RowSum& sum) {
  HmacSha256::Session session(keys.mac());
  Row::of(item).authenticate(session, sum);
  connection_.run("DELETE FROM " + table("items") + " WHERE id = ?", item.recordId());
}

void Tables::eraseAll(RowSum& sum) {
  sum = {};
  connection_.run("DELETE FROM " + table("items"));
}

}  // namespace jex::kdb
