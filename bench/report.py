#!/usr/bin/env python3
"""The performance record: one table of Sentry's figures against its references and goals.

Reads what one `make bench` run measured (every figure of a ratio comes from the same run):
  --benchmarks  Google Benchmark's JSON (--benchmark_out), medians of repetitions;
  --counts      bench/count_instructions.py's JSON, callgrind instructions per iteration;
  --terminal    bench/latency/latency.py's JSON, Sentry beside pinentry-curses and the floor;
  --desktop     desktop_latency's JSON, Sentry beside pinentry-gtk-2, zenity and a bare FLTK floor.
A file may instead hold {"skipped": "why"} where this build cannot measure.

A goal not met by its ratio counts as met when Sentry's figure is within 5% of the floor
measured in the same run (a bare FLTK window for the desktop; for one chain link the bare
two-call dispatcher). The terminal's floor, a bare ncurses prompt, has goals of its own
beside those against pinentry-curses instead: both must be met. Two more tables set Sentry
beside every terminal program and every desktop program measured, the floors among them,
with Sentry's ratio to each, and the window's replies and requests counted per key. The
table is a record, not a gate: exit status 0 whether goals are met or not, 1 when a figure
is missing because its measurement failed (not because a peer is absent).

    bench/report.py --benchmarks F --counts F --terminal F --desktop F [--out record.md]
"""

import argparse
import json
import sys

FLOOR_MARGIN = 1.05
TIME_UNITS_NS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}


class Missing(Exception):
    """A figure that is not there: failure is True when a measurement failed to run."""

    def __init__(self, reason, failure=True):
        super().__init__(reason)
        self.reason = reason
        self.failure = failure


def load(path, what):
    if not path:
        raise Missing(f"no {what} given")
    try:
        with open(path) as source:
            data = json.load(source)
    except OSError as error:
        raise Missing(f"no {what} ({error.strerror}: {path})")
    except ValueError as error:
        raise Missing(f"unreadable {what} ({error})")
    if isinstance(data, dict) and "skipped" in data:
        raise Missing(data["skipped"], failure=False)
    if isinstance(data, dict) and "error" in data:
        raise Missing(f"{what}: {data['error']}")
    return data


class Source:
    """One input file; its loading error is kept and given for every figure it lacks."""

    def __init__(self, path, what):
        try:
            self.data = load(path, what)
            self.missing = None
        except Missing as missing:
            self.data = None
            self.missing = missing

    def need(self):
        if self.missing is not None:
            raise self.missing
        return self.data


class Benchmarks(Source):
    def __init__(self, path):
        super().__init__(path, "Google Benchmark output")

    def median_ns(self, name):
        """The median CPU time of the benchmark, in nanoseconds."""
        data = self.need()
        for entry in data.get("benchmarks", []):
            if entry.get("run_name") != name:
                continue
            if entry.get("error_occurred"):
                raise Missing(f"{name}: {entry.get('error_message', 'error')}")
            if entry.get("aggregate_name") == "median":
                return entry["cpu_time"] * TIME_UNITS_NS[entry.get("time_unit", "ns")]
        raise Missing(f"{name} not in the Google Benchmark output")

    def repetitions(self):
        for entry in (self.data or {}).get("benchmarks", []):
            if "repetitions" in entry:
                return entry["repetitions"]
        return None


class Counts(Source):
    def __init__(self, path):
        super().__init__(path, "callgrind counts")

    def per_iteration(self, name):
        data = self.need()
        if name in data.get("cases", {}):
            return data["cases"][name]["per_iteration"]
        errors = data.get("errors", {})
        reason = errors.get(name) or errors.get("valgrind") or f"{name} was not counted"
        raise Missing(reason)


class Programs(Source):
    """The latency harnesses' records: {"programs": {id: {"status": ..., figures}}}."""

    def figure(self, program, field):
        data = self.need()
        entry = data.get("programs", {}).get(program)
        if entry is None:
            raise Missing(f"{program} not in the {self.what}")
        if entry.get("status") != "measured":
            name = entry.get("name", program)
            reason = entry.get("reason", entry.get("status"))
            raise Missing(reason if reason.startswith(name) else f"{name}: {reason}",
                          failure=entry.get("status") == "failed")
        return entry[field]

    def __init__(self, path, what):
        super().__init__(path, what)
        self.what = what


