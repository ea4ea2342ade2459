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

test: build
	@cd $(BUILD) && ctest --output-on-failure -j$(JOBS)

clean:
	rm -rf $(BUILD)
