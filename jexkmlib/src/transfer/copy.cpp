#include "transfer/copy.h"

#include <unordered_map>

#include "items/label_lists.h"
#include "items/receive.h"
#include "jexlyr/crypto/external_key.h"
#include "jexlyr/crypto/utility.h"
#include "keydb/keystore_type.h"
#include "records/jexkmdat.h"
#include "registry/labels.h"
#include "runtime/frame.h"

namespace jex {
namespace {

bool isDuplicateCode(int code, ItemKind kind) {
  if (kind == ItemKind::Key) return code == JEXKM_ERR_DATABASE_DUPLICATE_KEY;
  return code >= JEXKM_ERR_DATABASE_DUPLICATE_KEY && code <= JEXKM_ERR_DATABASE_DUPLICATE_KEY_UNSIGNED_CRL;
}

bool isSameKey(const JEXKRYKey& stored, const JEXKRYKey& other) {
  const ExternalKey* onToken = stored.getExternalKey();
  return onToken ? JEXKRYUtility::checkKeyPair({onToken->publicKey(), other})
                 : stored.getKeyBlob() == other.getKeyBlob();
}

/// Of two items of one kind.
bool holdTheSame(const JEXStoreItem& a, const JEXStoreItem& b) {
  if (a.is<JEXKeyItem>()) return isSameKey(a.getPrivateKey(), b.getPrivateKey());
  if (a.is<JEXKeyCertReqItem>()) return *a.parts().encoding == *b.parts().encoding;
  if (a.is<JEXCrlItem>()) return sameBytes(a.encoding(), b.encoding());
  return sameBytes(a.certificate()->der(), b.certificate()->der());
}

class Copy {
 public:
  Copy(JEXDataStore& target, const JEXDataStore& source, const CopyOptions& options, bool withRequests)
      : target_(target),
        source_(source),
        options_(options),
        withRequests_(withRequests),
        newLabel_(options.newLabel) {}

  /// Throws what ends it.
  void run(const JEXKM_LabelList* labels) {
    for (; labels && labels->label; labels = labels->next) {
      const char* label = labels->label;
      traceDetail("", label);
      JEXStoreItem item = find(label);
      if ((item.is<JEXKeyCertItem>() || item.is<JEXKeyCertReqItem>()) && !holdsAKeyPair(item)) {
        traceDetail("checkKeyPair failed ", label);
        throw JEXKM_ERR_VALIDATION_KEY_PAIR;
      }
      if (!textOrEmpty(newLabel_).empty()) item.setLabel(itemLabel(std::exchange(newLabel_, nullptr)));
      if (item.is<JEXKeyItem>()) {
        auto own = labelOfItsOwn(item);
        if (!own) continue;
        item.setLabel(std::move(*own));
      }
      offer(item, label);
    }
  }

  /// True when an item was left out because the target holds a different one under its label.
  bool passedOver() const { return passedOver_; }

 private:
  /// A bare key or a CRL, or an item of a secondary database, may have the label of another item, which must
  /// not hide it. The label is then listed once for each, and every further mention stands for the next one.
  JEXStoreItem find(const char* label) {
    std::vector<JEXStoreItem> items;
    for (const ItemKind kind :
         {ItemKind::KeyCert, ItemKind::Cert, ItemKind::Request, ItemKind::Key, ItemKind::Crl}) {
      if (kind == ItemKind::Request && !options_.labels && !withRequests_) continue;
      for (JEXStoreItem& item : source_.getItems(kind, ItemQuery::byLabel(label))) {
        if (items.empty() || item.parts().key || kind == ItemKind::Crl) items.push_back(std::move(item));
      }
    }
    if (items.empty()) throw JEXKM_ERR_KEY_GET_BY_LABEL;
    return items[std::min(mentions_[label]++, items.size() - 1)];
  }

  /// Every look-up by label finds a certificate or a request before a bare key. So a bare key goes under the
  /// first of its label, "LABEL (2)", "LABEL (3)" and so on that no certificate or request of the target has;
  /// none when the one under its label holds the key already.
  std::optional<JEXString> labelOfItsOwn(const JEXStoreItem& key) const {
    const auto holderOf = [&](const JEXString& label) {
      return JEXUtility::findItem(target_, label, {ItemKind::KeyCert, ItemKind::Cert, ItemKind::Request});
    };
    const JEXString& wanted = key.getLabelAsString();
    const auto holder = holderOf(wanted);
    if (!holder) return wanted;
    if (holder->parts().key && JEXKRYUtility::checkKeyPair({holder->getPublicKey(), key.getPrivateKey()},
                                                           source_.getAlgorithmFactory()))
      return std::nullopt;
    for (size_t number = 2;; ++number) {
      JEXString label = wanted + " (" + std::to_string(number) + ")";
      if (!holderOf(label)) return label;
    }
  }

  bool holdsAKeyPair(const JEXStoreItem& item) const {
    return JEXKRYUtility::checkKeyPair({item.getPublicKey(), item.getPrivateKey()},
                                       source_.getAlgorithmFactory());
  }

