# The two set-up commands (see README.md): `make run ARGS='PATH…'` and `make test`.
# Both install what is missing first, so they work on a fresh Debian 12 machine.

BUILD      := build
ASAN_BUILD := build-asan
FUZZ_BUILD := build-fuzz
WINDOWS_BUILD := build-windows
FUZZ_SECONDS ?= 60
CMAKE_GEN  := -G Ninja
JOBS       ?= $(shell nproc)

.PHONY: all deps build build-asan windows run test test-normal test-asan test-windows bench fuzz soak package windows-package clean

all: build

deps:
	@scripts/install-deps

build: deps
	cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j $(JOBS)

build-asan: deps
	cmake -S . -B $(ASAN_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRENVOXA_SANITIZE=ON
	cmake --build $(ASAN_BUILD) -j $(JOBS)

# The 64-bit Windows build, cross-built with mingw-w64: build-windows/bin/*.exe.
windows: deps
	cmake -S . -B $(WINDOWS_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
	cmake --build $(WINDOWS_BUILD) -j $(JOBS)

# Without a display (and no QT_QPA_PLATFORM of the caller's) the windows are drawn offscreen: the
# progress window still converts the files; the folder dialog then waits for a click no one can give.
run: build
	@if [ -z "$$QT_QPA_PLATFORM$$DISPLAY$$WAYLAND_DISPLAY" ]; then \
	  echo "no display: the windows are drawn offscreen" >&2; export QT_QPA_PLATFORM=offscreen; fi; \
	$(BUILD)/bin/brenvoxa $(ARGS)

test-normal: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-asan: build-asan
	ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

# The Windows suites, under Wine (tests/windows/WineTests.cmake).
test-windows: windows
	ctest --test-dir $(WINDOWS_BUILD) --output-on-failure -j $(JOBS)

test: test-normal test-asan test-windows

# Each libFuzzer target for FUZZ_SECONDS, starting from its committed corpus.
fuzz: deps
	cmake -S . -B $(FUZZ_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-14 -DBRENVOXA_FUZZ=ON
	tests/reliability/fuzz/run-fuzzers $(FUZZ_BUILD) $(FUZZ_SECONDS)

# The long variants of the reliability suite.
soak: build
	python3 tests/reliability/crash.py --cli $(BUILD)/bin/brenvoxa-cli --soak

# The benchmarks against the copy floor and the peers, on the release build: one table of medians.
# Debian's own Python (installed by install-deps) runs the harness and the Python peers.
BENCH_RUNS ?= 5
bench: build
	/usr/bin/python3 bench/run_bench.py --build $(BUILD) --runs $(BENCH_RUNS)

# The Debian package, from the release build: build/brenvoxa_VERSION_ARCH.deb.
package: build
	cd $(BUILD) && cpack -G DEB

# The Windows installer and portable zip: build-windows/brenvoxa-VERSION.msi and
# build-windows/brenvoxa-VERSION-windows-x64.zip.
windows-package: windows
	cmake --build $(WINDOWS_BUILD) --target windows-package

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(WINDOWS_BUILD)
