# The two commands a new machine needs: `make run` and `make test`.
JOBS      ?= $(shell nproc)
TEST_DIR  := build/test
ASAN_DIR  := build/asan
REL_DIR   := build/release
FUZZ_DIR  := build/fuzz
CMAKE_GEN := -G Ninja

.PHONY: deps run test api-reference build-test build-release bench clean test-asan build-asan fuzz build-fuzz

deps:
	@scripts/install-deps.sh

# The tests build with line tables only (-g1): a backtrace still names file and line, and full
# debug information would make every build a third slower.
build-test: deps
	@cmake -S . -B $(TEST_DIR) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug \
	  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DBREVANTO_TESTS=ON -DBREVANTO_WERROR=ON >/dev/null
	@cmake --build $(TEST_DIR) -j $(JOBS)

# The whole suite under AddressSanitizer and UndefinedBehaviorSanitizer, in a build of its own
# (not part of make test: it takes several times as long). The PDF reader stays unsanitized.
build-asan: deps
	@cmake -S . -B $(ASAN_DIR) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug \
	  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DBREVANTO_TESTS=ON -DBREVANTO_SANITIZE=ON >/dev/null
	@cmake --build $(ASAN_DIR) -j $(JOBS)

# The fuzz targets (fuzz/) with clang 16 and libFuzzer under AddressSanitizer and
# UndefinedBehaviorSanitizer, in a build of their own; clang comes from the set-up script of
# its own, so make test and make run never need it. `make fuzz FUZZ_SECONDS=60` runs every
# target (or those of FUZZ_TARGETS="a b") for that long, FUZZ_PARALLEL at a time.
FUZZ_SECONDS  ?= 60
FUZZ_PARALLEL ?= 3
FUZZ_TARGETS  ?=
build-fuzz: deps
	@scripts/install-fuzz-deps.sh
	@cmake -S . -B $(FUZZ_DIR) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++-16 \
	  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DBREVANTO_TESTS=OFF -DBREVANTO_FUZZ=ON >/dev/null
	@cmake --build $(FUZZ_DIR) -j $(JOBS)

fuzz: build-fuzz
	@scripts/fuzz.sh $(FUZZ_DIR)/fuzz $(FUZZ_SECONDS) $(FUZZ_PARALLEL) $(FUZZ_TARGETS)

build-release: deps
	@cmake -S . -B $(REL_DIR) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DBREVANTO_TESTS=OFF -DBREVANTO_BENCH=ON >/dev/null
	@cmake --build $(REL_DIR) -j $(JOBS)

test: build-test
	@ctest --test-dir $(TEST_DIR) --output-on-failure -j $(JOBS)

test-asan: build-asan
	@UBSAN_OPTIONS=print_stacktrace=1 LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp \
	  ctest --test-dir $(ASAN_DIR) --output-on-failure -j $(JOBS)

run: build-release
	@$(REL_DIR)/brevanto

bench: build-release
	@for b in $(REL_DIR)/bench/*_bench; do if [ -x "$$b" ]; then "$$b" || exit 1; fi; done

# docs/openapi.json from the routes as registered; a test fails while the two differ.
api-reference: build-test
	@$(TEST_DIR)/brevanto-api-reference > docs/openapi.json

clean:
	rm -rf build
