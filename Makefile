# Entry points; see README.md. Each target installs what is missing first.
JOBS ?= $(shell nproc)
MAKEFLAGS += --no-print-directory
PRESETS_TEST := default asan tsan
# Seconds each fuzz target runs in `make fuzz`; operations of `make soak` (those on two
# threads, SOAK_THREADED_OPERATIONS, default to a tenth of them: see scripts/soak).
FUZZ_SECONDS ?= 60
SOAK_OPERATIONS ?= 1000000
# `make screenshots KEEP=1` also copies the chosen pictures to docs/.
KEEP ?=

.PHONY: all deps format-check build programs run test fuzz soak bench screenshots package clean

all: build

deps:
	@scripts/install-deps

build: deps
	@cmake --preset default >/dev/null
	@cmake --build --preset default -j $(JOBS)

# Only the two programs and their data files: the tests wait for `make test`.
programs: deps
	@JOBS=$(JOBS) scripts/build-programs

run: programs
	@scripts/run-sentry

# The layout check comes first: it takes seconds, the builds minutes.
format-check: deps
	@scripts/check-format

test: deps format-check
	@set -e; for p in $(PRESETS_TEST); do \
	  echo "== $$p: configure and build"; \
	  cmake --preset $$p >/dev/null; \
	  cmake --build --preset $$p -j $(JOBS); \
	done
	@scripts/run-tests $(PRESETS_TEST)

fuzz: deps
	@FUZZ_SECONDS=$(FUZZ_SECONDS) JOBS=$(JOBS) scripts/fuzz

soak: deps
	@SOAK_OPERATIONS=$(SOAK_OPERATIONS) JOBS=$(JOBS) scripts/soak

bench: build
	@scripts/run-bench

screenshots: build
	@scripts/screenshots $(if $(KEEP),--keep)

package: build
	@cmake --build --preset default --target package

clean:
	rm -rf build build-asan build-tsan build-fuzz
