#!/usr/bin/env bash
# Clones the repository (its committed state) into a scratch folder and runs there the build
# step of `make run` (`make programs`), as a new user's first run would: build/bin must then
# hold the two programs and their data files and no test, and a second run, with nothing
# changed, builds and prints nothing.
#
# Usage: make_run_build_test.sh SOURCE_DIR
# Exits 0 when every check passes, 1 when one fails, 77 (skipped) when SOURCE_DIR is no
# git repository.
set -uo pipefail

source_dir=$1

if ! git -C "$source_dir" rev-parse --git-dir >/dev/null 2>&1; then
  echo "SKIPPED: $source_dir is no git repository, so there is nothing to clone"
  exit 77
fi

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

work=$(mktemp -d /tmp/sentry-make-run-XXXXXX)
trap 'rm -rf "$work"' EXIT
# The make that runs the suite must not lend this one its jobs or its flags.
unset MAKEFLAGS MFLAGS MAKELEVEL

if ! git clone --quiet "$source_dir" "$work/clone" >"$work/clone.log" 2>&1; then
  cat "$work/clone.log"
  fail "git clone of $source_dir failed"
  exit 1
fi
cd "$work/clone" || exit 1

if ! make programs JOBS=4 >"$work/first.log" 2>&1; then
  cat "$work/first.log"
  fail "make programs failed in a fresh clone"
  exit 1
fi
pass "make programs built in a fresh clone"

for file in sentry sentry-desktop Sentry.uir sentry.toml locale/ko/LC_MESSAGES/sentry.mo \
  locale/ko/LC_MESSAGES/sentry-uirt.mo; do
  if [ -f "build/bin/$file" ]; then
    pass "build/bin holds $file"
  else
    fail "build/bin lacks $file"
  fi
done
for program in sentry sentry-desktop; do
  [ -x "build/bin/$program" ] || fail "build/bin/$program is not executable"
done
others=$(cd build/bin && ls -A | grep -v -x -E 'sentry|sentry-desktop|Sentry\.uir|sentry\.toml|locale')
if [ -z "$others" ]; then
  pass "build/bin holds nothing else: no test, benchmark or helper"
else
  fail "build/bin holds more than the programs: $(echo "$others" | tr '\n' ' ')"
fi
# What the user reads: the build's progress, none of make's or cmake's bookkeeping.
chatter=$(grep -E 'Built target|Scanning dependencies|Consolidate compiler|^-- ' "$work/first.log")
if [ -z "$chatter" ]; then
  pass "the build printed its progress only"
else
  fail "the build printed bookkeeping: $(echo "$chatter" | head -n 3)"
fi
grep -q 'Linking CXX executable.*sentry-desktop' "$work/first.log" ||
  fail "the build's progress does not show sentry-desktop linked: $(tail -n 3 "$work/first.log")"

if ! make programs JOBS=4 >"$work/second.log" 2>&1; then
  cat "$work/second.log"
  fail "make programs failed with nothing changed"
elif [ -s "$work/second.log" ]; then
  fail "make programs with nothing changed printed: $(head -n 3 "$work/second.log")"
else
  pass "make programs with nothing changed printed nothing"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all checks passed"
