# A thin wrapper over CMake presets. `make run` and `make test` work on a fresh Debian machine.
.PHONY: all deps build run test lint bench fuzz asan tsan clean install

JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 20

all: build

deps:
	@scripts/install-deps

build: deps
	@cmake --preset default >/dev/null
	@cmake --build --preset default -j $(JOBS)

run: build
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ]; then \
	  echo "No display found: running under the offscreen platform."; \
	  QT_QPA_PLATFORM=offscreen ./build/src/quillane2; \
	else \
	  ./build/src/quillane2; \
	fi

test: build
	@ctest --test-dir build --output-on-failure -j $(JOBS) --timeout 600

# The same run as CI's (.ci/sanitizers: its suppressions, environment and tests).
lint: build
	@scripts/lint build

asan: deps
	@JOBS=$(JOBS) .ci/sanitizers asan

tsan: deps
	@JOBS=$(JOBS) .ci/sanitizers tsan

bench: deps
	@bench/run-all

fuzz: deps
	@cmake --preset fuzz >/dev/null
	@cmake --build --preset fuzz -j $(JOBS)
	@fuzz/run-all build-fuzz/fuzz $(FUZZ_SECONDS)

# Installs stripped programs (QUILLANE_INSTALL_STRIP), the launcher entry, its icon and MIME types.
install: build
	@cmake --install build

clean:
	@rm -rf build build-asan build-tsan build-bench build-fuzz
