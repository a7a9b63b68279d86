// The items of a store. They are small values: copies share their immutable parts, and outlive the store. A
// change to an item reaches the store only through JEXDataStore::updateItem().
#pragma once

#include <memory>
#include <optional>

#include "base/buffer.h"
#include "base/text.h"
#include "jexlyr/store/cert_record.h"

namespace jex {

struct JEXASNCertificateList;
struct JEXASNCertificationRequest;
struct JEXASNCertificationRequestInfo;
struct JEXASNEncryptedPrivateKeyInfo;
struct JEXASNPrivateKeyInfo;
struct JEXASNx509Certificate;

enum class ItemKind : uint8_t { Crl, Cert, KeyCert, Request, Key };
inline constexpr ItemKind kItemKinds[] = {ItemKind::Crl, ItemKind::Cert, ItemKind::KeyCert, ItemKind::Request,
                                          ItemKind::Key};

/// An item's private key in the form that its owner keeps it. Immutable, and safe from any thread.
class StoredKey {
 public:
  virtual ~StoredKey() = default;

  /// A key in the clear, on its way into a store.
  static std::shared_ptr<const StoredKey> clear(const JEXKRYKey& key);
  /// An EncryptedPrivateKeyInfo on its way into a store, which decrypts it with its own password.
  static std::shared_ptr<const StoredKey> underStorePassword(ByteView encryptedKeyInfo);

  /// The key, ready for use. A store's key is decrypted for each call, and its clear form lasts only as long
  /// as the JEXKRYKey that is handed out.
  virtual JEXKRYKey privateKey() const = 0;
  /// The EncryptedPrivateKeyInfo, under the password of the store that holds it; empty when it has no such
  /// form.
  virtual ByteView encryptedKeyInfo() const = 0;
  /// True for a key made by underStorePassword(), whose privateKey() throws.
  virtual bool awaitsPassword() const { return false; }
};

using KeyRef = std::shared_ptr<const StoredKey>;

/// An item of any kind. Asking for a part that its kind lacks throws GeneralError::InvalidArgument.
class JEXStoreItem {
 public:
  /// What an item is made of; the parts that its kind lacks are null.
  struct Parts {
    CertRef certificate;
    std::shared_ptr<const JEXBuffer> encoding;  ///< A CRL or a certification request.
    KeyRef key;
  };

  JEXStoreItem(ItemKind kind, JEXString label, Parts parts)
      : kind_(kind), label_(std::move(label)), parts_(std::move(parts)) {}

  ItemKind kind() const { return kind_; }
  /// "JEXCertItem", "JEXKeyCertItem", "JEXKeyCertReqItem", "JEXKeyItem" or "JEXCrlItem".
  const char* getInstanceName() const;
  template <class Item>
  bool is() const {
    return kind_ == Item::kKind;
  }
  const Parts& parts() const { return parts_; }
  void setParts(Parts parts) { parts_ = std::move(parts); }
  /// The DER of its certificate, request or CRL; empty for a bare key.
  ByteView encoding() const;

  const JEXString& getLabelAsString() const { return label_; }
  void setLabel(JEXString label) { label_ = std::move(label); }
  bool isTrusted() const { return trusted_; }
  void setTrusted(bool trusted) { trusted_ = trusted; }
  bool isDefault() const { return default_; }
  void setDefault(bool isDefault) { default_ = isDefault; }

  /// By which its store knows it in an update or a deletion; 0 for an item that did not come from a store.
  int64_t recordId() const { return recordId_; }
  void setRecordId(int64_t id) { recordId_ = id; }

  // Certificate and key+certificate items.
  const CertRef& certificate() const;
  void getCertificate(JEXASNx509Certificate& out) const;
  void setCertificate(CertRef certificate) { parts_.certificate = std::move(certificate); }

  // Key+certificate, request and key items.
  JEXKRYKey getPrivateKey() const;
  void getKeyInfo(JEXASNPrivateKeyInfo& out) const;
  /// Throws a JEXException when the key has no encrypted form.
  void getEncKeyInfo(JEXASNEncryptedPrivateKeyInfo& out) const;

  // Certificate, key+certificate and request items.
  ByteView subjectPublicKeyInfo() const;
  JEXKRYKey getPublicKey() const;

  // Request items.
  void getCertificationRequest(JEXASNCertificationRequest& out) const;
  /// Signs this item's request anew under the algorithm that it names. A key that cannot sign leaves it as it
  /// is.
  void signCertificationRequest(const JEXKRYAlgorithmFactory* factory);

  // CRL items.
  void getCrl(JEXASNCertificateList& out) const;

 private:
  ItemKind kind_;
  bool trusted_ = false;
  bool default_ = false;
  int64_t recordId_ = 0;
  JEXString label_;
  Parts parts_;
};

/// An item whose kind is known. The kinds add no state, so nothing is lost by copying one as a JEXStoreItem.
template <ItemKind Kind>
class ItemOfKind : public JEXStoreItem {
 public:
  static constexpr ItemKind kKind = Kind;

  /// `item` is of this kind.
  explicit ItemOfKind(JEXStoreItem item) : JEXStoreItem(std::move(item)) {}

 protected:
  ItemOfKind(JEXString label, Parts parts) : JEXStoreItem(Kind, std::move(label), std::move(parts)) {}
};

struct JEXCrlItem : ItemOfKind<ItemKind::Crl> {
  using ItemOfKind::ItemOfKind;
  JEXCrlItem(const JEXASNCertificateList& crl, JEXString label);
};

struct JEXCertItem : ItemOfKind<ItemKind::Cert> {
  using ItemOfKind::ItemOfKind;
  JEXCertItem(const JEXASNx509Certificate& certificate, JEXString label);
  JEXCertItem(CertRef certificate, JEXString label);
};

struct JEXKeyItem : ItemOfKind<ItemKind::Key> {
  using ItemOfKind::ItemOfKind;
  JEXKeyItem(const JEXKRYKey& privateKey, JEXString label);
  /// A key that is encrypted under the password of the store that it is meant for.
  JEXKeyItem(const JEXASNEncryptedPrivateKeyInfo& encryptedKey, JEXString label);
};

struct JEXKeyCertItem : ItemOfKind<ItemKind::KeyCert> {
  using ItemOfKind::ItemOfKind;
  /// The key of `key`, with the certificate, label and flags of `certificate`.
  JEXKeyCertItem(const JEXStoreItem& key, const JEXStoreItem& certificate);
};

struct JEXKeyCertReqItem : ItemOfKind<ItemKind::Request> {
  using ItemOfKind::ItemOfKind;
  /// The key and the label of `key`, with the request.
  JEXKeyCertReqItem(const JEXKeyItem& key, const JEXASNCertificationRequest& request);

  /// As a subject key identifier, it marks a certificate that only stands in for a request.
  static constexpr std::string_view getCertificateRequestTag() { return "JEX Certificate Request"; }
};

// Whether a key is encrypted is the business of its StoredKey.
using JEXEncKeyItem = JEXKeyItem;
using JEXEncKeyCertItem = JEXKeyCertItem;
using JEXEncKeyCertReqItem = JEXKeyCertReqItem;

}  // namespace jex