class Row:
    def __init__(self, figure, unit, digits, sentry, reference=None, goal=None, floor=None,
                 floor_name="", note=None):
        """sentry, reference and floor are callables returning a number or raising Missing."""
        self.figure = figure
        self.unit = unit
        self.digits = digits
        self.goal = goal
        self.note = note
        self.floor_name = floor_name
        self.values = {}
        self.missing = {}
        for key, get in (("sentry", sentry), ("reference", reference), ("floor", floor)):
            if get is None:
                continue
            try:
                self.values[key] = get()
            except Missing as missing:
                self.missing[key] = missing

    def show(self, key):
        if key in self.values:
            return f"{self.values[key]:.{self.digits}f} {self.unit}"
        return "—"

    def cells(self):
        sentry = self.values.get("sentry")
        reference = self.values.get("reference")
        floor = self.values.get("floor")
        floor_cell = self.show("floor") + (f" ({self.floor_name})" if "floor" in self.values else "")
        if self.goal is None:
            return [self.figure, self.show("sentry"), "—", "—", self.note, "—",
                    "reported" if sentry is not None else self.not_measured(("sentry",))]
        goal = f"<= {self.goal:.2f}x"
        if sentry is None or reference is None:
            return [self.figure, self.show("sentry"), self.show("reference"), "—", goal, floor_cell,
                    self.not_measured(("sentry", "reference"))]
        if reference <= 0:
            return [self.figure, self.show("sentry"), self.show("reference"), "—", goal, floor_cell,
                    "not measured: the reference is not above zero"]
        ratio = sentry / reference
        if ratio <= self.goal:
            result = "met"
        elif floor is not None and sentry <= FLOOR_MARGIN * floor:
            result = f"met by floor ({sentry / floor:.2f}x the floor)"
        elif floor is None and "floor" in self.missing:
            result = f"NOT met (floor not measured: {self.missing['floor'].reason})"
        else:
            result = "NOT met"
        return [self.figure, self.show("sentry"), self.show("reference"), f"{ratio:.2f}x", goal, floor_cell,
                result]

    def not_measured(self, keys):
        reasons = []
        for key in keys:
            if key in self.missing and self.missing[key].reason not in reasons:
                reasons.append(self.missing[key].reason)
        return "not measured: " + "; ".join(reasons)

    def failed(self):
        return any(m.failure for m in self.missing.values())


# The terminal programs of bench/latency/latency.py, in the order of the table, and the
# figures of each with their units and digits.
TERMINAL_PROGRAMS = ["sentry", "pinentry-curses", "dialog", "floor"]
TERMINAL_FIGURES = [("start_ms", "start to drawn panel", "ms", 2), ("echo_ms", "key to echo", "ms", 3),
                    ("peak_mib", "peak RSS", "MiB", 2)]


def terminal_table(terminal):
    """Every terminal program measured, the floor among them, each figure with Sentry's ratio to it."""
    if terminal.data is None:
        return []
    programs = terminal.data.get("programs", {})
    sentry = programs.get("sentry", {})
    lines = ["| terminal program | " + " | ".join(title for _, title, _, _ in TERMINAL_FIGURES) + " |",
             "|---|" + "---:|" * len(TERMINAL_FIGURES)]
    for key in TERMINAL_PROGRAMS:
        entry = programs.get(key)
        if entry is None:
            continue
        name = entry.get("name", key)
        if entry.get("status") != "measured":
            lines.append(f"| {name} | {entry.get('reason', entry.get('status'))} |" + " |" * (len(TERMINAL_FIGURES) - 1))
            continue
        cells = []
        for field, _, unit, digits in TERMINAL_FIGURES:
            cell = f"{entry[field]:.{digits}f} {unit}"
            if key != "sentry" and sentry.get("status") == "measured" and entry[field] > 0:
                cell += f" (Sentry {sentry[field] / entry[field]:.2f}x)"
            cells.append(cell)
        lines.append(f"| {name} | " + " | ".join(cells) + " |")
    return lines


def difference(first, second):
    return lambda: first() - second()


def mean(first, second):
    return lambda: (first() + second()) / 2


