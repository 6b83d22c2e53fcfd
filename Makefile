# The two set-up commands (see README.md): `make run ARGS='PATH…'` and `make test`.
# Both install what is missing first, so they work on a fresh Debian 12 machine: `make run` and
# `make build` what building and running needs, `make package` what the .deb adds to that, the
# other targets what testing adds as well.
# Each configuration is a preset of CMakePresets.json: release (build/), asan (build-asan/), fuzz
# (build-fuzz/), windows (build-windows/).

BUILD      := build
ASAN_BUILD := build-asan
FUZZ_BUILD := build-fuzz
WINDOWS_BUILD := build-windows
FUZZ_SECONDS ?= 60
JOBS       ?= $(shell nproc)

.PHONY: all deps package-deps test-deps build build-tests build-asan windows run test test-normal test-asan test-windows \
        bench fuzz soak package windows-package clean

all: build

deps:
	@scripts/install-deps

package-deps:
	@scripts/install-deps --package

test-deps:
	@scripts/install-deps --test

# The programs. Tests and benchmarks, once turned on in build/ (make test, make bench), stay on.
build: deps
	cmake --preset release
	cmake --build --preset release -j $(JOBS)

# The release build with its tests.
build-tests: test-deps
	cmake --preset release -DBUILD_TESTING=ON
	cmake --build --preset release -j $(JOBS)

build-asan: test-deps
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)

# The 64-bit Windows build, cross-built with mingw-w64, with its tests: build-windows/bin/*.exe.
windows: test-deps
	cmake --preset windows
	cmake --build --preset windows -j $(JOBS)

# Without a display (and no QT_QPA_PLATFORM of the caller's) the windows are drawn offscreen: the
# progress window still converts the files; the folder dialog then waits for a click no one can
# give, so the target says so and names the command-line program's walk instead.
run: build
	@if [ -z "$$QT_QPA_PLATFORM$$DISPLAY$$WAYLAND_DISPLAY" ]; then \
	  echo "no display: the windows are drawn offscreen, where no one can click them." >&2; \
	  echo "Files are converted; a folder's dialog waits for a click no one can give (Ctrl-C ends it):" >&2; \
	  echo "walk a folder with $(BUILD)/bin/brenvoxa-cli -e FOLDER (encode) or -d FOLDER (decode)." >&2; \
	  export QT_QPA_PLATFORM=offscreen; fi; \
	$(BUILD)/bin/brenvoxa $(ARGS)

test-normal: build-tests
	ctest --preset release -j $(JOBS)

test-asan: build-asan
	ctest --preset asan -j $(JOBS)

# The Windows suites, under Wine (tests/windows/WineTests.cmake).
test-windows: windows
	ctest --preset windows -j $(JOBS)

test: test-normal test-asan test-windows

# Each libFuzzer target for FUZZ_SECONDS, starting from its committed corpus.
fuzz: test-deps
	cmake --preset fuzz
	tests/reliability/fuzz/run-fuzzers $(FUZZ_BUILD) $(FUZZ_SECONDS)

# The long variants of the reliability suite.
soak: test-deps build
	python3 tests/reliability/crash.py --cli $(BUILD)/bin/brenvoxa-cli --soak

# The benchmarks against the copy floor and the peers, on the release build: one table of medians.
# Debian's own Python (installed by install-deps --test) runs the harness and the Python peers.
BENCH_RUNS ?= 5
bench: test-deps
	cmake --preset release -DBRENVOXA_BENCHMARKS=ON
	cmake --build --preset release -j $(JOBS)
	/usr/bin/python3 bench/run_bench.py --build $(BUILD) --runs $(BENCH_RUNS)

# The Debian package, from the release build: build/brenvoxa_VERSION_ARCH.deb. It needs the build's
# packages and CPack's Debian tools, none of the test toolchain.
package: package-deps build
	cd $(BUILD) && cpack -G DEB

# The Windows installer and portable zip: build-windows/brenvoxa-VERSION.msi and
# build-windows/brenvoxa-VERSION-windows-x64.zip.
windows-package: windows
	cmake --build $(WINDOWS_BUILD) --target windows-package

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(WINDOWS_BUILD)
