// Times each phase of a whole merge on one scene, running the merge as the tool does and timing
// its steps as they are reported, with the console lines sent to /dev/null. Prints one line per
// phase: its name, then the median, the shortest and the longest time in seconds.
//
//   quorvix_phases SCENE.x ATLAS.json [RUNS [THREADS]]   (THREADS: default every core)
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
};

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Adds each step's time to the phase it belongs to; the atlas intake is not timed.
struct PhaseClock : MergeObserver {
  PhaseTimes& times;
  Clock::time_point started;
  explicit PhaseClock(PhaseTimes& filled) : times(filled) {}

  double* phaseOf(MergeStep step) {
    switch (step) {
      case MergeStep::readFile:
        return &times.read;
      case MergeStep::coverage:
      case MergeStep::placement:
      case MergeStep::placementPositions:
        return &times.coverage;
      case MergeStep::vertexUsage:
        return &times.gather;
      case MergeStep::remap:
        return &times.remap;
      case MergeStep::collapse:
        return &times.collapse;
      default:
        return nullptr;
    }
  }
  void stepStarted(MergeStep) override { started = Clock::now(); }
  void stepEnded(MergeStep step) override {
    if (double* phase = phaseOf(step)) *phase += secondsSince(started);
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
  auto start = Clock::now();
  WriteOptions options;
  options.pool = run.pool.get();
  bool written = writeXFile(run.model, scene + "_phases.x", options);
  times.write = secondsSince(start);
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
  } phases[] = {{"read", &PhaseTimes::read},         {"coverage+placement", &PhaseTimes::coverage},
                {"gathering", &PhaseTimes::gather},  {"remapping", &PhaseTimes::remap},
                {"collapse", &PhaseTimes::collapse}, {"write", &PhaseTimes::write}};
  for (const auto& phase : phases) {
    std::vector<double> values;
    for (const PhaseTimes& t : all) values.push_back(t.*phase.field);
    Spread spread = spreadOf(values);
    std::fprintf(stderr, "%s %.3f %.3f %.3f\n", phase.name, spread.median, spread.shortest,
                 spread.longest);
  }
  return 0;
}
