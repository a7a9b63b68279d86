// Storing, finding, listing, exporting and importing certificates.
#include <filesystem>
#include <memory>

#include "asn1/pkcs10.h"
#include "bench/corpus.h"
#include "bench/database.h"
#include "bench/frame.h"
#include "bench/large.h"
#include "bench/openssl_support.h"
#include "bench/peers.h"
#include "jexlyr/crypto/password.h"
#include "jexlyr/crypto/utility.h"
#include "jexlyr/store/open.h"

namespace jex::bench {
namespace {

void storeCertificate(JEXKM_DB_HANDLE handle, const JEXBuffer& der, const std::string& label) {
  expectOk(JEXKM_StoreCACert(handle, der.data(), der.size(), label.c_str()));
}

/// Each round stores the next leaf from `firstLeaf` on, which validates, in a database that holds the root
/// and is given the intermediate first.
template <class Held>
Turn storing(std::shared_ptr<const Held> database, size_t firstLeaf) {
  storeCertificate(database->handle(), corpus::intermediate(), "intermediate");
  return Turn([database, firstLeaf](size_t i) {
    storeCertificate(database->handle(), corpus::leaves().at(firstLeaf + i), corpus::leafName(firstLeaf + i));
  });
}

/// Among `count` leaves, of which the last hundred are stored.
Turn storingAmong(size_t count) {
  return storing(std::make_shared<const Database>(firstLeaves(count - kHeldBack)), count - kHeldBack);
}

Duration timeOfStoring(size_t count) { return medianTimeOf(kHeldBack, storingAmong(count).step); }

Turn finding(size_t count) {
  constexpr size_t kStride = 7919;
  const auto database = std::make_shared<const Database>(firstLeaves(count));
  return Turn([database, count](size_t i) {
    JEXKM_KeyItem* item = nullptr;
    expectOk(
        JEXKM_GetKeyItemByLabel(database->handle(), corpus::leafName(i * kStride % count).c_str(), &item));
    JEXKM_FreeKeyItem(item);
  });
}

Duration timeOfExporting(size_t count) {
  const Database source(firstLeaves(count));
  const std::string file = scratchFile("exported.p12");
  return medianTime(
      [&](size_t) {
        expectOk(JEXKM_ExportKeys(source.handle(), JEXKM_EXPORT_PKCS12, file.c_str(), kPassword, nullptr));
      },
      [&](size_t) { std::filesystem::remove(file); });
}

/// Of a file of the first `count` leaves.
Turn importing(size_t count) {
  static unsigned made = 0;
  const std::string file = scratchFile("imported-" + std::to_string(++made) + ".p12");
  expectOk(JEXKM_ExportKeys(Database(firstLeaves(count)).handle(), JEXKM_EXPORT_PKCS12, file.c_str(),
                            kPassword, nullptr));
  return importingFile(file);
}

constexpr char kStore[] = "JEXKM_StoreCACert, 1,000 certificates";
const Operation store(kStore, {{kBareSync}}, [] { return timeOfStoring(1000); });
const Operation storeLarge("JEXKM_StoreCACert, 10,000 certificates", {{kBareSync}},
                           [] { return timeOfStoring(10000); });
// Each insert drops the validation set-up, which the next one's validation makes anew.
const Operation storeHuge("JEXKM_StoreCACert, 100,000 certificates", {{kStore, 1.5}}, [] {
  const Turn few = storingAmong(1000);
  return medianTimeBesideOf(
      kHeldBack, storing(std::make_shared<const CopiedDatabase>(largeDatabaseFile()), kFirstHeldBack),
      {{kStore, few}});
});

constexpr char kFind[] = "JEXKM_GetKeyItemByLabel, 1,000 certificates";
const Operation find(kFind, {{kOpensslParse}}, [] { return medianTime(finding(1000)); });
const Operation findLarge("JEXKM_GetKeyItemByLabel, 10,000 certificates", {{kFind, 1.5}},
                          [] { return medianTimeAtSizes(finding, 10000, kFind, 1000); });

const Operation list("JEXKM_GetKeyDbLabelList, 1,000 certificates", [] {
  const Database database(firstLeaves(1000));
  return medianTime([&](size_t) {
    JEXKM_LabelList* labels = nullptr;
    expectOk(JEXKM_GetKeyDbLabelList(database.handle(), &labels));
    JEXKM_FreeLabelList(labels);
  });
});

const Operation exportAll("JEXKM_ExportKeys, 1,000 certificates", [] { return timeOfExporting(1000); });

constexpr char kImport[] = "JEXKM_ImportKeysFromPFXFile, 1,000 certificates";
const Operation importAll(kImport, [] { return medianTime(importing(1000)); });
const Operation importMore("JEXKM_ImportKeysFromPFXFile, 4,000 certificates", {{kImport, 5}},
                           [] { return medianTimeAtSizes(importing, 4000, kImport, 1000); });

// Renewing and receiving among many keys. The certificates of the keys are the corpus's leaves; a key's own
// certificate or request is found by its public key, so the private keys never come into it and the keys
// share one. Whatever signs a renewal or request here is no one's: neither is validated.

/// Like `leaf` but for `key`, and valid from a day later until a day after it.
JEXBuffer reissued(const JEXBuffer& leaf, EVP_PKEY* key, EVP_PKEY* signer) {
  const Certificate original(decode(d2i_X509, leaf));
  const Certificate renewal(allocated(X509_new()));
  X509* certificate = renewal.get();
  expect(X509_set_version(certificate, X509_VERSION_3) &&
         X509_set_subject_name(certificate, X509_get_subject_name(original.get())) &&
         X509_set_issuer_name(certificate, X509_get_issuer_name(original.get())) &&
         X509_set_pubkey(certificate, key ? key : X509_get0_pubkey(original.get())) &&
         ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1) &&
         X509_gmtime_adj(X509_getm_notBefore(certificate), 0) &&
         X509_gmtime_adj(X509_getm_notAfter(certificate), 3650 * kSecondsPerDay) &&
         X509_sign(certificate, signer, EVP_sha256()) > 0);
  return encode(i2d_X509, certificate);
}

JEXBuffer renewalOf(const JEXBuffer& leaf, EVP_PKEY* signer) { return reissued(leaf, nullptr, signer); }

/// A request for the key of `leaf`.
JEXASNCertificationRequest requestOf(const JEXBuffer& leaf, EVP_PKEY* signer) {
  const Certificate original(decode(d2i_X509, leaf));
  const Request request(allocated(X509_REQ_new()));
  expect(X509_REQ_set_subject_name(request.get(), X509_get_subject_name(original.get())) &&
         X509_REQ_set_pubkey(request.get(), X509_get0_pubkey(original.get())) &&
         X509_REQ_sign(request.get(), signer, EVP_sha256()) > 0);
  return jex::decode<JEXASNCertificationRequest>(encode(i2d_X509_REQ, request.get()));
}

/// The first `count` leaves as keys, or as requests, under their names.
class KeyedDatabase {
 public:
  enum class Kind { Keys, Requests };

