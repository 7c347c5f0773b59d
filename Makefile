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

.PHONY: setup build test test-build format format-check run demo screenshot bench soak fuzz install uninstall \
        package clean

setup:
	@scripts/setup

build: setup
	@cmake -S . -B $(BUILD) -DBUILD_TESTS=OFF >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

# The sanitizer build; it builds the ThreadSanitizer and fuzz builds along with itself, and a
# plain one like the above for the install and package tests.
test-build: setup
	@cmake -S . -B $(DIST_BUILD) -DBUILD_TESTS=OFF >/dev/null
	@cmake -S . -B $(TSAN_BUILD) -DTSAN=ON -DWERROR=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
	@cmake -S . -B $(FUZZ_BUILD) -DCMAKE_CXX_COMPILER=clang++ -DFUZZ=ON -DBUILD_TESTS=OFF -DCMAKE_BUILD_TYPE=Debug \
	  -DFUZZ_TIME=$(FUZZ_TIME) >/dev/null
	@cmake -S . -B $(TEST_BUILD) -DSANITIZE=ON -DWERROR=ON -DCMAKE_BUILD_TYPE=Debug \
	  -DTSAN_BUILD_DIR=$(abspath $(TSAN_BUILD)) -DFUZZ_BUILD_DIR=$(abspath $(FUZZ_BUILD)) \
	  -DDIST_BUILD_DIR=$(abspath $(DIST_BUILD)) >/dev/null

test: format-check test-build
	@cmake --build $(TEST_BUILD) -j $(JOBS)
	@cd $(TEST_BUILD) && ctest --output-on-failure -j $(JOBS)

format: setup
	@scripts/format

format-check: setup
	@scripts/format --check

fuzz: test-build
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz

run: build
	@scripts/need-display && $(BUILD)/vezizoreza

demo: build
	@scripts/demo $(BUILD)/vezizoreza $(BUILD)/rtu-slave

screenshot: build
	@scripts/screenshot $(BUILD)/vezizoreza $(BUILD)/rtu-slave $(SHOT)

bench: setup
	@cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(BENCH_BUILD) -j $(JOBS) --target startup-bench comm-bench send-bench receive-bench
	@bench/startup.sh $(BENCH_BUILD)/startup-bench
	@$(BENCH_BUILD)/comm-bench
	@cd $(BENCH_BUILD) && ./send-bench
	@cd $(BENCH_BUILD) && ./receive-bench

install: build
	@DESTDIR="$(DESTDIR)" scripts/install $(BUILD) $(PREFIX)

uninstall:
	@scripts/uninstall $(BUILD)

package: build
	@cd $(BUILD) && cpack -G DEB

SOAK_CYCLES ?= 10000
soak: test-build
	@cmake --build $(TEST_BUILD) -j $(JOBS) --target test_soak
	@cd $(TEST_BUILD) && QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0 SOAK_CYCLES=$(SOAK_CYCLES) ./test_soak

clean:
	rm -rf $(BUILD) $(TEST_BUILD) $(TSAN_BUILD) $(BENCH_BUILD) $(FUZZ_BUILD) $(DIST_BUILD)
