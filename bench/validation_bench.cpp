#include <future>
#include <memory>

#include "bench/corpus.h"
#include "bench/database.h"
#include "bench/frame.h"
#include "bench/peers.h"
#include "jexkm.h"

namespace jex::bench {
namespace {

constexpr char kChain[] = "JEXKM_ValidateCertChain";
constexpr char kOneThread[] = "JEXKM_ValidateCertChain, 1,000 chains";

void validate(const Database& database, const JEXBuffer& chain) {
  bool valid = false;
  const auto size = static_cast<uint32_t>(chain.size());
  expectOk(JEXKM_ValidateCertChain(database.handle(), chain.data(), size, &valid));
}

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
Turn inThreads(size_t count) {
  struct Held {
    explicit Held(size_t count) : databases(count) {}
    std::vector<JEXBuffer> chains = chainBuffers();
    std::vector<Database> databases;
  };
  const auto held = std::make_shared<const Held>(count);
  return Turn([held](size_t) {
    std::vector<std::future<void>> threads;
    for (const auto& database : held->databases) {
      threads.push_back(std::async(std::launch::async, [&] {
        for (size_t i = 0; i < 1000; ++i) validate(database, held->chains[i]);
      }));
    }
    for (auto& thread : threads) thread.get();
  });
}

const Operation chain(kChain, {{kOpensslChain, 0.5}, {kBareVerifyTwice}}, [] {
  const Database database;
  const auto chains = chainBuffers();
  return medianTime([&](size_t i) { validate(database, chains[i % chains.size()]); });
});

const Operation oneThread(kOneThread, [] { return medianTime(inThreads(1)); });
// Four times the work in at most 4/3 of the time is three times the rate. The rounds of the two taking turns,
// a load that changes weighs on both alike; one that leaves fewer than four cores free still counts against
// the four threads.
const Operation fourThreads("JEXKM_ValidateCertChain, 1,000 chains in each of 4 threads",
                            {{kOneThread, 4.0 / 3.0}},
                            [] { return medianTimeAtSizes(inThreads, 4, kOneThread, 1); });

const Operation stored("JEXKM_ValidateCert, the same CA again", [] {
  const Database database({&corpus::intermediate(), 1});
  const std::string label = corpus::leafName(0);
  return medianTime([&](size_t) {
    bool valid = false;
    expectOk(JEXKM_ValidateCert(database.handle(), label.c_str(), &valid));
  });
});

// Every change to the certificates makes the next validation pay this once.
const Operation setUp("JEXKM_CreateCertChainValidator, 10,000 certificates", [] {
  const Database database(corpus::leaves());
  return medianTime([&](size_t) {
    JEXKM_CERTVAL_HANDLE validator = nullptr;
    expectOk(JEXKM_CreateCertChainValidator(database.handle(), JEXKM_VALIDATE_PKIX, &validator));
  });
});

}  // namespace
}  // namespace jex::bench
