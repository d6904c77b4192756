// Times each phase of a whole merge on one scene, running the merge as the tool does and timing
// its steps as they are reported, with the console lines sent to /dev/null. Prints one line per
// phase: its name, then the median, the shortest and the longest time in seconds, and the median
// of the minor page faults the process took in it (a count the machine's load does not change).
//
//   quorvix_phases SCENE.x ATLAS.json [RUNS [THREADS]]   (THREADS: default every core)
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "pipeline/pipeline.h"
#include "xwrite/xwrite.h"

namespace {

using Clock = std::chrono::steady_clock;

struct PhaseTimes {
  double read = 0, coverage = 0, gather = 0, remap = 0, collapse = 0, write = 0;
  double readFaults = 0, coverageFaults = 0, gatherFaults = 0, remapFaults = 0,
         collapseFaults = 0, writeFaults = 0;
};

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The minor page faults of the whole process so far, every thread's.
double minorFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_minflt);
}

// Adds each step's time to the phase it belongs to; the atlas intake is not timed.
struct PhaseClock : MergeObserver {
  PhaseTimes& times;
  Clock::time_point started;
  double faultsAtStart = 0;
  explicit PhaseClock(PhaseTimes& filled) : times(filled) {}

  // The phase's time and its faults.
  std::pair<double*, double*> phaseOf(MergeStep step) {
    switch (step) {
      case MergeStep::readFile:
        return {&times.read, &times.readFaults};
      case MergeStep::coverage:
      case MergeStep::placement:
      case MergeStep::placementPositions:
        return {&times.coverage, &times.coverageFaults};
      case MergeStep::vertexUsage:
        return {&times.gather, &times.gatherFaults};
      case MergeStep::remap:
        return {&times.remap, &times.remapFaults};
      case MergeStep::collapse:
        return {&times.collapse, &times.collapseFaults};
      default:
        return {nullptr, nullptr};
    }
  }
  void stepStarted(MergeStep) override {
    faultsAtStart = minorFaults();
    started = Clock::now();
  }
  void stepEnded(MergeStep step) override {
    auto [seconds, faults] = phaseOf(step);
    if (!seconds) return;
    *seconds += secondsSince(started);
    *faults += minorFaults() - faultsAtStart;
  }
};

bool runOnce(const std::string& scene, const std::string& atlas, size_t threads,
             PhaseTimes& times) {
  RunState run;
  run.options.threads = threads;
  run.inputPaths = {scene};
  run.atlasGiven = true;
  run.givenAtlasPath = atlas;
  PhaseClock clock(times);
  if (runMerge(run, standardInput(), &clock) != MergeResult::completed) return false;
  const double faultsBefore = minorFaults();
  auto start = Clock::now();
  WriteOptions options;
  options.pool = run.pool.get();
  bool written = writeXFile(run.model, scene + "_phases.x", options);
  times.write = secondsSince(start);
  times.writeFaults = minorFaults() - faultsBefore;
  std::remove((scene + "_phases.x").c_str());
  return written;
}

struct Spread {
  double median = 0, shortest = 0, longest = 0;
};

Spread spreadOf(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return Spread{values[values.size() / 2], values.front(), values.back()};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s SCENE.x ATLAS.json [RUNS [THREADS]]\n", argv[0]);
    return 2;
  }
  int runs = argc > 3 ? std::atoi(argv[3]) : 3;
  if (runs < 1) runs = 1;
  int threads = argc > 4 ? std::atoi(argv[4]) : 0;
  const size_t threadCount = threads > 0 ? static_cast<size_t>(threads) : machineThreadCount();
  std::vector<PhaseTimes> all;
  FILE* console = std::freopen("/dev/null", "w", stdout);
  (void)console;
  for (int i = 0; i < runs; ++i) {
    PhaseTimes times;
    if (!runOnce(argv[1], argv[2], threadCount, times)) {
      std::fprintf(stderr, "the merge failed\n");
      return 1;
    }
    all.push_back(times);
  }
  const struct {
    const char* name;
    double PhaseTimes::*field;
    double PhaseTimes::*faults;
  } phases[] = {{"read", &PhaseTimes::read, &PhaseTimes::readFaults},
                {"coverage+placement", &PhaseTimes::coverage, &PhaseTimes::coverageFaults},
                {"gathering", &PhaseTimes::gather, &PhaseTimes::gatherFaults},
                {"remapping", &PhaseTimes::remap, &PhaseTimes::remapFaults},
                {"collapse", &PhaseTimes::collapse, &PhaseTimes::collapseFaults},
                {"write", &PhaseTimes::write, &PhaseTimes::writeFaults}};
  for (const auto& phase : phases) {
    std::vector<double> values;
    std::vector<double> faults;
    for (const PhaseTimes& t : all) {
      values.push_back(t.*phase.field);
      faults.push_back(t.*phase.faults);
    }
    Spread spread = spreadOf(values);
    std::fprintf(stderr, "%s %.3f %.3f %.3f %.0f\n", phase.name, spread.median, spread.shortest,
                 spread.longest, spreadOf(faults).median);
  }
  return 0;
}
