/*
 * Hands the arguments on and returns the runner's result as exit status.
 */
#include "ratio_report.h"

int main(int argc, char** argv) { return sectorsmith::RunBenchmarksWithRatios(argc, argv); }
