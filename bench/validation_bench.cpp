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
constexpr char kOneThreadByCpu[] = "JEXKM_ValidateCertChain, 1,000 chains, CPU";
constexpr char kAmongFew[] = "JEXKM_ValidateCertChain among 1,000 stored certificates";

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

/// How a round of threads is timed.
enum class Measure { WallClock, CpuOfEachThread };

/// Every thread validates 1,000 chains on a handle of its own. By CPU, a round takes the median of the
/// threads' CPU times. A thread's CPU time here swings from one to two times the least as the machine's other
/// work takes the cores beside it; the mean of four would count such a thread in nearly every round.
/// What the threads made each other wait for would slow them all, and so shows in the median.
SetUp inThreads(Measure measure) {
  return [measure](size_t count) {
    struct Held {
      explicit Held(size_t count) : databases(count) {}
      std::vector<JEXBuffer> chains = chainBuffers();
      std::vector<Database> databases;
    };
    const auto held = std::make_shared<const Held>(count);
    const MeasuredStep round = [held](size_t) {
      std::vector<std::future<Duration>> threads;
      for (const auto& database : held->databases) {
        threads.push_back(std::async(std::launch::async, [&] {
          const Duration start = threadCpuTime();
          for (size_t i = 0; i < 1000; ++i) validate(database, held->chains[i]);
          return threadCpuTime() - start;
        }));
      }
      std::vector<Duration> times;
      for (auto& thread : threads) times.push_back(thread.get());
      return median(std::move(times));
    };
    if (measure == Measure::CpuOfEachThread) return Turn::measuring(round);
    return Turn([round](size_t i) { round(i); });
  };
}

const Operation chain(kChain, {{kOpensslChain, 0.5}, {kBareVerifyTwice}}, [] {
  const Database database;
  const auto chains = chainBuffers();
  return medianTime([&](size_t i) { validate(database, chains[i % chains.size()]); });
});

// The rounds of the two take turns, so that a load that changes weighs on both alike. Four threads that
// shared nothing would each take the CPU time of one; what they wait on each other for shows by CPU. The
// wall clock also counts the cores that the machine's other work takes, and so is only a figure.
const Operation oneThread(kOneThread, [] { return medianTime(inThreads(Measure::WallClock)(1)); });
const Operation fourThreads("JEXKM_ValidateCertChain, 1,000 chains in each of 4 threads", {{kOneThread}}, [] {
  return medianTimeAtSizes(inThreads(Measure::WallClock), 4, kOneThread, 1);
});
const Operation oneThreadByCpu(kOneThreadByCpu,
                               [] { return medianTime(inThreads(Measure::CpuOfEachThread)(1)); });
/// Four threads beside one, by CPU, in rounds of a tenth of a second: enough of them that the swings of the
/// machine weigh on both alike.
Duration fourThreadsBesideOneByCpu() {
  constexpr size_t kRounds = 25;
  const SetUp setUp = inThreads(Measure::CpuOfEachThread);
  const Turn ours = setUp(4);
  const Turn theirs = setUp(1);
  for (const Turn* warmUp : {&ours, &theirs}) warmUp->measured(0);
  return medianTimeBesideOf(kRounds, ours, {{kOneThreadByCpu, theirs}});
}

const Operation fourThreadsByCpu("JEXKM_ValidateCertChain, 1,000 chains in each of 4 threads, CPU of each",
                                 {{kOneThreadByCpu, 1.15}}, fourThreadsBesideOneByCpu);

/// Validates the chains in turn on a database of the root and `count` other certificates.
Turn amongStored(size_t count) {
  const Database& database = storedDatabase(count);
  const auto chains = std::make_shared<const std::vector<JEXBuffer>>(chainBuffers());
  return Turn([&database, chains](size_t i) { validate(database, (*chains)[i % chains->size()]); });
}

// The set-up after a change is measured below; this is each validation after it.
const Operation amongFew(kAmongFew, [] { return medianTime(amongStored(1000)); });
const Operation amongMany("JEXKM_ValidateCertChain among 100,000 stored certificates", {{kAmongFew, 1.2}},
                          [] {
                            return medianTimeAtSizes(amongStored, corpus::kStoredCount, kAmongFew, 1000);
                          });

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
