#pragma once

#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "jexlyr/store/item.h"

namespace jex {

class JEXPasswordEncryptor;

/// What a look-up goes by. It views its caller's bytes, which are whole DER encodings.
struct ItemQuery {
  enum class Index { All, Label, TbsCertificate, IssuerAndSerial, PublicKey, Crl, SameKey };

  static ItemQuery all() { return {Index::All}; }
  static ItemQuery byLabel(std::string_view label) { return {Index::Label, asBytes(label)}; }
  static ItemQuery byTbsCertificate(ByteView tbs) { return {Index::TbsCertificate, tbs}; }
  static ItemQuery byIssuerAndSerial(ByteView issuer, ByteView serial) {
    return {Index::IssuerAndSerial, issuer, serial};
  }
  static ItemQuery byPublicKey(ByteView subjectPublicKeyInfo) {
    return {Index::PublicKey, subjectPublicKeyInfo};
  }
  /// Those whose public key is this one, however either encodes it (JEXKRYUtility::isSamePublicKey()).
  static ItemQuery bySameKey(ByteView subjectPublicKeyInfo) { return {Index::SameKey, subjectPublicKeyInfo}; }
  static ItemQuery byCrl(ByteView crl) { return {Index::Crl, crl}; }

  bool matches(const JEXStoreItem& item) const;

  Index index;
  ByteView key = {};
  ByteView serial = {};
};

/// The certificates of some items of one kind, in their order, with the items' trust.
class CertificatePart : public Attachable {
 public:
  struct Entry {
    CertRef certificate;
    bool trusted;
  };

  explicit CertificatePart(std::vector<Entry> entries) : entries_(std::move(entries)) {}

  std::span<const Entry> entries() const { return entries_; }

 private:
  std::vector<Entry> entries_;
};

using CertificateParts = std::vector<std::shared_ptr<const CertificatePart>>;

/// An open store of items. Every store keeps this contract:
///
/// - A change that returned is on disk. One that threw, or was killed, left no trace.
/// - Handles and processes share a file safely: a reader sees what others committed, and a writer locks,
///   looks and then writes. A lock not had in a few seconds is DbError::Busy. A store whose password another
///   has changed answers DbError::InvalidPassword and writes nothing.
/// - Certificates, with or without a key, and requests share one space of labels (any UTF-8 text); CRLs and
///   bare keys each have their own. A taken label throws DbError::DuplicateLabel, or else the same
///   certificate or CRL twice DuplicateCertificate or DuplicateCrl.
/// - Items come in the order of their insertion, which an update keeps.
/// - Private keys are stored, and handed out, under the store's own password. A key that does not decrypt is
///   refused before anything is written.
/// - A store that wraps others answers every question here for them.
///
/// One thread at a time uses a store. Its duplicates may be used by other threads.
class JEXDataStore {
 public:
  /// A walk over the items of one kind as they were when it began.
  class Iterator {
   public:
    explicit Iterator(std::vector<JEXStoreItem> items) : items_(std::move(items)) {}
    virtual ~Iterator() = default;

    virtual const char* getInstanceName() const { return "JEXDataStore::Iterator"; }
    bool isKindOf(std::string_view name) const { return name == getInstanceName(); }
    /// Null at the end. The item lives as long as the iterator.
    const JEXStoreItem* next() { return position_ < items_.size() ? &items_[position_++] : nullptr; }

   private:
    std::vector<JEXStoreItem> items_;
    size_t position_ = 0;
  };

  virtual ~JEXDataStore() = default;

  virtual const char* getInstanceName() const = 0;
  virtual bool isKindOf(std::string_view name) const { return name == getInstanceName(); }
  virtual bool isReadOnly() const = 0;
  /// Made with its kind's stronger protection.
  virtual bool isStrong() const { return false; }
  /// Whether the store holds a key that gave no item because it does not parse, so that a copy of its items
  /// would pass the key over.
  virtual bool holdsUnreadableKey() const { return false; }
  /// Another way into the same database, without asking for the password again.
  virtual std::unique_ptr<JEXDataStore> duplicate() const = 0;

