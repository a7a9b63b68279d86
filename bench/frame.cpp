/*
 * Keeps a map of named operations, measures each when its time is first asked for, and prints it
 * beside those of its peers. Operation objects at namespace scope enter themselves in operations()
 * and in Google Benchmark before main() runs the selected ones. The library then calls run(),
 * which gets the figures through timeOf(), and Table reads the same kept figures for its ratios. A
 * body may also set its peers' figures through medianBeside(), so the order of asking matters.
 * Failed checks throw, and run() turns that into a failed row.
 */
#include "bench/frame.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <map>
#include <stdexcept>

#include "jexkm.h"

namespace jex::bench {
namespace {

using Clock = std::chrono::steady_clock;

struct Entry {
  std::vector<Peer> peers;
  Operation::Body body;
  std::optional<Duration> time;
};

// A local static, since the operations of different files register in no fixed order and the map
// must exist by the first of them.
std::map<std::string, Entry>& operations() {
  static std::map<std::string, Entry> byName;
  return byName;
}

Entry& entryOf(const std::string& name) {
  const auto found = operations().find(name);
  if (found == operations().end()) throw std::runtime_error("no operation is named " + name);
  return found->second;
}

Duration timeOf(const std::string& name) {
  Entry& entry = entryOf(name);
  // The figure is kept, so a peer of several operations is not measured anew for each. `entry`
  // stays valid while the body runs, as map nodes do not move.
  if (!entry.time) entry.time = entry.body();
  return *entry.time;
}

/// Google Benchmark sees one iteration, whose time is our median: its own figure is a mean, which a single
/// slow sync distorts, and its search for an iteration count would repeat the set-up.
void run(benchmark::State& state, const std::string& name) {
  while (state.KeepRunning()) {
    try {
      // Ours comes first: its body may set the peers' times, and the loop below then finds them
      // without running the peers' own bodies.
      state.SetIterationTime(timeOf(name).count());
      for (const Peer& peer : operations().at(name).peers)
        state.counters[peer.name] = timeOf(peer.name).count();
    } catch (const std::exception& error) {
      state.SkipWithError(error.what());
    }
  }
}

Duration timeRound(size_t round, const Step& step, const Step& tidy) {
  const auto start = Clock::now();
  step(round);
  const Duration time = Clock::now() - start;
  if (tidy) tidy(round);
  return time;
}

Duration timeRound(size_t round, const Turn& turn) {
  // A turn from measuring() has an empty step, which would throw if called, so the time that
  // `measured` answers is used instead.
  if (!turn.measured) return timeRound(round, turn.step, turn.tidy);
  const Duration time = turn.measured(round);
  if (turn.tidy) turn.tidy(round);
  return time;
}

class ScratchFolder {
 public:
  // mkdtemp() replaces the X's in path_ itself, so path_ names the real folder from here on.
  ScratchFolder() { expect(mkdtemp(path_.data())); }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_ = BENCH_DATA_DIR "/scratch-XXXXXX";
};

/// Prints a Markdown table, each row as soon as it is measured.
class Table : public benchmark::BenchmarkReporter {
 public:
  bool failed() const { return failed_; }

  bool ReportContext(const Context&) override {
    // Rows are printed as they come, so the width is taken beforehand from all registered names,
    // the unselected too, as they may appear as peers.
    for (const auto& [name, entry] : operations()) nameWidth_ = std::max<int>(nameWidth_, name.size());
    printRow("operation", "time, us", "peer", "time, us", "ratio", "target");
    const std::string left(nameWidth_, '-'), right = "---------:";
    printRow(left, right, left, right, "------:", "------------");
    return true;
  }

  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& result : runs) {
      const std::string& name = result.run_name.function_name;
      if (result.error_occurred) {
        failed_ = true;
        printRow(name, "FAILED", result.error_message);
        continue;
      }
      const Duration time = timeOf(name);
      const auto& peers = operations().at(name).peers;
      if (peers.empty()) printRow(name, microseconds(time));
      for (const Peer& peer : peers) {
        // The ratio is compared before rounding: 1.5004 against a target of 1.5 prints as 1.500
        // and still says MISSED. A miss does not set failed_.
        const double ratio = time / timeOf(peer.name);
        const std::string target =
            peer.target ? fixed(*peer.target, 3) + (ratio <= *peer.target ? " met" : " MISSED") : "";
        printRow(name, microseconds(time), peer.name, microseconds(timeOf(peer.name)), fixed(ratio, 3),
                 target);
      }
    }
  }

 private:
  static std::string fixed(double number, int decimals) {
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, number);
    return text;
  }
  static std::string microseconds(Duration time) { return fixed(time / std::chrono::microseconds(1), 1); }

  void printRow(const std::string& name, const std::string& time, const std::string& peer = {},
                const std::string& peerTime = {}, const std::string& ratio = {},
                const std::string& target = {}) const {
    std::printf("| %-*s | %10s | %-*s | %10s | %7s | %-12s |\n", nameWidth_, name.c_str(), time.c_str(),
                nameWidth_, peer.c_str(), peerTime.c_str(), ratio.c_str(), target.c_str());
    std::fflush(stdout);
  }

  int nameWidth_ = 0;
  bool failed_ = false;
};

std::runtime_error failure(const std::string& what, SourceLocation where) {
  return std::runtime_error(what + " at " + where.file + ":" + std::to_string(where.line));
}

}  // namespace

