# Front door: `make run` opens the program, `make test` runs every test,
# `make package` makes the Debian package. Each installs any missing system
# package first.

JOBS ?= $(shell nproc)
APP := build/default/src/window/sectorsmith
# The build a distribution makes: no presets, Release, tests on.
PLAIN := build/plain
FUZZ_SECONDS ?= 60
FUZZER := build/fuzz/fuzz/layout_file_fuzzer
FAT12_FUZZER := build/fuzz/fuzz/fat12_fuzzer
TEXT_FUZZER := build/fuzz/fuzz/text_layout_fuzzer
FAT12_WRITE_FUZZER := build/fuzz/fuzz/fat12_write_fuzzer
# Each comparison times its two sides in turns (see bench/ratio_report.h),
# fifteen short times interleaved at random with the others, and reports
# the medians: a shared machine disturbs single runs.
BENCH_ARGS ?= --benchmark_repetitions=15 --benchmark_min_time=0.1 \
  --benchmark_enable_random_interleaving=true --benchmark_display_aggregates_only=true

.PHONY: all deps build run test test-default test-asan test-plain test-clang plain-build package bench fuzz fuzz-build fuzz-layout fuzz-fat12 fuzz-text fuzz-fat12-write fuzz-seeds format clean

all: build

deps:
	@scripts/install-deps

build: deps
	cmake --preset default
	cmake --build --preset default -j $(JOBS)

run: build
	@scripts/run-window $(APP)

# Under the sanitizers (a debug build, as build/default is, with every
# check of it and more), then the way a distribution builds (Release,
# where GCC optimises and warns differently), then compiled by Clang with
# its warnings as errors, which also builds the benchmarks (not run) so that
# none falls behind the code it times. The plain debug build
# is `make test-default`: it would build and run GCC's debug build a second
# time, without the sanitizers, for nothing the sanitized one misses. The
# presets link with lld, which links the test programs in a third of the
# time ld takes.
test: test-asan test-plain test-clang

test-default: deps
	cmake --preset default
	cmake --build --preset default -j $(JOBS)
	ctest --preset default -j $(JOBS)

test-asan: deps
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(JOBS)

plain-build: deps
	cmake -S . -B $(PLAIN) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(PLAIN) -j $(JOBS)

# Without presets the test environment is the caller's to give.
test-plain: plain-build
	QT_QPA_PLATFORM=offscreen ctest --test-dir $(PLAIN) -j $(JOBS) --output-on-failure --no-tests=error

test-clang: deps
	cmake --preset clang
	cmake --build --preset clang -j $(JOBS)
	ctest --preset clang -j $(JOBS)

# The .deb of the Release build, left in build/plain.
package: plain-build
	cd $(PLAIN) && cpack -G DEB

bench: deps
	cmake --preset release
	cmake --build --preset release -j $(JOBS)
	build/release/bench/sectorsmith_bench $(BENCH_ARGS)
	build/release/bench/sectorsmith_window_bench $(BENCH_ARGS)

fuzz-build: deps
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS)

# Runs each fuzzer for FUZZ_SECONDS, the layout file's, the FAT12
# reader's, the text layout's, then the FAT12 writer's. libFuzzer exits
# non-zero on a crash, leak, hang (-timeout) or sanitizer report, and so
# does make. New inputs go to fuzz/corpus-run, fuzz/corpus-fat12-run,
# fuzz/corpus-text-layout-run and fuzz/corpus-fat12-write-run; the
# committed seeds stay as they are.
fuzz: fuzz-layout fuzz-fat12 fuzz-text fuzz-fat12-write

fuzz-layout: fuzz-build
	mkdir -p fuzz/corpus-run build/fuzz/artifacts
	$(FUZZER) -max_total_time=$(FUZZ_SECONDS) -timeout=10 -rss_limit_mb=2048 -max_len=8192 \
	  -print_final_stats=1 -artifact_prefix=build/fuzz/artifacts/ fuzz/corpus-run fuzz/corpus

# An input is a run of 514-byte sector patches (fuzz/fat12_patches.h):
# 24576 bytes lay 47 of them over the blank floppy.
fuzz-fat12: fuzz-build
	mkdir -p fuzz/corpus-fat12-run build/fuzz/artifacts
	$(FAT12_FUZZER) -max_total_time=$(FUZZ_SECONDS) -timeout=10 -rss_limit_mb=2048 -max_len=24576 \
	  -print_final_stats=1 -artifact_prefix=build/fuzz/artifacts/fat12- fuzz/corpus-fat12-run \
	  fuzz/corpus-fat12

fuzz-text: fuzz-build
	mkdir -p fuzz/corpus-text-layout-run build/fuzz/artifacts
	$(TEXT_FUZZER) -max_total_time=$(FUZZ_SECONDS) -timeout=10 -rss_limit_mb=2048 -max_len=8192 \
	  -print_final_stats=1 -artifact_prefix=build/fuzz/artifacts/text- fuzz/corpus-text-layout-run \
	  fuzz/corpus-text-layout

# An input is a format, its settings and a run of changes
# (fuzz/fat12_write_play.h): with 48 changes, at most 342 bytes.
fuzz-fat12-write: fuzz-build
	mkdir -p fuzz/corpus-fat12-write-run build/fuzz/artifacts
	$(FAT12_WRITE_FUZZER) -max_total_time=$(FUZZ_SECONDS) -timeout=10 -rss_limit_mb=2048 -max_len=512 \
	  -print_final_stats=1 -artifact_prefix=build/fuzz/artifacts/fat12-write- \
	  fuzz/corpus-fat12-write-run fuzz/corpus-fat12-write

# Writes the seed corpora afresh from their generators.
fuzz-seeds: fuzz-build
	build/fuzz/fuzz/layout_file_seeds fuzz/corpus
	mkdir -p fuzz/corpus-fat12
	build/fuzz/fuzz/fat12_seeds fuzz/corpus-fat12
	mkdir -p fuzz/corpus-fat12-write
	build/fuzz/fuzz/fat12_write_seeds fuzz/corpus-fat12-write

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf build
