// The benchmark's frame. Each *_bench.cpp file defines its operations as objects at namespace scope:
//
//   const Operation extract("JEXKM_ExtractCertItem", {{kOpensslParse, 0.5}}, [] {
//     const auto& leaves = corpus::leaves();
//     return medianTime([&](size_t i) { expectOk(extractAndFree(leaves[i % leaves.size()])); });
//   });
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/location.h"

namespace jex::bench {

using Duration = std::chrono::duration<double>;

/// Another operation that does the same work: one of peers.h, or any of ours.
struct Peer {
  std::string name;
  /// The highest ratio of our time to the peer's that we aim for.
  std::optional<double> target = {};
};

/// A row of the table.
class Operation {
 public:
  /// Sets up, measures, and answers the time. It runs at most once, and only if the filter selects the
  /// operation or one that has it as a peer. What it throws fails the row and the program.
  using Body = std::function<Duration()>;

  Operation(std::string name, std::vector<Peer> peers, Body body);
  Operation(std::string name, Body body) : Operation(std::move(name), {}, std::move(body)) {}
};

/// Gets the number of the round, counted from 0.
using Step = std::function<void(size_t)>;

/// The median time of `step`: after one round to warm up, for a second and at least five rounds. `tidy`
/// follows each step and is not timed.
Duration medianTime(const Step& step, const Step& tidy = {});

/// The same over exactly `rounds` rounds with no warm-up, for a step that uses something up.
Duration medianTimeOf(size_t rounds, const Step& step, const Step& tidy = {});

/// A step that answers its own time: the CPU time of the threads that it ran, where the wall clock would
/// measure the machine's other work.
using MeasuredStep = std::function<Duration(size_t)>;

/// A step to be measured beside others, and what follows it untimed.
struct Turn {
  Turn(Step timed, Step untimed = {}) : step(std::move(timed)), tidy(std::move(untimed)) {}
  /// Its rounds take the times that `measured` answers.
  static Turn measuring(MeasuredStep measured, Step untimed = {});

  Step step;
  Step tidy;
  MeasuredStep measured = {};
};

/// Of an even count, the mean of the middle two.
Duration median(std::vector<Duration> times);

/// The CPU time that the calling thread has used.
Duration threadCpuTime();

/// medianTime() of a turn's step and tidy.
Duration medianTime(const Turn& turn);

/// A named peer's turn.
using PeerTurn = std::pair<std::string, Turn>;

/// Our median time, with the rounds of the named peers' steps taking turns with ours, so that a load that
/// changes during the run weighs on each alike. The peers' figures in this run are those of these rounds. For
/// a target too close to be met across the moments at which the operations would otherwise be measured.
Duration medianTimeBeside(const Turn& ours, const std::vector<PeerTurn>& peers);

/// The same over exactly `rounds` rounds of each with no warm-up, for steps of seconds.
Duration medianTimeBesideOf(size_t rounds, const Turn& ours, const std::vector<PeerTurn>& peers);

/// Makes the turn of one of our operations at a size; the turn owns what it set up.
using SetUp = std::function<Turn(size_t size)>;

/// Our operation at `size` beside itself at `peerSize`, which is the operation named `peer`.
Duration medianTimeAtSizes(const SetUp& setUp, size_t size, const std::string& peer, size_t peerSize);

/// A path in a folder of this run's own, on the disk of the build, which is removed at the end.
std::string scratchFile(const std::string& name);

/// These throw, so that a failure is never timed as if it were the work.
void expect(bool holds, SourceLocation where = SourceLocation::current());
void expectOk(int code, SourceLocation where = SourceLocation::current());

}  // namespace jex::bench
