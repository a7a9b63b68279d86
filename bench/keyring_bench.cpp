// Converting key databases to key rings and back.
#include "bench/corpus.h"
#include "bench/database.h"
#include "bench/frame.h"
#include "jexlyr/crypto/utility.h"
#include "jexlyr/store/open.h"

namespace jex::bench {
namespace {

constexpr char kRingPassword[] = "key ring";

/// A database of `count` records, of which `keys` have a private key, and the key ring made from it.
class Source {
 public:
  Source(size_t count, size_t keys) : database_(firstLeaves(count - keys - 1)) {
    const auto store =
        JEXUtility::openDataStore(JEXPasswordEncryptor(asBytes(kPassword)), database_.file(), false);
    JEXDataStore::Transaction transaction(*store);
    for (size_t i = count - keys; i < count; ++i) {
      // No conversion asks whether a key is that of its certificate.
      const JEXKeyItem key(JEXKRYUtility::generateKeyPair_ECDSA(256).getPrivateKey(), {});
      const JEXCertItem certificate(CertRecord::fromDer(corpus::leaves()[i]), corpus::leafName(i));
      expect(store->insertItem(JEXKeyCertItem(key, certificate)));
    }
    transaction.commit();
    writeRing();
  }

  void writeRing() const { expectOk(JEXKM_Kdb2Kyr(database_.file(), kPassword, ring(), kRingPassword)); }
  const char* ring() const { return ring_.c_str(); }

 private:
  Database database_;
  std::string ring_ = scratchFile("converted.kyr");
};

Duration timeToRing(size_t count, size_t keys = 0) {
  const Source source(count, keys);
  return medianTime([&](size_t) { source.writeRing(); });
}

Duration timeFromRing(size_t count, size_t keys = 0) {
  const Source source(count, keys);
  const std::string file = scratchFile("converted.kdb");
  return medianTime(
      [&](size_t) { expectOk(JEXKM_Kyr2Kdb(source.ring(), kRingPassword, file.c_str(), kPassword)); },
      [&](size_t) { expectOk(JEXKM_RemoveKeyDb(file.c_str())); });
}

constexpr char kToRing[] = "JEXKM_Kdb2Kyr, 1,000 records";
const Operation toRing(kToRing, [] { return timeToRing(1000); });
const Operation toLargerRing("JEXKM_Kdb2Kyr, 2,000 records", {{kToRing, 2.5}},
                             [] { return timeToRing(2000); });
const Operation keysToRing("JEXKM_Kdb2Kyr, 100 keys", [] { return timeToRing(101, 100); });

constexpr char kFromRing[] = "JEXKM_Kyr2Kdb, 1,000 records";
const Operation fromRing(kFromRing, [] { return timeFromRing(1000); });
const Operation fromLargerRing("JEXKM_Kyr2Kdb, 2,000 records", {{kFromRing, 2.5}},
                               [] { return timeFromRing(2000); });
const Operation keysFromRing("JEXKM_Kyr2Kdb, 100 keys", [] { return timeFromRing(101, 100); });

}  // namespace
}  // namespace jex::bench
