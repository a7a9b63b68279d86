// The image of a ".kdb" file or, so that changes get past the MACs, the content from which one is sealed:
//
//     nextRecordId INTEGER, expiry INTEGER,
//     SEQUENCE { id INTEGER, kind INTEGER, flags INTEGER, label UTF8String, der ANY, privateKeyInfo ANY } ...
//
// A bare key's row keeps no der, as the store writes none.
//
// It is read and changed. A sealed one must then open again, with the items that it showed last.

#include "fuzz/support/harness.h"
#include "fuzz/support/sealing.h"

using namespace jex;
using namespace jex::fuzz;

namespace {

JEXStoreItem rowOf(JEXASNCBuffer fields) {
  const int64_t id = fields.take_integer();
  const ItemKind kind = kItemKinds[static_cast<uint64_t>(fields.take_integer()) % std::size(kItemKinds)];
  const int64_t flags = fields.take_integer();
  const JEXString label(asText(fields.take().contents));
  JEXStoreItem::Parts parts;
  // A bare key has nothing but its key, as the store writes it.
  const ByteView der = fields.take().encoding;
  if (kind != ItemKind::Key) parts.encoding = std::make_shared<JEXBuffer>(signedIfBlank(der));
  if (!fields.at_end()) parts.key = StoredKey::underStorePassword(encryptedKey(fields.rest()));

  JEXStoreItem item(kind, label, std::move(parts));
  item.setRecordId(id);
  item.setTrusted(flags & 1);
  item.setDefault(flags & 2);
  return item;
}

std::optional<JEXBuffer> sealedImageOf(ByteView content) try {
  JEXASNCBuffer reader(content);
  const int64_t nextRecordId = reader.take_integer();
  const int64_t expiry = reader.take_integer();
  std::vector<JEXStoreItem> items;
  while (!reader.at_end()) items.push_back(rowOf(reader.enter()));
  return sealedKeyDatabase(items, nextRecordId, expiry);
} catch (const JEXASNException&) {
  return std::nullopt;
}

void use(const Database& db) {
  db.inspect("key");  // Before the list, a label is found without reading the other rows.
  db.inspectAll();
  const std::vector<std::string> labels = db.labels();
  accepted(JEXKM_ImportKeyDb(db.handle(), authority(), nullptr, nullptr));
  if (labels.empty()) return;
  accepted(JEXKM_SetDefaultKeyByLabel(db.handle(), labels.back().c_str()));
  accepted(JEXKM_SetKeyLabel(db.handle(), labels.back().c_str(), "renamed"));
  accepted(JEXKM_DeleteKey(db.handle(), labels.front().c_str()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const ByteView input(data, size);
  const std::optional<JEXBuffer> sealed = sealedImageOf(input);
  const Database db(sealed ? sealed->get() : input);
  if (!db.isOpen()) return 0;
  use(db);
  if (sealed) require(Database(db.image()).labels() == db.labels());
  return 0;
}
