#pragma once

// The benchmark executables' shared main: runs every benchmark, then prints
// one line per pair "<name>/ours" and "<name>/floor":
//
//   ratio <name>: <ours> vs <floor> = <x>
//
// With repetitions, each time is the median of the repetitions, so one
// disturbed run on a shared machine does not decide a ratio.

namespace sectorsmith {

int RunBenchmarksWithRatios(int argc, char** argv);

}  // namespace sectorsmith
