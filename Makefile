# Entry points for people and CI. Both targets install what is missing first.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
# How long each fuzz target runs in `make test`.
FUZZ_SECONDS ?= 60
# The native programs and tests only: no benchmarks, no Windows launcher.
NATIVE_ONLY = -DTARNWICK_BENCH=OFF -DTARNWICK_WINDOWS=OFF -DBUILD_TESTING=ON

.PHONY: all deps build demo test test-sanitizers fuzz format clean

all: build

deps:
	scripts/install-deps

build: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON
	cmake --build $(BUILD_DIR) -j $(JOBS)

demo: build
	scripts/demo $(BUILD_DIR)

# Every test, then the same native tests under the sanitizers, then a short
# run of every fuzz target.
test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)
	$(MAKE) --no-print-directory test-sanitizers fuzz

# AddressSanitizer and UndefinedBehaviorSanitizer over every native test but
# the load tests (which check the service's memory, and thousands of searches
# in flight would take gigabytes of shadow memory) and the scanner's hostile
# inputs (whose memory bounds would count the shadow memory); ThreadSanitizer
# over the search service's.
test-sanitizers: deps
	cmake -S . -B build-asan -G Ninja -DTARNWICK_SANITIZE=address,undefined $(NATIVE_ONLY)
	cmake --build build-asan -j $(JOBS)
	LSAN_OPTIONS=suppressions=$(CURDIR)/scripts/lsan-suppressions \
	  ctest --test-dir build-asan --output-on-failure -j $(JOBS) -LE 'load|hostile'
	cmake -S . -B build-tsan -G Ninja -DTARNWICK_SANITIZE=thread $(NATIVE_ONLY)
	cmake --build build-tsan -j $(JOBS) --target search_tests search_service_tests cregex_tests tarnwick-search
	ctest --test-dir build-tsan --output-on-failure -j $(JOBS) -L search

# The fuzz targets, built with clang and run for FUZZ_SECONDS each over
# copies of their committed corpora.
fuzz: deps
	CC=clang-14 CXX=clang++-14 cmake -S . -B build-fuzz -G Ninja -DTARNWICK_FUZZ=ON \
	  -DTARNWICK_BENCH=OFF -DTARNWICK_WINDOWS=OFF -DBUILD_TESTING=OFF
	cmake --build build-fuzz -j $(JOBS)
	scripts/run-fuzz build-fuzz/fuzz $(FUZZ_SECONDS)

format:
	git ls-files '*.cc' '*.h' | xargs clang-format -i

clean:
	rm -rf $(BUILD_DIR) build-asan build-tsan build-fuzz
