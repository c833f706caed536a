# Two commands do everything on a fresh Debian 12 machine:
#   make run    set up, build, and run the main job (krvx64 in batch mode)
#   make test   set up, build, and run every test through CTest
BUILD     ?= build
BUILD_ASAN ?= build-asan
BUILD_BENCH ?= build-bench
BUILD_FUZZ ?= build-fuzz
# Seconds each fuzz harness runs.
FUZZ_SECONDS ?= 30
JOBS      ?= $(shell nproc)
CMAKE_FLAGS ?=
ifeq ($(CI),true)
CMAKE_FLAGS += -DKRVX_WERROR=ON
endif

.PHONY: setup configure build run test test-asan bench fuzz clean

setup:
	@scripts/setup

configure: setup
	@cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@scripts/run-demo $(BUILD)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# Engine tests under address and undefined-behaviour sanitizers.
test-asan: setup
	@cmake -S . -B $(BUILD_ASAN) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DENABLE_ASAN=ON $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD_ASAN) -j $(JOBS)
	@cd $(BUILD_ASAN) && ctest --output-on-failure -j $(JOBS) -L '^engine$$'

bench: setup
	@cmake -S . -B $(BUILD_BENCH) -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTS=OFF -DBUILD_BENCH=ON >/dev/null
	@cmake --build $(BUILD_BENCH) -j $(JOBS)
	@for b in $(BUILD_BENCH)/bench/bench_*; do echo "== $$b"; $$b; done

# Each libFuzzer harness for FUZZ_SECONDS under ASan and UBSan, starting
# from its seed corpus (tests/fuzz/corpus, left unchanged; what it finds
# goes to $(BUILD_FUZZ)/corpus). Built with clang.
FUZZ_HARNESSES := LogLineFuzz W3CHeaderFuzz ConfigFileFuzz ArchiveFuzz TemplateFuzz
fuzz: setup
	@scripts/setup-fuzz
	@CC=clang CXX=clang++ cmake -S . -B $(BUILD_FUZZ) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBUILD_FUZZ=ON -DBUILD_TESTS=OFF >/dev/null
	@cmake --build $(BUILD_FUZZ) -j $(JOBS) --target krvx_fuzz
	@set -e; for h in $(FUZZ_HARNESSES); do \
	  echo "== $$h"; mkdir -p $(BUILD_FUZZ)/corpus/$$h $(BUILD_FUZZ)/artifacts; \
	  $(BUILD_FUZZ)/tests/fuzz/$$h -max_total_time=$(FUZZ_SECONDS) -print_final_stats=1 \
	    -artifact_prefix=$(BUILD_FUZZ)/artifacts/$$h- $(BUILD_FUZZ)/corpus/$$h tests/fuzz/corpus/$$h; \
	done

clean:
	rm -rf $(BUILD) $(BUILD_ASAN) $(BUILD_BENCH) $(BUILD_FUZZ)
