# The two everyday commands are `make run` and `make test`. `make run`
# installs only what building and running the program needs; `make test`
# what the tests need as well.
BUILD ?= build
JOBS ?= $(shell nproc)
TYPE ?= RelWithDebInfo
# SANITIZE=ON builds with AddressSanitizer and UndefinedBehaviorSanitizer
# (use its own tree: make test BUILD=build-asan SANITIZE=ON).
SANITIZE ?= OFF
# Where `make install` puts bin/hinv and share/man/man1/hinv.1.
PREFIX ?= /usr/local

.PHONY: run program build test deps deps-run install demo bench soak fuzz clean

deps:
	@scripts/install-deps.sh test

deps-run:
	@scripts/install-deps.sh run

configure = cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=$(TYPE) -DHINV_SANITIZE=$(SANITIZE) >/dev/null

# The program and its help file only.
program: deps-run
	@$(configure)
	@cmake --build $(BUILD) -j$(JOBS) --target hinv help_file

# Everything, tests included.
build: deps
	@$(configure)
	@cmake --build $(BUILD) -j$(JOBS)

run: program
	@mkdir -p data
	@cd data && ../$(BUILD)/hinv

install: program
	@cmake --install $(BUILD) --prefix $(PREFIX)

# A 500-item demo household in ./demo (made once), then HINV on it.
demo: program
	@test -d demo || $(BUILD)/hinv demo 500 demo || { rm -rf demo; exit 1; }
	@cd demo && ../$(BUILD)/hinv

# HINV's storage engine against SQLite at 10,000, 100,000 and 1,000,000
# items, with the program's own figures beside them: the Claim Schedule
# against the Full Inventory, the PDF device against a file, export and
# import (Release build; about ten minutes). Prints one table; BENCH_FLAGS passes
# more flags, e.g. BENCH_FLAGS=--hinv_sizes=10000 for a quick run.
BENCH_BUILD ?= build-release
bench: deps
	@cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(BENCH_BUILD) -j$(JOBS) --target hinv_bench
	@cd $(BENCH_BUILD) && ./bench/hinv_bench --hinv_table=bench-table.txt $(BENCH_FLAGS)

# The font libraries behind the PDF device keep caches for the life of the
# process; LeakSanitizer is told so, and only so, and keeps its list of
# what it let pass to itself (tools are tested for one line on stderr).
export LSAN_OPTIONS = suppressions=$(CURDIR)/tests/lsan.supp:print_suppressions=0

test: build
	@cd $(BUILD) && ctest --output-on-failure -j$(JOBS)

# The reliability suites at full length: every crash point of the large
# files with twice the random variants, I/O errors with crashes on the large
# file, 1,000 process kills (see docs/RELIABILITY.md).
soak: build
	@cd $(BUILD) && HINV_SOAK=1 ctest --output-on-failure -j$(JOBS) \
	  -R 'crash_points|io_errors|process_kill|engine_regressions' -V \
	  > soak.log 2>&1; rc=$$?; \
	  grep -E '^[0-9]+: (crash|io errors|kills)|tests passed|Failed|FAIL' soak.log; \
	  exit $$rc

# libFuzzer targets in a clang tree of their own (ASan + UBSan), each run
# for FUZZ_SECONDS from the saved corpus; crash inputs land in fuzz/crashes/.
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 300
fuzz:
	@scripts/install-deps.sh fuzz
	@cmake -S . -B $(FUZZ_BUILD) -DCMAKE_CXX_COMPILER=clang++ \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHINV_SANITIZE=ON -DHINV_FUZZ=ON \
	  -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link >/dev/null
	@cmake --build $(FUZZ_BUILD) -j$(JOBS) --target data_file_fuzz key_stream_fuzz
	@scripts/run-fuzz.sh $(FUZZ_BUILD) $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD) $(BENCH_BUILD) $(FUZZ_BUILD)
