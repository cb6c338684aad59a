# Entry points; see README.md. Each target installs what is missing first.
JOBS ?= $(shell nproc)
MAKEFLAGS += --no-print-directory
PRESETS_TEST := default asan tsan

.PHONY: all deps build run test bench package clean

all: build

deps:
	@scripts/install-deps

build: deps
	@cmake --preset default >/dev/null
	@cmake --build --preset default -j $(JOBS)

run: build
	./build/bin/sentry

test: deps
	@set -e; for p in $(PRESETS_TEST); do \
	  echo "== $$p: configure and build"; \
	  cmake --preset $$p >/dev/null; \
	  cmake --build --preset $$p -j $(JOBS); \
	done
	@scripts/run-tests $(PRESETS_TEST)

bench: build
	@scripts/run-bench

package: build
	@cmake --build --preset default --target package

clean:
	rm -rf build build-asan build-tsan