  KeyedDatabase(size_t count, Kind kind) {
    const Pkey signer = newEcKey();
    const JEXKeyItem key(JEXKRYUtility::generateKeyPair_ECDSA(256).getPrivateKey(), "");
    const auto target =
        JEXUtility::openDataStore(JEXPasswordEncryptor(asBytes(kPassword)), database_.file(), false);
    JEXDataStore::Transaction transaction(*target);
    for (size_t i = 0; i < count; ++i) {
      const JEXBuffer& leaf = certificateAt(i);
      const JEXKeyItem named(relabelled(key, labelAt(i)));
      expect(
          kind == Kind::Keys
              ? target->insertItem(JEXKeyCertItem(named, JEXCertItem(CertRecord::fromDer(leaf), labelAt(i))))
              : target->insertItem(JEXKeyCertReqItem(named, requestOf(leaf, signer.get()))));
    }
    transaction.commit();
  }

  JEXKM_DB_HANDLE handle() const { return database_.handle(); }

 private:
  static JEXStoreItem relabelled(JEXStoreItem item, const std::string& label) {
    item.setLabel(label);
    return item;
  }

  Database database_;
};

/// Of the leaves that the look-ups go to, far apart, and each leaf's renewal.
struct Renewals {
  static constexpr size_t kCount = 100;

  explicit Renewals(size_t among) {
    const Pkey signer = newEcKey();
    for (size_t i = 0; i < kCount; ++i) {
      const JEXBuffer& leaf = certificateAt(i * kStride % among);
      pairs.emplace_back(leaf, renewalOf(leaf, signer.get()));
    }
  }

