# The three commands of the README. Each installs what is missing first (quick when all is there).
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
ifdef CI
CMAKE_FLAGS += -DMURMURELLE_WERROR=ON
endif

.PHONY: deps configure build test run bench clean

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

run: configure
	@cmake --build $(BUILD) -j $(JOBS) --target murmurelle
	@$(BUILD)/Sources/Murmurelle/murmurelle

bench: configure
	@cmake --build $(BUILD) -j $(JOBS) --target benchmarks
	@for b in $(BUILD)/Benchmarks/*Benchmarks; do if [ -x "$$b" ]; then "$$b" || exit 1; fi; done

clean:
	@rm -rf $(BUILD)
