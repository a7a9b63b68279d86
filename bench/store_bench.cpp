// Opening a large key database. It is read only as far as it is needed.
#include <utility>
#include "bench/corpus.h"
#include "bench/database.h"

#include "bench/frame.h"
#include "bench/large.h"
#include "bench/peers.h"

namespace jex::bench {
namespace {

/// Beside the derivation that the opening cannot do without, the rounds of the two taking turns.
Duration timeOfOpening(JEXKM_KeystoreType type, const PeerTurn& derivation) {
  const Database database(corpus::leaves(), type);
  JEXKM_DB_HANDLE handle = 0;
  const Turn opening([&](size_t) { expectOk(JEXKM_OpenKeyDb(database.file(), kPassword, &handle)); },
                     [&](size_t) { expectOk(JEXKM_CloseKeyDb(handle)); });
  return medianTimeBeside(opening, {derivation});
}

/// Of the first call after opening.
Duration timeOfFirstLookUp(const std::string& label, int code) {
  const Database database(corpus::leaves());
  JEXKM_DB_HANDLE handle = 0;
  const auto reopen = [&](size_t) {
    JEXKM_CloseKeyDb(handle);
    expectOk(JEXKM_OpenKeyDb(database.file(), kPassword, &handle));
  };
  reopen(0);
  bool trusted = false;
  const Duration time =
      medianTime([&](size_t) { expect(JEXKM_IsTrusted(handle, label.c_str(), &trusted) == code); }, reopen);
  JEXKM_CloseKeyDb(handle);
  return time;
}

/// Handles on database files, each opened afresh for each round.
class Handles {
 public:
  explicit Handles(std::vector<std::string> files) : files_(std::move(files)), handles_(files_.size()) {
    open();
  }
  Handles(const Handles&) = delete;
  Handles& operator=(const Handles&) = delete;
  ~Handles() { close(); }

  void open() {
    for (size_t i = 0; i < files_.size(); ++i)
      expectOk(JEXKM_OpenKeyDb(files_[i].c_str(), kPassword, &handles_[i]));
  }
  /// By a look-up that misses, which only the whole of a file can tell.
  void readWhole() const {
    bool trusted = false;
    for (const JEXKM_DB_HANDLE handle : handles_)
      expect(JEXKM_IsTrusted(handle, "absent", &trusted) == JEXKM_ERR_KEY_GET_BY_LABEL);
  }
  void close() {
    for (JEXKM_DB_HANDLE& handle : handles_) expectOk(JEXKM_CloseKeyDb(std::exchange(handle, 0)));
  }

 private:
  std::vector<std::string> files_;
  std::vector<JEXKM_DB_HANDLE> handles_;
};

/// Each round reads the files whole, after opening them.
Turn readingWhole(std::vector<std::string> files) {
  const auto handles = std::make_shared<Handles>(std::move(files));
  return Turn([handles](size_t) { handles->readWhole(); },
              [handles](size_t) {
                handles->close();
                handles->open();
              });
}

/// Each round closes the files, after reading them whole.
Turn closing(std::vector<std::string> files) {
  const auto handles = std::make_shared<Handles>(std::move(files));
  handles->readWhole();
  return Turn([handles](size_t) { handles->close(); },
              [handles](size_t) {
                handles->open();
                handles->readWhole();
              });
}

const std::string& tenThousandFile() {
  static const Database database(firstLeaves(10000 - 1));  // And the root.
  static const std::string file = database.file();
  return file;
}

constexpr char kReadHuge[] = "The first full read of 100,000 certificates";
constexpr char kReadTenLarge[] = "The first full read of 10,000 certificates, ten times";
const Operation readTenLarge(kReadTenLarge,
                             [] { return medianTime(readingWhole(std::vector(10, tenThousandFile()))); });
// The index of each kind of question grows with the database, and so must never be rebuilt as it grows.
const Operation readHuge(kReadHuge, {{kReadTenLarge, 1.2}}, [] {
  return medianTimeBeside(readingWhole({largeDatabaseFile()}),
                          {{kReadTenLarge, readingWhole(std::vector(10, tenThousandFile()))}});
});
const Operation closeHuge("JEXKM_CloseKeyDb of 100,000 certificates, read whole", {{kReadHuge, 0.25}}, [] {
  return medianTimeBeside(closing({largeDatabaseFile()}), {{kReadHuge, readingWhole({largeDatabaseFile()})}});
});

const Operation open("JEXKM_OpenKeyDb, 10,000 certificates", {{kBareKdf, 1.2}}, [] {
  return timeOfOpening(JEXKM_KEYSTORE_LYR, {kBareKdf, bareKdf()});
});
const Operation openStrong("JEXKM_OpenKeyDb, 10,000, strong", {{kBareStrongKdf, 1.2}}, [] {
  return timeOfOpening(JEXKM_KEYSTORE_LYR_STRONG, {kBareStrongKdf, bareStrongKdf()});
});

const Operation firstHit("The first look-up in 10,000",
                         [] { return timeOfFirstLookUp(corpus::leafName(5000), JEXKM_OK); });
const Operation firstMiss("The first miss, which checks all 10,000",
                          [] { return timeOfFirstLookUp("absent", JEXKM_ERR_KEY_GET_BY_LABEL); });

}  // namespace
}  // namespace jex::bench