  static constexpr size_t kStride = 7919;
  std::vector<std::pair<JEXBuffer, JEXBuffer>> pairs;  ///< The leaf and its renewal.
};

Turn checkingRenewals(size_t count) {
  struct Held {
    explicit Held(size_t count) : database(count, KeyedDatabase::Kind::Keys), renewals(count) {}
    KeyedDatabase database;
    Renewals renewals;
  };
  const auto held = std::make_shared<const Held>(count);
  return Turn([held](size_t i) {
    const JEXBuffer& renewal = held->renewals.pairs[i % Renewals::kCount].second;
    bool isRenewal = false;
    expectOk(JEXKM_CheckCertAsRenewal(held->database.handle(), renewal.data(), renewal.size(), &isRenewal));
    expect(isRenewal);
  });
}

/// Round `i` renews a key, and a later one puts its own certificate back.
void renewOrRestore(const KeyedDatabase& database, const Renewals& renewals, size_t i) {
  const auto& [leaf, renewal] = renewals.pairs[i % Renewals::kCount];
  const JEXBuffer& next = i / Renewals::kCount % 2 == 0 ? renewal : leaf;
  expectOk(JEXKM_RenewCert(database.handle(), next.data(), next.size()));
}

Duration timeOfRenewing(size_t count) {
  const KeyedDatabase database(count, KeyedDatabase::Kind::Keys);
  const Renewals renewals(count);
  return medianTime([&](size_t i) { renewOrRestore(database, renewals, i); });
}

/// Each round renews and then validates a chain, which makes the validation set-up anew.
Turn renewingAndValidating(size_t count) {
  struct Held {
    explicit Held(size_t count) : database(count, KeyedDatabase::Kind::Keys), renewals(count) {}
    KeyedDatabase database;
    Renewals renewals;
    JEXBuffer chain = chainOfLeaf(0);
  };
  const auto held = std::make_shared<const Held>(count);
  return Turn([held](size_t i) {
    renewOrRestore(held->database, held->renewals, i);
    bool valid = false;
    const auto size = static_cast<uint32_t>(held->chain.size());
    expectOk(JEXKM_ValidateCertChain(held->database.handle(), held->chain.data(), size, &valid));
  });
}

Duration timeOfRenewingAStranger(size_t count) {
  const KeyedDatabase database(count, KeyedDatabase::Kind::Keys);
  const Pkey key = newEcKey();
  const JEXBuffer stranger = reissued(corpus::leaves()[0], key.get(), key.get());
  return medianTime([&](size_t) {
    expect(JEXKM_RenewCert(database.handle(), stranger.data(), stranger.size()) ==
           JEXKM_ERR_KEY_GET_BY_LABEL);
  });
}

/// Each round takes in the certificate of another request.
Duration timeOfReceiving(size_t count) {
  const KeyedDatabase database(count, KeyedDatabase::Kind::Requests);
  const Renewals renewals(count);
  const auto receive = [&](const JEXBuffer& leaf) {
    expectOk(JEXKM_ReceiveCert(database.handle(), leaf.data(), leaf.size(), 0));
  };
  receive(corpus::leaves()[count - 1]);  // No round takes it. The database is read on first use.
  return medianTimeOf(Renewals::kCount, [&](size_t i) { receive(renewals.pairs[i].first); });
}

constexpr char kCheck[] = "JEXKM_CheckCertAsRenewal, 1,000 keys";
const Operation check(kCheck, {{kOpensslParse}}, [] { return medianTime(checkingRenewals(1000)); });
const Operation checkLarge("JEXKM_CheckCertAsRenewal, 10,000 keys", {{kCheck, 1.5}},
                           [] { return medianTimeAtSizes(checkingRenewals, 10000, kCheck, 1000); });

// Both changes drop the validation set-up, and the validation that comes with the next one makes it anew:
// from the part of the certificates that changed, so that it need not grow with the database.
constexpr char kRenew[] = "JEXKM_RenewCert, 1,000 keys";
const Operation renew(kRenew, {{kBareSync}}, [] { return timeOfRenewing(1000); });
const Operation renewLarge("JEXKM_RenewCert, 10,000 keys", {{kRenew}}, [] { return timeOfRenewing(10000); });
constexpr char kRenewAndValidate[] = "JEXKM_RenewCert and a validation, 1,000 keys";
const Operation renewAndValidate(kRenewAndValidate, {{kRenew}},
                                 [] { return medianTime(renewingAndValidating(1000)); });
const Operation renewAndValidateHuge("JEXKM_RenewCert and a validation, 100,000 keys",
                                     {{kRenewAndValidate, 3}}, [] {
                                       return medianTimeAtSizes(renewingAndValidating, kLargeCount,
                                                                kRenewAndValidate, 1000);
                                     });
const Operation renewStranger("JEXKM_RenewCert of a key not held, 10,000 keys", {{kCheck}},
                              [] { return timeOfRenewingAStranger(10000); });

constexpr char kReceive[] = "JEXKM_ReceiveCert, 1,000 requests";
const Operation receiveOne(kReceive, {{kBareSync}}, [] { return timeOfReceiving(1000); });
const Operation receiveLarge("JEXKM_ReceiveCert, 10,000 requests", {{kReceive}},
                             [] { return timeOfReceiving(10000); });

}  // namespace
}  // namespace jex::bench
