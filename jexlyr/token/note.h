#pragma once

#include "jexlyr/store/item.h"
#include "jexlyr/token/session.h"

namespace jex::pkcs11 {

/// What PKCS#11 has no place for: an item's flags and position, and the whole of a request or CRL. It is a
/// private data object, so it takes the PIN to declare a certificate trusted. See docs/file-formats.md.
struct Note {
  /// `keyId` is that of the item's key, if it has one.
  static Note about(const JEXStoreItem& item, ByteView keyId, int64_t revision);
  /// The notes that we understand, by record id, and of one item the latest first.
  static std::vector<Note> readAll(const Session& session);

  Attributes toObject(const Session& session) const;

  Handle object = CK_INVALID_HANDLE;
  JEXString label;
  int64_t recordId = 0;
  /// Tokens need not let a value be changed, so an update writes a new note before it destroys the old one.
  int64_t revision = 0;
  ItemKind kind = ItemKind::Cert;
  bool trusted = false;
  bool isDefault = false;
  JEXBuffer keyId;
  /// The SHA-256 of a certificate, the DER of a request or CRL, or the SubjectPublicKeyInfo of a bare key.
  JEXBuffer content;
};

}  // namespace jex::pkcs11
