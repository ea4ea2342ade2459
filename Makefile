# The two everyday commands are `make run` and `make test`.
BUILD ?= build
JOBS ?= $(shell nproc)
TYPE ?= RelWithDebInfo

.PHONY: run build test deps demo bench soak fuzz clean

deps:
	@scripts/install-deps.sh

build: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=$(TYPE) >/dev/null
	@cmake --build $(BUILD) -j$(JOBS)

run: build
	@mkdir -p data
	@cd data && ../$(BUILD)/hinv

# A 500-item demo household in ./demo (made once), then HINV on it.
demo: build
	@test -d demo || $(BUILD)/hinv demo 500 demo || { rm -rf demo; exit 1; }
	@cd demo && ../$(BUILD)/hinv

# HINV's storage engine against SQLite at 10,000, 100,000 and 1,000,000
# items (Release build; a few minutes). Prints one table; BENCH_FLAGS passes
# more flags, e.g. BENCH_FLAGS=--hinv_sizes=10000 for a quick run.
BENCH_BUILD ?= build-release
bench: deps
	@cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(BENCH_BUILD) -j$(JOBS) --target hinv_bench
	@cd $(BENCH_BUILD) && ./bench/hinv_bench --hinv_table=bench-table.txt $(BENCH_FLAGS)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j$(JOBS)

clean:
	rm -rf $(BUILD) $(BENCH_BUILD)