Operation::Operation(std::string name, std::vector<Peer> peers, Body body) {
  // `name` is copied into the map, not moved, since the lines below still need it.
  if (!operations().emplace(name, Entry{std::move(peers), std::move(body), {}}).second) {
    throw std::logic_error("two operations are named " + name);
  }
  benchmark::RegisterBenchmark(name.c_str(), run, name)->Iterations(1)->UseManualTime();
}

constexpr size_t kFewestRounds = 5;
constexpr std::chrono::seconds kTimePerOperation(1);

Duration median(std::vector<Duration> times) {
  std::sort(times.begin(), times.end());
  // Five times give index 2 twice; six give 3 and 2. With no times at all, at() throws.
  return (times.at(times.size() / 2) + times.at((times.size() - 1) / 2)) / 2;
}

Duration medianTime(const Step& step, const Step& tidy) { return medianTime(Turn(step, tidy)); }

Duration medianTime(const Turn& turn) {
  timeRound(0, turn);
  std::vector<Duration> times;
  const auto end = Clock::now() + kTimePerOperation;
  // Tidying uses up the second too, though it is not in the times. A step of 0.4 s with no tidy
  // runs five rounds, about 2 s.
  while (times.size() < kFewestRounds || Clock::now() < end)
    times.push_back(timeRound(times.size() + 1, turn));
  return median(std::move(times));
}

Turn Turn::measuring(MeasuredStep measured, Step untimed) {
  Turn turn({}, std::move(untimed));
  turn.measured = std::move(measured);
  return turn;
}

Duration threadCpuTime() {
  timespec time{};
  expect(clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time) == 0);
  return std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec);
}

namespace {

/// Takes rounds of `turns` in turn, after a warm-up round of each if `rounds` is not given, until each has
/// `rounds`, or else at least the fewest and a second of each; sets the peers' figures and answers ours.
Duration medianBeside(std::optional<size_t> rounds, const Turn& ours, const std::vector<PeerTurn>& peers) {
  // Ours is at index 0, so peers[i] has its times in times[i + 1].
  std::vector<const Turn*> turns = {&ours};
  for (const auto& [name, turn] : peers) turns.push_back(&turn);
  if (!rounds) {
    for (const Turn* turn : turns) timeRound(0, *turn);
  }

  std::vector<std::vector<Duration>> times(turns.size());
  // The time is pooled: with two peers the rounds go on for three seconds, however unevenly the
  // steps share them.
  const auto end = Clock::now() + kTimePerOperation * turns.size();
  const auto more = [&] {
    // A round adds one time to each turn, so the count of the first stands for all.
    const size_t taken = times.front().size();
    return rounds ? taken < *rounds : taken < kFewestRounds || Clock::now() < end;
  };
  for (size_t round = rounds ? 0 : 1; more(); ++round) {
    for (size_t i = 0; i < turns.size(); ++i) times[i].push_back(timeRound(round, *turns[i]));
  }
  for (size_t i = 0; i < peers.size(); ++i) {
    // Replaces any figure that the peer had; from now on timeOf() answers this one.
    entryOf(peers[i].first).time = median(std::move(times[i + 1]));
  }
  return median(std::move(times.front()));
}

}  // namespace

Duration medianTimeBeside(const Turn& ours, const std::vector<PeerTurn>& peers) {
  return medianBeside(std::nullopt, ours, peers);
}

Duration medianTimeBesideOf(size_t rounds, const Turn& ours, const std::vector<PeerTurn>& peers) {
  return medianBeside(rounds, ours, peers);
}

Duration medianTimeAtSizes(const SetUp& setUp, size_t size, const std::string& peer, size_t peerSize) {
  const Turn theirs = setUp(peerSize);
  return medianTimeBeside(setUp(size), {{peer, theirs}});
}

Duration medianTimeOf(size_t rounds, const Step& step, const Step& tidy) {
  std::vector<Duration> times;
  for (size_t round = 0; round < rounds; ++round) times.push_back(timeRound(round, step, tidy));
  return median(std::move(times));
}

std::string scratchFile(const std::string& name) {
  // Made on the first call and removed when statics are destroyed. The same name gives the same
  // path, so files that exist together need different names.
  static const ScratchFolder folder;
  return folder.path() + "/" + name;
}

void expect(bool holds, SourceLocation where) {
  if (!holds) throw failure("check failed", where);
}

void expectOk(int code, SourceLocation where) {
  if (code != 0) throw failure("code " + std::to_string(code), where);
}

}  // namespace jex::bench

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Initialize() has taken out the flags it knows, so at most the filter should remain.
  if (argc > 2 || (argc == 2 && argv[1][0] == '-')) {
    std::fputs(
        "usage: bench [FILTER] [--benchmark_...]\nFILTER is a regular expression for part of a name.\n",
        stderr);
    return 2;
  }
  if (argc == 2) benchmark::SetBenchmarkFilter(argv[1]);
  if (JEXKM_Init() != JEXKM_OK) return 1;
  jex::bench::Table table;
  const size_t selected = benchmark::RunSpecifiedBenchmarks(&table);
  benchmark::Shutdown();
  // A filter that selects nothing fails the program as a failed row does; a missed target does
  // not.
  return selected == 0 || table.failed() ? 1 : 0;
}