  /// Null until one is set.
  virtual const JEXKRYAlgorithmFactory* getAlgorithmFactory() const { return factory_.get(); }
  virtual void setAlgorithmFactory(std::shared_ptr<const JEXKRYAlgorithmFactory> factory) {
    factory_ = std::move(factory);
  }

  /// Every match, in order.
  virtual std::vector<JEXStoreItem> getItems(ItemKind kind, const ItemQuery& query) const = 0;
  /// The first match.
  virtual std::optional<JEXStoreItem> getItem(ItemKind kind, const ItemQuery& query) const;
  virtual std::unique_ptr<Iterator> getIterator(ItemKind kind) const;
  virtual const JEXStoreItem* getNextItem(ItemKind kind, Iterator& iterator) const;

  template <class Item>
  std::optional<Item> getItem(const ItemQuery& query) const {
    auto item = getItem(Item::kKind, query);
    return item ? std::optional<Item>(std::in_place, std::move(*item)) : std::nullopt;
  }

  /// The certificates of the items of a certificate kind, in order. A store that can, answers with the parts
  /// of its last answer where nothing in them changed, so that what a reader keeps of them stays good.
  virtual CertificateParts certificateParts(ItemKind kind) const;

  /// Calls `visit` with each item of the kind; it may change the store.
  template <class Visit>
  void forEachItem(ItemKind kind, Visit visit) const {
    const auto iterator = getIterator(kind);
    while (const JEXStoreItem* item = getNextItem(kind, *iterator)) visit(*item);
  }

  // The changes answer false when nothing was done: the store is read-only, or no longer holds the item.

  [[nodiscard]] virtual bool insertItem(const JEXStoreItem& item) = 0;
  /// Puts `changed`, of the same kind, in the place of `stored`, which came from this store. They may be one
  /// object.
  [[nodiscard]] virtual bool updateItem(const JEXStoreItem& stored, const JEXStoreItem& changed) = 0;
  [[nodiscard]] virtual bool deleteItem(const JEXStoreItem& stored) = 0;
  /// In one step, turns a stored request into a key+certificate item with the label and flags of
  /// `certificate`.
  [[nodiscard]] virtual bool receiveCertificate(const JEXStoreItem& request, const JEXCertItem& certificate);

  /// For a store that was opened without its password; the others need none.
  virtual void login(const JEXPasswordEncryptor& password);
  virtual void changePassword(const JEXPasswordEncryptor& oldPassword,
                              const JEXPasswordEncryptor& newPassword) = 0;

  /// Groups changes, so that they commit together or not at all, and keeps other writers out meanwhile. A
  /// change that throws inside it is undone alone. Transactions nest; only the outermost one writes. On a
  /// read-only store one does nothing.
  class [[nodiscard]] Transaction {
   public:
    explicit Transaction(JEXDataStore& store) : store_(&store) { store.beginTransaction(); }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    ~Transaction() {
      if (store_) store_->rollbackTransaction();
    }

    void commit() {
      store_->commitTransaction();
      store_ = nullptr;
    }

   private:
    JEXDataStore* store_;
  };

  // For Transaction, and for stores that wrap others. A commit that throws is followed by a rollback.
  virtual void beginTransaction() = 0;
  virtual void commitTransaction() = 0;
  virtual void rollbackTransaction() noexcept = 0;

 protected:
  /// For handing the factory on to a duplicate.
  const std::shared_ptr<const JEXKRYAlgorithmFactory>& sharedFactory() const { return factory_; }

 private:
  std::shared_ptr<const JEXKRYAlgorithmFactory> factory_;
};

namespace JEXUtility {

/// The item under the label in the first of the kinds that has one.
std::optional<JEXStoreItem> findItem(const JEXDataStore& store, std::string_view label,
                                     std::initializer_list<ItemKind> kinds = {
                                         ItemKind::KeyCert, ItemKind::Cert, ItemKind::Request, ItemKind::Key,
                                         ItemKind::Crl});

}  // namespace JEXUtility
}  // namespace jex
