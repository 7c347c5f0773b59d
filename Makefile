# The commands of the README. Each one installs what is missing first.
BUILD      ?= build
TEST_BUILD ?= build-test
TSAN_BUILD ?= build-tsan
BENCH_BUILD ?= build-bench
FUZZ_BUILD ?= build-fuzz
DIST_BUILD ?= build-dist
PREFIX     ?= /usr/local
FUZZ_TIME  ?= 300
JOBS       ?= $(shell nproc)
SHOT       ?= screenshot.png
STEP       := scripts/step
# The builds' own makes say nothing of the folders they go into.
MAKEFLAGS  += --no-print-directory
CONFIGURE  := $(STEP) --quiet

.PHONY: setup setup-build build test test-build format format-check layers run demo screenshot bench soak \
        fuzz install uninstall package clean

setup:
	@scripts/setup

setup-build:
	@scripts/setup build

build: setup-build
	@$(CONFIGURE) "configure $(BUILD)/ (plain)" cmake -S . -B $(BUILD) -DBUILD_TESTS=OFF
	@$(STEP) "build $(BUILD)/" cmake --build $(BUILD) -j $(JOBS)

# The trees the tests run, one after another, each with every core once: the plain build that
# the install and package tests use, the serial-port tests under ThreadSanitizer, the fuzz
# targets, and last the sanitizer build with every test and its CTest list.
test-build: setup
	@$(CONFIGURE) "configure $(DIST_BUILD)/ (plain, for the install and package tests)" \
	  cmake -S . -B $(DIST_BUILD) -DBUILD_TESTS=OFF
	@$(STEP) "build $(DIST_BUILD)/" cmake --build $(DIST_BUILD) -j $(JOBS)
	@$(CONFIGURE) "configure $(TSAN_BUILD)/ (ThreadSanitizer)" \
	  cmake -S . -B $(TSAN_BUILD) -DTSAN=ON -DWERROR=ON -DCMAKE_BUILD_TYPE=Debug
	@$(STEP) "build $(TSAN_BUILD)/ test_comm test_network test_soak" \
	  cmake --build $(TSAN_BUILD) -j $(JOBS) --target test_comm test_network test_soak
	@$(CONFIGURE) "configure $(FUZZ_BUILD)/ (libFuzzer)" \
	  cmake -S . -B $(FUZZ_BUILD) -DCMAKE_CXX_COMPILER=clang++ -DFUZZ=ON -DBUILD_TESTS=OFF \
	  -DCMAKE_BUILD_TYPE=Debug -DFUZZ_TIME=$(FUZZ_TIME)
	@$(STEP) "build $(FUZZ_BUILD)/ fuzz targets" cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzzers
	@$(CONFIGURE) "configure $(TEST_BUILD)/ (AddressSanitizer and UndefinedBehaviorSanitizer)" \
	  cmake -S . -B $(TEST_BUILD) -DSANITIZE=ON -DWERROR=ON -DCMAKE_BUILD_TYPE=Debug \
	  -DTSAN_BUILD_DIR=$(abspath $(TSAN_BUILD)) -DFUZZ_BUILD_DIR=$(abspath $(FUZZ_BUILD)) \
	  -DDIST_BUILD_DIR=$(abspath $(DIST_BUILD))
	@$(STEP) "build $(TEST_BUILD)/" cmake --build $(TEST_BUILD) -j $(JOBS)

test: format-check layers test-build
	@$(STEP) "run the tests" sh -c 'cd $(TEST_BUILD) && ctest --output-on-failure -j $(JOBS)'

format: setup
	@scripts/format

format-check: setup
	@$(STEP) "check the format" scripts/format --check

layers: setup
	@$(STEP) "check the layers' includes" scripts/check-layers

fuzz: test-build
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz

run: build
	@scripts/need-display && $(BUILD)/vezizoreza

demo: build
	@scripts/demo $(BUILD)/vezizoreza $(BUILD)/rtu-slave

screenshot: build setup
	@scripts/screenshot $(BUILD)/vezizoreza $(BUILD)/rtu-slave $(SHOT)

bench: setup
	@$(CONFIGURE) "configure $(BENCH_BUILD)/ (Release)" cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release
	@$(STEP) "build $(BENCH_BUILD)/" cmake --build $(BENCH_BUILD) -j $(JOBS) \
	  --target vezizoreza startup-bench comm-bench open-bench send-bench receive-bench traffic-bench network-bench \
	    dialog-bench poll-bench scan-bench
	@bench/startup.sh $(BENCH_BUILD)/startup-bench
	@$(BENCH_BUILD)/comm-bench
	@$(BENCH_BUILD)/open-bench
	@$(BENCH_BUILD)/network-bench
	@cd $(BENCH_BUILD) && ./send-bench
	@cd $(BENCH_BUILD) && ./receive-bench
	@cd $(BENCH_BUILD) && ./traffic-bench
	@$(BENCH_BUILD)/dialog-bench
	@cd $(BENCH_BUILD) && ./poll-bench
	@cd $(BENCH_BUILD) && ./scan-bench

install: setup build
	@DESTDIR="$(DESTDIR)" scripts/install $(BUILD) $(PREFIX)

uninstall:
	@scripts/uninstall $(BUILD)

package: setup build
	@cd $(BUILD) && cpack -G DEB

SOAK_CYCLES ?= 10000
# Only what the soak runs: the sanitizer tree's test_soak and the slave it drives.
soak: setup
	@$(CONFIGURE) "configure $(TEST_BUILD)/ (AddressSanitizer and UndefinedBehaviorSanitizer)" \
	  cmake -S . -B $(TEST_BUILD) -DSANITIZE=ON -DWERROR=ON -DCMAKE_BUILD_TYPE=Debug
	@$(STEP) "build $(TEST_BUILD)/ test_soak" cmake --build $(TEST_BUILD) -j $(JOBS) --target test_soak
	@cd $(TEST_BUILD) && QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0 SOAK_CYCLES=$(SOAK_CYCLES) ./test_soak

clean:
	rm -rf $(BUILD) $(TEST_BUILD) $(TSAN_BUILD) $(BENCH_BUILD) $(FUZZ_BUILD) $(DIST_BUILD) demo $(SHOT)
