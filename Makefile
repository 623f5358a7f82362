# One entry point for setting up, building, testing and running Morvella on Debian 12.
BUILD      ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS       ?= $(shell nproc)
CMAKE_ARGS ?=
FUZZ_SECONDS ?= 600
ifneq ($(CI),)
CMAKE_ARGS += -DMORVELLA_WERROR=ON
endif

.PHONY: all deps configure build test test-huge run bench fuzz format format-check clean

all: build

deps:
	@scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_ARGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS) -LE huge

# Files of several GiB: minutes, and some GiB of disk and memory, so not part of `make test`.
test-huge: build
	@cd $(BUILD) && MORVELLA_HUGE=1 ctest --output-on-failure -L huge

run: build
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
		echo "make run: no display found (DISPLAY is not set); start Morvella from a desktop session."; \
		exit 1; \
	fi
	@$(BUILD)/morvella

bench:
	@scripts/install-deps.sh bench
	@$(MAKE) --no-print-directory build BUILD=build-release BUILD_TYPE=Release
	@bench/run.sh build-release

fuzz:
	@scripts/install-deps.sh fuzz
	@FUZZ_SECONDS=$(FUZZ_SECONDS) JOBS=$(JOBS) tests/fuzz/run.sh $(FUZZ_TARGETS)

format: deps
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

format-check: deps
	@git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror

clean:
	rm -rf $(BUILD) build-release build-asan build-fuzz
