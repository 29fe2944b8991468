# The commands of the README. Each installs what is missing first (quick when all is there).
#   make test SANITIZE=address   the whole suite under AddressSanitizer + UndefinedBehaviorSanitizer
#   make test SANITIZE=thread    the queue, executor, engine and runtime tests, and the quits of the whole
#                                program in the middle of its work, under ThreadSanitizer
# Each sanitizer builds in a folder of its own (build-address, build-thread), so switching never rebuilds.
SANITIZE ?=
ifeq ($(SANITIZE),)
BUILD ?= build
else ifneq ($(filter $(SANITIZE),address thread),)
BUILD ?= build-$(SANITIZE)
else
$(error SANITIZE must be address or thread, not '$(SANITIZE)')
endif
JOBS ?= $(shell nproc)
# Everyone builds with CI's flags (warnings as errors, line tables only), so that a CI run in a fresh
# clone finds in the compiler cache what the developer's own `make test` compiled: a flag of its own
# would change every compile's hash. `make DEBUG_INFO=full` gives a debugger's build (another cache entry).
CMAKE_FLAGS ?=
DEBUG_INFO ?= lines
CMAKE_FLAGS += -DMURMURELLE_WERROR=ON
ifeq ($(DEBUG_INFO),full)
CMAKE_FLAGS += -DMURMURELLE_LINE_TABLES=OFF
else
CMAKE_FLAGS += -DMURMURELLE_LINE_TABLES=ON
endif
ifneq ($(SANITIZE),)
CMAKE_FLAGS += -DMURMURELLE_SANITIZE=$(SANITIZE)
endif

# Under ThreadSanitizer only the programs that cross threads run (ctest label "threads"); what the prebuilt,
# uninstrumented libraries (ggml's thread pool, Qt's and GLib's) do among themselves is silenced by the
# suppressions file.
CTEST_FLAGS :=
BUILD_TARGETS :=
ifeq ($(SANITIZE),thread)
CTEST_FLAGS += -L threads
BUILD_TARGETS := --target MurmurelleBaseTests MurmurelleLlamaTests MurmurelleRuntimeTests MurmurelleShutdownScenarioTests
export TSAN_OPTIONS ?= suppressions=$(CURDIR)/cmake/tsan.supp halt_on_error=1 second_deadlock_stack=1
endif
ifeq ($(SANITIZE),address)
export ASAN_OPTIONS ?= detect_leaks=1 detect_stack_use_after_return=1
export UBSAN_OPTIONS ?= print_stacktrace=1 halt_on_error=1
endif

.PHONY: deps configure build test run bench bench-smoke clean install uninstall format format-check

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS) $(BUILD_TARGETS)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS) $(CTEST_FLAGS)

# With no display to show windows on, the demo: the application on the simulated desktop, Qt offscreen,
# a sentence typed and each step printed, the windows' images in $(BUILD)/demo.
run: configure
	@cmake --build $(BUILD) -j $(JOBS) --target murmurelle
	@if [ -n "$$DISPLAY" ]; then $(BUILD)/Sources/Murmurelle/murmurelle; \
	else QT_QPA_PLATFORM=offscreen $(BUILD)/Sources/Murmurelle/murmurelle --demo=$(BUILD)/demo; fi

# The program, its desktop entry and icon in the XDG places under PREFIX (the freedesktop menus read
# $(PREFIX)/share/applications); `make uninstall` removes exactly what was installed there.
PREFIX ?= $(HOME)/.local
install: configure
	@cmake --build $(BUILD) -j $(JOBS) --target murmurelle
	@cmake --install $(BUILD) --prefix "$(PREFIX)"
	@if command -v update-desktop-database >/dev/null 2>&1; then update-desktop-database -q "$(PREFIX)/share/applications" || true; fi

uninstall:
	@scripts/uninstall "$(PREFIX)"

# Every C and C++ file of the tree laid out as .clang-format says; format-check names each file that
# is not, and fails (CI runs it first).
FORMAT_FILES = git ls-files -z '*.c' '*.cpp' '*.h'
format:
	@$(FORMAT_FILES) | xargs -0 clang-format -i

format-check:
	@command -v clang-format >/dev/null || { echo "format-check: clang-format is missing (make deps installs it)" >&2; exit 1; }
	@$(FORMAT_FILES) | xargs -0 clang-format --dry-run -Werror

# Every benchmark program to its end, whichever fails; the failed ones are named at the end.
bench: configure
	@cmake --build $(BUILD) -j $(JOBS) --target benchmarks
	@failed=; for b in $(BUILD)/Benchmarks/*Benchmarks; do if [ -x "$$b" ]; then "$$b" || failed="$$failed $${b##*/}"; fi; done; \
	if [ -n "$$failed" ]; then echo "benchmarks that failed:$$failed" >&2; exit 1; fi

# Each benchmark that needs no model written for it, once on its smallest case (the plain `make test`
# runs these too, as its tests of label "bench").
bench-smoke: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS) -L bench

clean:
	@rm -rf $(BUILD)