DESKTOP_PROGRAMS = (("sentry", "Sentry"), ("pinentry-gtk2", "pinentry-gtk-2"), ("zenity", "zenity --password"),
                    ("floor", "bare FLTK (floor)"))


def desktop_beside(desktop):
    """The window beside each peer and the floor: the figures, Sentry's ratio to each, and the
    replies each program waited for (a round trip to the X server each) and the requests it
    sent per key."""
    lines = ["| desktop program | start to drawn | key to drawn | peak RSS | Sentry's ratios (start, key, RSS) "
             "| replies: first drawing, first key, a later key | requests a later key |",
             "|---|---:|---:|---:|---|---|---:|"]
    if desktop.data is None:
        reason = desktop.missing.reason if desktop.missing else "no desktop record"
        return lines + [f"| not measured: {reason} | | | | | | |"]
    programs = desktop.data.get("programs", {})
    ours = programs.get("sentry", {})
    fields = ("start_ms", "key_ms", "peak_mib")
    for program, name in DESKTOP_PROGRAMS:
        entry = programs.get(program)
        if entry is None or entry.get("status") != "measured":
            status = "not in the record" if entry is None else entry.get("reason", entry.get("status"))
            lines.append(f"| {name} | — | — | — | — | not measured: {status} | — |")
            continue
        if program == "sentry" or ours.get("status") != "measured":
            ratios = "—"
        else:
            ratios = ", ".join(f"{ours[f] / entry[f]:.2f}x" if entry[f] > 0 else "—" for f in fields)
        replies = entry.get("replies")
        if replies and replies.get("keys", 0) > 1:
            later = replies["keys"] - 1
            waited = (f"{replies['start']}, {replies['first_key']}, {replies['later_keys'] / later:.2f}"
                      + (f" ({replies['answered']})" if replies.get("answered") else ""))
            requests = f"{replies['later_key_requests'] / later:.1f}"
        else:
            waited, requests = "—", "—"
        lines.append(f"| {name} | {entry['start_ms']:.1f} ms | {entry['key_ms']:.2f} ms | {entry['peak_mib']:.1f} MiB "
                     f"| {ratios} | {waited} | {requests} |")
    return lines


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--benchmarks", help="Google Benchmark JSON output")
    parser.add_argument("--counts", help="bench/count_instructions.py output")
    parser.add_argument("--terminal", help="bench/latency/latency.py --json output")
    parser.add_argument("--desktop", help="desktop_latency --json output")
    parser.add_argument("--out", help="also writes the table to this file")
    args = parser.parse_args()

    bench = Benchmarks(args.benchmarks)
    counts = Counts(args.counts)
    terminal = Programs(args.terminal, "terminal latency record")
    desktop = Programs(args.desktop, "desktop latency record")

    def t(name):
        return lambda: bench.median_ns(name)

    def i(name):
        return lambda: counts.per_iteration(name)

    def term(program, field):
        return lambda: terminal.figure(program, field)

    def desk(program, field):
        return lambda: desktop.figure(program, field)

    # Both links:0 cases call the control's own callback directly, the same work measured
    # twice: their mean is the one baseline of the two extra costs, so that the noise of
    # either measurement does not enter one side of the ratio only.
    direct_call = mean(t("ToolboxDispatch/links:0"), t("BareDispatch/links:0"))

    rows = [
        Row("password key / plain key, time", "ns", 1, t("PasswordCtrlKey"), t("PlainStringCtrlKey"), 2.0),
        Row("password key / plain key, instructions", "instr", 1, i("PasswordCtrlKey"),
            i("PlainStringCtrlKey"), 2.0),
        Row("plain key, time", "ns", 1, t("PlainStringCtrlKey"), note="cheaper than the previous record"),
        Row("plain key, instructions", "instr", 1, i("PlainStringCtrlKey"),
            note="cheaper than the previous record"),
        Row("one chain link's extra cost / a bare two-call dispatcher's, time", "ns", 2,
            difference(t("ToolboxDispatch/links:1"), direct_call),
            difference(t("BareDispatch/links:1"), direct_call), 1.25,
            difference(t("BareDispatch/links:1"), direct_call), "bare dispatcher"),
        Row("one chain link's extra cost / a bare two-call dispatcher's, instructions", "instr", 1,
            difference(i("ToolboxDispatch/links:1"), i("ToolboxDispatch/links:0")),
            difference(i("BareDispatch/links:1"), i("BareDispatch/links:0")), 1.25,
            difference(i("BareDispatch/links:1"), i("BareDispatch/links:0")), "bare dispatcher"),
        Row("terminal: start to drawn panel / pinentry-curses", "ms", 2, term("sentry", "start_ms"),
            term("pinentry-curses", "start_ms"), 0.9),
        Row("terminal: start to drawn panel / bare ncurses floor", "ms", 2, term("sentry", "start_ms"),
            term("floor", "start_ms"), 1.10),
        Row("terminal: keystroke to echo / pinentry-curses", "ms", 3, term("sentry", "echo_ms"),
            term("pinentry-curses", "echo_ms"), 1.0),
        Row("terminal: keystroke to echo / bare ncurses floor", "ms", 3, term("sentry", "echo_ms"),
            term("floor", "echo_ms"), 1.05),
        Row("terminal: peak RSS / pinentry-curses", "MiB", 2, term("sentry", "peak_mib"),
            term("pinentry-curses", "peak_mib"), 1.0),
        Row("terminal: peak RSS / bare ncurses floor", "MiB", 2, term("sentry", "peak_mib"),
            term("floor", "peak_mib"), 1.05),
        Row("desktop: start to drawn window / pinentry-gtk-2", "ms", 1, desk("sentry", "start_ms"),
            desk("pinentry-gtk2", "start_ms"), 0.8, desk("floor", "start_ms"), "bare FLTK"),
        Row("desktop: keystroke to drawn / pinentry-gtk-2", "ms", 2, desk("sentry", "key_ms"),
            desk("pinentry-gtk2", "key_ms"), 0.5, desk("floor", "key_ms"), "bare FLTK"),
        Row("desktop: peak RSS / pinentry-gtk-2", "MiB", 1, desk("sentry", "peak_mib"),
            desk("pinentry-gtk2", "peak_mib"), 0.65, desk("floor", "peak_mib"), "bare FLTK"),
    ]

    lines = ["| figure | Sentry | reference | ratio | goal | floor | result |",
             "|---|---:|---:|---:|---|---:|---|"]
    for row in rows:
        lines.append("| " + " | ".join(row.cells()) + " |")

    lines += [""] + desktop_beside(desktop)

    sources = []
    repetitions = bench.repetitions()
    sources.append("time: Google Benchmark, median CPU time"
                   + (f" of {repetitions} repetitions" if repetitions else ""))
    sources.append("instructions: callgrind, per iteration from two runs of fixed iteration counts")
    sources.append("a chain link's extra cost: ToolboxDispatch links:1 minus the own callback called directly; "
                   "the bare dispatcher's: BareDispatch links:1 minus the same; in time the direct call is the "
                   "mean of both links:0 cases, in instructions each case's own links:0; all in the same binary")
    if terminal.data:
        sources.append(f"terminal: {terminal.data.get('terminal', 'pty')}, medians of {terminal.data.get('rounds')} "
                       f"starts and {terminal.data.get('keys')} keys a start")
    if desktop.data:
        sources.append(f"desktop: {desktop.data.get('server', 'Xvfb')}, medians of {desktop.data.get('runs')} "
                       f"starts and {desktop.data.get('keys')} keys a start; key to drawn is from an XTEST key in "
                       f"the keyboard's map to the first changed pixels (DAMAGE); replies and requests counted on "
                       f"one more run of each program through a relay that reads the protocol, untimed")
    sources.append(f"a goal not met by its ratio is met by the floor when Sentry is within "
                   f"{round((FLOOR_MARGIN - 1) * 100)}% of it")
    text = "\n".join(lines) + "\n\n"
    terminal_lines = terminal_table(terminal)
    if terminal_lines:
        text += "\n".join(terminal_lines) + "\n\n"
    text += "\n".join(f"- {s}" for s in sources) + "\n"

    print(text, end="")
    if args.out:
        with open(args.out, "w") as out:
            out.write(text)
    failed = [row.figure for row in rows if row.failed()]
    if failed:
        print(f"\nreport: {len(failed)} figure(s) not measured because a measurement failed", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