  void offer(const JEXStoreItem& item, const char* sourceLabel) {
    if (item.is<JEXCertItem>() && completesARequest(item)) return;
    try {
      if (!target_.insertItem(item)) throw JEXException(causeOfRefusal(item));
    } catch (JEXException& refusal) {
      if (settle(item, KMLYR_GetErrorCode(refusal), sourceLabel)) return;
      if (refusal.getMessage().empty()) refusal.setMessage(sourceLabel);
      throw;
    }
  }

  bool completesARequest(const JEXStoreItem& item) {
    try {
      return KMLYR_ReceiveCert(target_, item.certificate(), false, /*keepDistrust=*/true);
    } catch (const JEXException& failure) {
      KMLYR_DumpException(failure);
      return false;
    }
  }

  ErrorNumber causeOfRefusal(const JEXStoreItem& item) const {
    constexpr ErrorNumber kNoKnownCause(5);
    if (storedUnderLabelOf(item)) return DbError::DuplicateLabel;
    if (item.parts().certificate && storedWithCertificateOf(item)) return DbError::DuplicateCertificate;
    if (item.is<JEXCrlItem>() && storedCrlOf(item)) return DbError::DuplicateCrl;
    return item.is<JEXCertItem>() || item.is<JEXCrlItem>() ? kNoKnownCause : CryptoError::InvalidKey;
  }

  /// Deals with a refusal; false when it must end the copy.
  bool settle(const JEXStoreItem& item, int code, const char* sourceLabel) {
    if (code == JEXKM_ERR_DATABASE_DUPLICATE_KEY_LABEL) return settleTakenLabel(item);
    if (!isDuplicateCode(code, item.kind())) return false;

    // CRLs have no label space to share, so one held under another label is the same.
    if (item.is<JEXCrlItem>()) return code == JEXKM_ERR_DATABASE_DUPLICATE_KEY_UNSIGNED_CRL;
    if (item.is<JEXCertItem>()) {
      const auto stored = storedWithCertificateOf(item);
      if ((stored || options_.replaceDuplicates) && !options_.checkLabel) return replace(stored, item);
    } else if (options_.replaceDuplicates) {
      const bool replaced = replace(storedUnderLabelOf(item), item);
      if (!replaced) traceDetail("update failed ", sourceLabel);
      return replaced;
    }
    return options_.ignoreDuplicates;
  }

  bool settleTakenLabel(const JEXStoreItem& item) {
    const auto stored = storedUnderLabelOf(item);
    if (!stored) return false;
    if (holdTheSame(*stored, item)) return true;
    passedOver_ = true;
    return !item.is<JEXCertItem>();
  }

  /// The offered item takes the place of the stored one, but never turns its trust on.
  bool replace(const std::optional<JEXStoreItem>& stored, const JEXStoreItem& item) {
    if (!stored) return false;
    JEXStoreItem offered = item;
    offered.setTrusted(item.isTrusted() && stored->isTrusted());
    return target_.updateItem(*stored, offered);
  }

  std::optional<JEXStoreItem> storedUnderLabelOf(const JEXStoreItem& item) const {
    return target_.getItem(item.kind(), ItemQuery::byLabel(item.getLabelAsString()));
  }

  std::optional<JEXStoreItem> storedWithCertificateOf(const JEXStoreItem& item) const {
    return target_.getItem(item.kind(), ItemQuery::byTbsCertificate(item.certificate()->tbsCertificate()));
  }

  std::optional<JEXStoreItem> storedCrlOf(const JEXStoreItem& item) const {
    return target_.getItem(ItemKind::Crl, ItemQuery::byCrl(item.encoding()));
  }

  JEXDataStore& target_;
  const JEXDataStore& source_;
  const CopyOptions& options_;
  const bool withRequests_;
  const char* newLabel_;
  std::unordered_map<std::string_view, size_t> mentions_;
  bool passedOver_ = false;
};

/// What a copy without a list of labels takes.
RecordPtr<JEXKM_LabelList> labelsOf(const JEXDataStore& source, bool withRequests) {
  JEXKM_LabelList* labels = nullptr;
  throwIfFailed(KMLYR_GetLabelListDataStore(source, &labels));
  RecordPtr<JEXKM_LabelList> all(labels);
  if (withRequests) {
    JEXKM_LabelList** tail = &labels;
    while (*tail) tail = &(*tail)->next;
    throwIfFailed(KMLYR_GetReqLabelListDataStore(source, tail));
    if (!all) all.reset(labels);
  }
  return all;
}

}  // namespace

int KMLYR_ImportKeysDS(JEXDataStore& target, const JEXDataStore& source, const CopyOptions& options) {
  const JEXTraceScope scope("KMLYR_ImportKeysDS()");
  // A pending request is in a PKCS#12 file only when it was exported by name, to be taken along.
  const bool withRequests = isPkcs12Store(source);
  const RecordPtr<JEXKM_LabelList> all = options.labels ? nullptr : labelsOf(source, withRequests);

  // A copy that fails leaves its target as it was.
  JEXDataStore::Transaction transaction(target);
  Copy copy(target, source, options, withRequests);
  copy.run(options.labels ? options.labels : all.get());
  transaction.commit();
  return copy.passedOver() ? JEXKM_ERR_DATABASE_DUPLICATE_KEY_LABEL : JEXKM_OK;
}

}  // namespace jex
