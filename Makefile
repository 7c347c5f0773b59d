# The commands of the README. Each one installs what is missing first.
BUILD      ?= build
TEST_BUILD ?= build-test
TSAN_BUILD ?= build-tsan
BENCH_BUILD ?= build-bench
FUZZ_BUILD ?= build-fuzz
FUZZ_TIME  ?= 300
FUZZERS    := hextext strtoint inifile receive frames
JOBS       ?= $(shell nproc)
SHOT       ?= screenshot.png

.PHONY: setup build test fuzzers run demo screenshot bench soak fuzz clean

setup:
	@scripts/setup

build: setup
	@cmake -S . -B $(BUILD) -DBUILD_TESTS=OFF >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

test: setup fuzzers
	@cmake -S . -B $(TSAN_BUILD) -DTSAN=ON -DWERROR=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
	@cmake --build $(TSAN_BUILD) -j $(JOBS) --target test_comm
	@cmake -S . -B $(TEST_BUILD) -DSANITIZE=ON -DWERROR=ON -DCMAKE_BUILD_TYPE=Debug \
	  -DTSAN_TEST_COMM=$(abspath $(TSAN_BUILD))/test_comm -DFUZZ_BIN_DIR=$(abspath $(FUZZ_BUILD)) >/dev/null
	@cmake --build $(TEST_BUILD) -j $(JOBS)
	@cd $(TEST_BUILD) && ctest --output-on-failure -j $(JOBS)

# The fuzz targets need clang and libFuzzer: a build of their own.
fuzzers: setup
	@cmake -S . -B $(FUZZ_BUILD) -DCMAKE_CXX_COMPILER=clang++ -DFUZZ=ON -DBUILD_TESTS=OFF -DCMAKE_BUILD_TYPE=Debug >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target $(addprefix fuzz_,$(FUZZERS))

fuzz: fuzzers
	@for t in $(FUZZERS); do echo "fuzz_$$t for $(FUZZ_TIME) s:"; \
	  tests/fuzz/run.sh $(FUZZ_BUILD)/fuzz_$$t tests/fuzz/corpus/$$t -max_total_time=$(FUZZ_TIME) -max_len=4096 || exit 1; done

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

SOAK_CYCLES ?= 10000
soak: test
	@cd $(TEST_BUILD) && QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0 SOAK_CYCLES=$(SOAK_CYCLES) ./test_soak

clean:
	rm -rf $(BUILD) $(TEST_BUILD) $(TSAN_BUILD) $(BENCH_BUILD) $(FUZZ_BUILD)
