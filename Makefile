# The commands of the README. Each one installs what is missing first.
BUILD      ?= build
TEST_BUILD ?= build-test
JOBS       ?= $(shell nproc)
SHOT       ?= screenshot.png

.PHONY: setup build test run screenshot bench clean

setup:
	@scripts/setup

build: setup
	@cmake -S . -B $(BUILD) -DBUILD_TESTS=OFF >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

test: setup
	@cmake -S . -B $(TEST_BUILD) -DSANITIZE=ON -DWERROR=ON -DCMAKE_BUILD_TYPE=Debug >/dev/null
	@cmake --build $(TEST_BUILD) -j $(JOBS)
	@cd $(TEST_BUILD) && ctest --output-on-failure -j $(JOBS)

run: build
	@scripts/need-display && $(BUILD)/vezizoreza

screenshot: build
	@scripts/screenshot $(BUILD)/vezizoreza $(SHOT)

bench: build
	@bench/startup.sh $(BUILD)/startup-bench

clean:
	rm -rf $(BUILD) $(TEST_BUILD)
