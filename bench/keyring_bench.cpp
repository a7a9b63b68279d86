// Converting key databases to key rings and back.
#include <memory>

#include "bench/corpus.h"
#include "bench/database.h"
#include "bench/frame.h"
#include "bench/openssl_support.h"
#include "jexlyr/crypto/key.h"
#include "jexlyr/store/open.h"

namespace jex::bench {
namespace {

constexpr char kRingPassword[] = "key ring";

/// A fresh P-256 key with a self-signed certificate of its own: a ring pairs nothing else.
JEXKeyCertItem newKeyAndCertificate(const std::string& label) {
  // OpenSSL makes the key and signs with it; the item wants a JEXKRYKey, so the key later crosses
  // over as an encoded PKCS#8 structure.
  const Pkey key(allocated(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256")));
  const Certificate certificate(allocated(X509_new()));
  X509* x509 = certificate.get();
  // This points into the certificate, so adding the entry below names the subject directly. The
  // issuer is set from it only afterwards, as X509_set_issuer_name() copies the name as it stands
  // then.
  X509_NAME* name = X509_get_subject_name(x509);
  expect(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, asBytes(label).data(), -1, -1, 0) &&
         X509_set_issuer_name(x509, name) && X509_set_version(x509, X509_VERSION_3) &&
         ASN1_INTEGER_set(X509_get_serialNumber(x509), 1) && X509_set_pubkey(x509, key.get()) &&
         X509_gmtime_adj(X509_getm_notBefore(x509), 0) &&
         X509_gmtime_adj(X509_getm_notAfter(x509), 365 * kSecondsPerDay) &&
         X509_sign(x509, key.get(), EVP_sha256()) > 0);
  const Owned<PKCS8_PRIV_KEY_INFO, PKCS8_PRIV_KEY_INFO_free> keyInfo(allocated(EVP_PKEY2PKCS8(key.get())));
  const JEXKeyItem keyItem(JEXKRYKey::fromPrivateKeyInfo(encode(i2d_PKCS8_PRIV_KEY_INFO, keyInfo.get())), {});
  return JEXKeyCertItem(keyItem, JEXCertItem(CertRecord::fromDer(encode(i2d_X509, x509)), label));
}

/// A database of `count` records, of which `keys` have a private key, and the key ring made from it.
class Source {
 public:
  // One record is the root that the database already holds, hence the 1 taken off: 1,000 records
  // without keys are the root and 999 leaves, and 101 with 100 keys are the root, no leaves and
  // 100 keys. `count` must exceed `keys`, or the unsigned difference wraps.
  Source(size_t count, size_t keys) : database_(firstLeaves(count - keys - 1)) {
    const auto store =
        JEXUtility::openDataStore(JEXPasswordEncryptor(asBytes(kPassword)), database_.file(), false);
    JEXDataStore::Transaction transaction(*store);
    // The names go on past those of the leaves, whose last index is count - keys - 2, so that no
    // label comes twice.
    for (size_t i = count - keys; i < count; ++i)
      expect(store->insertItem(newKeyAndCertificate(corpus::leafName(i))));
    // The commit comes before the conversion, which opens the database by its file name and does
    // not go through `store`.
    transaction.commit();
    writeRing();
  }

  void writeRing() const { expectOk(JEXKM_Kdb2Kyr(database_.file(), kPassword, ring(), kRingPassword)); }
  const char* ring() const { return ring_.c_str(); }
  /// Where the ring is converted back to, apart from every other source's.
  const char* copy() const { return copy_.c_str(); }

 private:
  static std::string fileName(const std::string& suffix) {
    // Shared by both suffixes and all sources: the first source gets converted-1.kyr and
    // converted-2.kdb, the next one 3 and 4. Two sources alive at once, as when two sizes are
    // compared, thus never share a file.
    static unsigned made = 0;
    return scratchFile("converted-" + std::to_string(++made) + suffix);
  }

  Database database_;
  std::string ring_ = fileName(".kyr");
  std::string copy_ = fileName(".kdb");
};

Turn toRing(size_t count, size_t keys) {
  // The step holds the source by shared pointer, since the database must outlive this function for
  // as long as rounds are run.
  const auto source = std::make_shared<const Source>(count, keys);
  return Turn([source](size_t) { source->writeRing(); });
}

Turn fromRing(size_t count, size_t keys) {
  const auto source = std::make_shared<const Source>(count, keys);
  return Turn(
      [source](size_t) { expectOk(JEXKM_Kyr2Kdb(source->ring(), kRingPassword, source->copy(), kPassword)); },
      [source](size_t) { expectOk(JEXKM_RemoveKeyDb(source->copy())); });
}

/// Of records without keys.
Turn recordsToRing(size_t count) { return toRing(count, 0); }
Turn recordsFromRing(size_t count) { return fromRing(count, 0); }

constexpr char kToRing[] = "JEXKM_Kdb2Kyr, 1,000 records";
const Operation toSmallRing(kToRing, [] { return medianTime(recordsToRing(1000)); });
// Twice the records take twice the time if the cost is linear and four times if it is quadratic;
// 2.5 lies between the two.
const Operation toLargerRing("JEXKM_Kdb2Kyr, 2,000 records", {{kToRing, 2.5}},
                             [] { return medianTimeAtSizes(recordsToRing, 2000, kToRing, 1000); });
const Operation keysToRing("JEXKM_Kdb2Kyr, 100 keys", [] { return medianTime(toRing(101, 100)); });

constexpr char kFromRing[] = "JEXKM_Kyr2Kdb, 1,000 records";
const Operation fromSmallRing(kFromRing, [] { return medianTime(recordsFromRing(1000)); });
const Operation fromLargerRing("JEXKM_Kyr2Kdb, 2,000 records", {{kFromRing, 2.5}},
                               [] { return medianTimeAtSizes(recordsFromRing, 2000, kFromRing, 1000); });
const Operation keysFromRing("JEXKM_Kyr2Kdb, 100 keys", [] { return medianTime(fromRing(101, 100)); });

}  // namespace
}  // namespace jex::bench
