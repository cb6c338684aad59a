#!/usr/bin/env python3
"""Instructions per iteration of chosen benchmarks, counted by callgrind.

Each benchmark runs under valgrind --tool=callgrind twice, for two fixed iteration
counts (sentry_bench --fixed_iterations=N); the difference of the two totals divided by
the difference of the counts is the cost of one iteration, with the start-up and the
benchmark's set-up cancelled out. Writes a JSON file and prints a short table.

    bench/count_instructions.py --bench build/bin/sentry_bench --out counts.json
"""

import argparse
import concurrent.futures
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

# (benchmark name, the two iteration counts). The keys cost a thousand instructions and
# more, a call through a pointer about ten, hence more iterations there. The key counts
# are even: the keys alternate a character and Backspace.
CASES = [
    ("PlainStringCtrlKey", 2000, 12000),
    ("PasswordCtrlKey", 2000, 12000),
    ("ToolboxDispatch/links:0", 10000, 210000),
    ("ToolboxDispatch/links:1", 10000, 210000),
    ("BareDispatch/links:0", 10000, 210000),
    ("BareDispatch/links:1", 10000, 210000),
]


def total_instructions(bench, name, iterations, workdir):
    """Runs one benchmark under callgrind; returns its total instructions or raises."""
    out = os.path.join(workdir, f"{re.sub(r'[^A-Za-z0-9]', '_', name)}.{iterations}.out")
    command = ["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}",
               bench, f"--benchmark_filter=^{re.escape(name)}(/|$)", f"--fixed_iterations={iterations}"]
    run = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if run.returncode != 0:
        raise RuntimeError(f"{name} x{iterations} exited with {run.returncode}: {run.stderr.strip()[-400:]}")
    # A benchmark that skips itself (the run time did not start) still exits 0.
    if "error_occurred" in run.stdout or "ERROR OCCURRED" in run.stdout:
        raise RuntimeError(f"{name} x{iterations} reported an error: {run.stdout.strip()[-400:]}")
    with open(out) as counts:
        for line in counts:
            if line.startswith("totals:") or line.startswith("summary:"):
                return int(line.split()[1])
    raise RuntimeError(f"{name} x{iterations}: no totals in {out}")


def count(bench, name, low, high, workdir):
    low_total = total_instructions(bench, name, low, workdir)
    high_total = total_instructions(bench, name, high, workdir)
    return {
        "per_iteration": (high_total - low_total) / (high - low),
        "runs": [{"iterations": low, "instructions": low_total},
                 {"iterations": high, "instructions": high_total}],
    }


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--bench", required=True, help="the sentry_bench executable")
    parser.add_argument("--out", required=True, help="the JSON file to write")
    parser.add_argument("--jobs", type=int, default=2, help="valgrind runs at a time")
    args = parser.parse_args()

    record = {"tool": "valgrind --tool=callgrind", "cases": {}, "errors": {}}
    if shutil.which("valgrind") is None:
        record["errors"]["valgrind"] = "valgrind is not installed"
    else:
        record["tool"] = subprocess.run(["valgrind", "--version"], stdout=subprocess.PIPE,
                                        text=True).stdout.strip() + " --tool=callgrind"
        with tempfile.TemporaryDirectory() as workdir, \
                concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
            futures = {name: pool.submit(count, args.bench, name, low, high, workdir)
                       for name, low, high in CASES}
            for name, future in futures.items():
                try:
                    record["cases"][name] = future.result()
                except (RuntimeError, OSError) as error:
                    record["errors"][name] = str(error)

    with open(args.out, "w") as out:
        json.dump(record, out, indent=2)
        out.write("\n")

    print("| benchmark | instructions per iteration |")
    print("|---|---:|")
    for name, _, _ in CASES:
        if name in record["cases"]:
            print(f"| {name} | {record['cases'][name]['per_iteration']:.1f} |")
        else:
            print(f"| {name} | failed: {record['errors'].get(name) or record['errors'].get('valgrind')} |")
    for name, error in record["errors"].items():
        print(f"count_instructions: {name}: {error}", file=sys.stderr)
    return 1 if record["errors"] else 0


if __name__ == "__main__":
    sys.exit(main())
