#include <future>

#include "bench/corpus.h"
#include "bench/frame.h"
#include "bench/peers.h"
#include "jexkm.h"
#include "jexlyr/store/open.h"

namespace jex::bench {
namespace {

constexpr char kPassword[] = "password";
constexpr char kChain[] = "JEXKM_ValidateCertChain";
constexpr char kOneThread[] = "JEXKM_ValidateCertChain, 1,000 chains";

/// A key database that holds the root and then `more`, under the labels of the leaves, all of them trusted.
class Database {
 public:
  explicit Database(const std::string& name, std::span<const JEXBuffer> more = {}) {
    const std::string file = scratchFile(name + ".kdb");
    expectOk(JEXKM_Init());
    expectOk(JEXKM_CreateNewKeyDbEx(file.c_str(), kPassword, 0, JEXKM_KEYSTORE_LYR, 0, 0, &handle_));

    const auto store = JEXUtility::openDataStore(JEXPasswordEncryptor(asBytes(kPassword)), file, false);
    JEXDataStore::Transaction transaction(*store);
    const auto add = [&](ByteView der, const std::string& label) {
      JEXCertItem item(CertRecord::fromDer(der), label);
      item.setTrusted(true);
      expect(store->insertItem(item));
    };
    add(corpus::root(), "root");
    for (size_t i = 0; i < more.size(); ++i) add(more[i], corpus::leafName(i));
    transaction.commit();
  }
  Database(const Database&) = delete;
  ~Database() { JEXKM_CloseKeyDb(handle_); }

  void createValidator() const {
    JEXKM_CERTVAL_HANDLE validator = nullptr;
    expectOk(JEXKM_CreateCertChainValidator(handle_, JEXKM_VALIDATE_PKIX, &validator));
  }
  void validate(const JEXBuffer& chain) const {
    bool valid = false;
    expectOk(JEXKM_ValidateCertChain(handle_, chain.data(), static_cast<uint32_t>(chain.size()), &valid));
  }
  void validateStored(const char* label) const {
    bool valid = false;
    expectOk(JEXKM_ValidateCert(handle_, label, &valid));
  }

 private:
  JEXKM_DB_HANDLE handle_ = 0;
};

/// Each leaf, followed by the intermediate.
std::vector<JEXBuffer> chainBuffers() {
  std::vector<JEXBuffer> chains;
  for (const JEXBuffer& leaf : corpus::leaves()) {
    JEXBuffer& chain = chains.emplace_back();
    for (const JEXBuffer* certificate : {&leaf, &corpus::intermediate()}) {
      for (const int shift : {16, 8, 0}) chain.append(static_cast<uint8_t>(certificate->size() >> shift));
      chain.append(*certificate);
    }
  }
  return chains;
}

/// Every thread validates 1,000 chains on a handle of its own.
Duration inThreads(size_t count) {
  const auto chains = chainBuffers();
  std::vector<std::unique_ptr<Database>> databases;
  for (size_t i = 0; i < count; ++i) {
    databases.push_back(
        std::make_unique<Database>("thread-" + std::to_string(count) + "-" + std::to_string(i)));
  }
  return medianTime([&](size_t) {
    std::vector<std::future<void>> threads;
    for (const auto& database : databases) {
      threads.push_back(std::async(std::launch::async, [&] {
        for (size_t i = 0; i < 1000; ++i) database->validate(chains[i]);
      }));
    }
    for (auto& thread : threads) thread.get();
  });
}

const Operation chain(kChain, {{kOpensslChain, 0.5}, {kBareVerifyTwice}}, [] {
  const Database database("chain");
  const auto chains = chainBuffers();
  return medianTime([&](size_t i) { database.validate(chains[i % chains.size()]); });
});

const Operation oneThread(kOneThread, [] { return inThreads(1); });
const Operation fourThreads("JEXKM_ValidateCertChain, 1,000 chains in each of 4 threads", {{kOneThread}},
                            [] { return inThreads(4); });

const Operation stored("JEXKM_ValidateCert, the same CA again", [] {
  const Database database("stored", {&corpus::intermediate(), 1});
  const std::string label = corpus::leafName(0);
  return medianTime([&](size_t) { database.validateStored(label.c_str()); });
});

// Every change to the certificates makes the next validation pay this once.
const Operation setUp("JEXKM_CreateCertChainValidator, 10,000 certificates", [] {
  const Database database("large", corpus::leaves());
  return medianTime([&](size_t) { database.createValidator(); });
});

}  // namespace
}  // namespace jex::bench
