// Between the bags of a PKCS#12 file and the items of a store.
#pragma once

#include <vector>

#include "jexlyr/store/item_table.h"
#include "jexlyr/store/pkcs12/container.h"

namespace jex::pkcs12 {

constexpr std::string_view kKeyLabel = "private key";

/// An item, and what else its bags held.
struct Entry {
  JEXStoreItem item;
  Attributes attributes = {};     ///< Of the bag of its certificate, placeholder or CRL, or of its bare key.
  Attributes keyAttributes = {};  ///< Of the bag of a key that belongs to a certificate or a request.
  std::vector<Attributes> copies = {};  ///< Of further bags with the same certificate or CRL.
  size_t turn = 0;                      ///< Orders the certificates as they were paired when they were read.
  bool keyWasClear = false;
  /// Of a bare key that the image's own key wrote, as it writes every key that a store of ours admits. Such a
  /// key was labelled by us, and may share the label of a certificate; another's is given a label of its own.
  bool keyWasOurs = false;
};

struct Contents {
  /// Pairs the bags, and gives every item a label that is unique in its space. `keyLabel` is for a bare key
  /// without a name.
  static Contents read(Container container, const JEXKRYAlgorithmFactory* factory,
                       std::string_view keyLabel = kKeyLabel);

  /// Makes the items all that the table holds, and takes their record ids from it.
  void loadInto(ItemTable& table);

  /// These contents with `items` in the place of their own. All that is shrouded moves into `vault`, in which
  /// the items' keys must be already; a secret that does not decrypt throws.
  Contents with(std::vector<JEXStoreItem> items, const VaultRef& vault) const;
  /// For contents made by with(): the bags from which read() gives the same items again.
  Container toContainer() const;

  std::vector<Entry> entries;  ///< Those of one kind are in the order of the file.
  Container rest;              ///< With the bags that belong to no item.
};

}  // namespace jex::pkcs12
