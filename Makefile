# One entry point for setting up, building, testing and running Morvella on Debian 12.
BUILD      ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS       ?= $(shell nproc)
CMAKE_ARGS ?=
FUZZ_SECONDS ?= 600
# Version 16 or later: the style settles braces.
CLANG_FORMAT ?= $(shell command -v clang-format-16 || echo clang-format)
PREFIX     ?= /usr/local
DESTDIR    ?=
ifneq ($(CI),)
CMAKE_ARGS += -DMORVELLA_WERROR=ON
endif

.PHONY: all deps configure build test test-portable test-huge test-clang test-sanitize coverage run install uninstall package bench \
	fuzz format format-check clean

all: build

deps:
	@scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) \
		-DCMAKE_INSTALL_PREFIX=$(PREFIX) $(CMAKE_ARGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS) -LE huge

# Only the tests that run with the SIMD paths switched off (MORVELLA_NO_SIMD=1); `make test` runs them too.
test-portable: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS) -L portable

# Files of several GiB: minutes, and some GiB of disk and memory, so not part of `make test`.
test-huge: build
	@cd $(BUILD) && MORVELLA_HUGE=1 ctest --output-on-failure -L huge

# The whole suite again under AddressSanitizer and UndefinedBehaviorSanitizer: any report fails its
# test. Leaks are suppressed only inside the toolkit's own libraries (tests/lsan.supp). Warnings
# are not errors here: GCC warns falsely under sanitizers, and `make test` holds the sources to -Werror.
# The whole build with Clang, warnings as errors, and its tests: GCC and Clang warn of different things.
test-clang:
	@scripts/install-deps.sh clang
	@$(MAKE) --no-print-directory build BUILD=build-clang \
		CMAKE_ARGS="$(CMAKE_ARGS) -DMORVELLA_WERROR=ON -DCMAKE_CXX_COMPILER=clang++"
	@cd build-clang && ctest --output-on-failure -j $(JOBS) -LE huge

test-sanitize:
	@$(MAKE) --no-print-directory build BUILD=build-asan BUILD_TYPE=Debug \
		CMAKE_ARGS="$(CMAKE_ARGS) -DMORVELLA_WERROR=OFF -DMORVELLA_SANITIZE='address;undefined' \
		'-DCMAKE_CXX_FLAGS=-O1 -Wno-maybe-uninitialized'"
	@cd build-asan && \
		ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=1:detect_stack_use_after_return=1 \
		UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:abort_on_error=1 \
		LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp:print_suppressions=0 \
		ctest --output-on-failure -j $(JOBS) -LE huge

# Which lines and branches of the code no test takes: the whole suite in a coverage build, then a
# report in the terminal and as HTML (build-cov/coverage/index.html). For finding untested code,
# not for a figure to reach.
coverage:
	@scripts/install-deps.sh coverage
	@$(MAKE) --no-print-directory build BUILD=build-cov BUILD_TYPE=Debug \
		CMAKE_ARGS="$(CMAKE_ARGS) -DMORVELLA_WERROR=OFF -DMORVELLA_COVERAGE=ON"
	@find build-cov -name '*.gcda' -delete
	@# Some tests run the programs as user nobody: their counters must be writable for it too.
	@find build-cov -type d -exec chmod a+rwx {} +
	@# Counters made by one user can be updated by the other (umask); libgcov keeps its complaints to itself.
	@cd build-cov && umask 000 && GCOV_ERROR_FILE=/dev/null ctest -j $(JOBS) -LE huge --output-on-failure; \
		status=$$?; cd .. && \
		mkdir -p build-cov/coverage && \
		gcovr --root . --object-directory build-cov --filter 'text/' --filter 'wordlist/' --filter 'run/' \
			--filter 'cli/' --filter 'ui/' --exclude-unreachable-branches --exclude-throw-branches \
			--print-summary --txt build-cov/coverage/summary.txt \
			--html-details build-cov/coverage/index.html 2>/dev/null && \
		cat build-cov/coverage/summary.txt && \
		echo "coverage: report in build-cov/coverage/index.html" && exit $$status

run: build
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
		echo "make run: no display found (DISPLAY is not set); start Morvella from a desktop session."; \
		exit 1; \
	fi
	@$(BUILD)/morvella

# Into $(DESTDIR)$(PREFIX); $(BUILD)/install_manifest.txt lists what went where, for `make uninstall`.
install: build
	@DESTDIR="$(DESTDIR)" cmake --install $(BUILD)

# Removes what the last `make install` put in place; give it the same DESTDIR.
uninstall:
	@DESTDIR="$(DESTDIR)" cmake -DMANIFEST=$(BUILD)/install_manifest.txt -P dist/Uninstall.cmake

# $(BUILD)/morvella_<version>-<revision>_<arch>.deb. CPack's own install rewrites install_manifest.txt, which
# belongs to `make install`: it is kept aside meanwhile.
package: build
	@m=$(BUILD)/install_manifest.txt; [ ! -e $$m ] || cp -p $$m $$m.kept; \
	(cd $(BUILD) && cpack -G DEB); status=$$?; \
	if [ -e $$m.kept ]; then mv -f $$m.kept $$m; else rm -f $$m; fi; exit $$status

bench:
	@scripts/install-deps.sh bench
	@$(MAKE) --no-print-directory build BUILD=build-release BUILD_TYPE=Release CMAKE_ARGS=-DBUILD_TESTING=ON
	@bench/run.sh build-release

fuzz:
	@scripts/install-deps.sh fuzz
	@FUZZ_SECONDS=$(FUZZ_SECONDS) JOBS=$(JOBS) tests/fuzz/run.sh $(FUZZ_TARGETS)

format: deps
	@git ls-files '*.cpp' '*.h' | xargs $(CLANG_FORMAT) -i

format-check: deps
	@git ls-files '*.cpp' '*.h' | xargs $(CLANG_FORMAT) --dry-run --Werror

clean:
	rm -rf $(BUILD) build-release build-asan build-fuzz build-cov
