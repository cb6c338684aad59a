#!/usr/bin/env python3
"""Latency of password prompts in a terminal: Sentry beside its peers and a floor.

Starts each program in a pseudo-terminal of 80 x 24 cells and measures
  - start to drawn panel: from the spawn to the last byte of the first screen
    (the output has then been quiet for --quiet-ms),
  - keystroke to echo: from writing one key to the terminal until the program
    writes the mask character for it,
  - peak memory: the largest resident set of the process (VmHWM) after the keys.
All are spawned alike (a session of their own, the same environment). The floor
(--floor) is a bare ncurses prompt: a box, a label and a field that echoes masks.
The programs take turns in every round so that a noisy machine hurts all alike.
Figures are medians over the rounds (start, memory) and over every key (echo).
A peer that is not installed is left out and named as such; a program that fails
is dropped from the later rounds and the exit status is 1.

    bench/latency/latency.py --sentry build/bin/sentry [--floor build/bin/curses_floor]
                             [--rounds 20] [--keys 20] [--json FILE]
"""

import argparse
import fcntl
import json
import os
import select
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import time

ROWS, COLS = 24, 80


class Terminal:
    """A pseudo-terminal; the harness plays the terminal on its master side."""

    def __init__(self):
        self.master, self.slave = os.openpty()
        fcntl.ioctl(self.slave, termios.TIOCSWINSZ, struct.pack("HHHH", ROWS, COLS, 0, 0))
        self.name = os.ttyname(self.slave)

    def close(self):
        for fd in (self.master, self.slave):
            try:
                os.close(fd)
            except OSError:
                pass

    def read_until(self, done, deadline):
        """Reads chunks until done(chunk_time, output) is true; returns (output, chunk times)."""
        output = b""
        while time.perf_counter() < deadline:
            ready, _, _ = select.select([self.master], [], [], max(0.0, deadline - time.perf_counter()))
            if not ready:
                break
            try:
                chunk = os.read(self.master, 65536)
            except OSError:
                break
            now = time.perf_counter()
            output += chunk
            if done(now, output):
                return output, now
        return output, None

    def quiet_after(self, seconds):
        """Reads until nothing has come for the given time; returns the last chunk's time."""
        last = None
        output = b""
        while True:
            ready, _, _ = select.select([self.master], [], [], seconds)
            if not ready:
                return output, last
            try:
                chunk = os.read(self.master, 65536)
            except OSError:
                return output, last
            last = time.perf_counter()
            output += chunk


def environment(config_home):
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY", "TMUX")}
    env["TERM"] = "xterm-256color"
    env["LANG"] = "C.UTF-8"
    env["XDG_CONFIG_HOME"] = config_home
    return env


class Program:
    key = ""  # the name in the JSON record
    name = ""
    ready_text = b""  # a text of the drawn panel, so that an error message does not count
    executable = ""
    required = False  # Sentry and the floor are built here: their absence is a failure

    def missing(self):
        """Why the program cannot run here, or None."""
        if shutil.which(self.executable) is None:
            if "/" in self.executable:
                return f"{self.executable} is not there or not executable"
            return f"{self.executable} is not installed"
        return None

    def start(self, terminal, env):
        raise NotImplementedError

    def stop(self, process):
        process.send_signal(signal.SIGTERM)


class Sentry(Program):
    key = "sentry"
    name = "sentry"
    ready_text = "닫기".encode()

    def __init__(self, path):
        self.path = path
        self.executable = path
        self.required = True

    def start(self, terminal, env):
        return subprocess.Popen([self.path, "--frontend", "terminal"], stdin=terminal.slave,
                                stdout=terminal.slave, stderr=terminal.slave, env=env,
                                start_new_session=True)


class Floor(Program):
    key = "floor"
    name = "bare ncurses (floor)"
    ready_text = b"Password:"

    def __init__(self, path):
        self.path = path
        self.executable = path
        self.required = True

    def start(self, terminal, env):
        return subprocess.Popen([self.path], stdin=terminal.slave, stdout=terminal.slave,
                                stderr=terminal.slave, env=env, start_new_session=True)


class Dialog(Program):
    key = "dialog"
    name = "dialog --insecure --passwordbox"
    ready_text = b"ancel"
    executable = "dialog"

    def start(self, terminal, env):
        return subprocess.Popen(["dialog", "--insecure", "--passwordbox", "Password", "10", "40"],
                                stdin=terminal.slave, stdout=terminal.slave, stderr=terminal.slave,
                                env=env, start_new_session=True)


class Pinentry(Program):
    """pinentry-curses talks Assuan on its standard input and output and draws on the tty."""

    key = "pinentry-curses"
    name = "pinentry-curses"
    ready_text = b"ancel"
    executable = "pinentry-curses"

    def start(self, terminal, env):
        process = subprocess.Popen(["pinentry-curses", "--ttyname", terminal.name, "--ttytype",
                                    "xterm-256color", "--lc-ctype", "C.UTF-8"],
                                   stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL, env=env, start_new_session=True)
        process.stdin.write(b"SETDESC Enter the password\nSETPROMPT Password:\nGETPIN\n")
        process.stdin.flush()
        return process

    def stop(self, process):
        process.send_signal(signal.SIGTERM)
        try:
            process.stdin.close()
        except OSError:
            pass


def peak_rss_kib(pid):
    try:
        with open(f"/proc/{pid}/status") as status:
            for line in status:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def run_once(program, keys, quiet, env):
    """One start of the program: (start seconds, [echo seconds], peak KiB), or an error text."""
    terminal = Terminal()
    process = None
    try:
        started = time.perf_counter()
        process = program.start(terminal, env)
        output, seen = terminal.read_until(lambda now, out: program.ready_text in out, started + 10)
        if seen is None:
            return f"{program.name}: no panel within 10 s: {output[-200:]!r}"
        _, last = terminal.quiet_after(quiet)
        drawn = (last or seen) - started

        echoes = []
        for _ in range(keys):
            sent = time.perf_counter()
            os.write(terminal.master, b"a")
            _, echoed = terminal.read_until(lambda now, out: b"*" in out, sent + 5)
            if echoed is None:
                return f"{program.name}: no echo of a key within 5 s"
            echoes.append(echoed - sent)
            terminal.quiet_after(0.02)

        # VmHWM, not the rusage of the child's end: that counts the harness's own memory,
        # which the child shares between the spawn and the exec.
        peak = peak_rss_kib(process.pid)
        program.stop(process)
        process.wait()
        return drawn, echoes, peak
    finally:
        if process is not None and process.returncode is None:
            process.kill()
            process.wait()
        terminal.close()


def summary(values, scale):
    """(median, p90) of the values times scale; the p90 needs two values at least."""
    median = statistics.median(values) * scale
    p90 = statistics.quantiles(values, n=10)[-1] * scale if len(values) > 1 else median
    return median, p90


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--sentry", required=True, help="the sentry executable (an optimised build)")
    parser.add_argument("--floor", help="the bare ncurses prompt measured as the floor (curses_floor)")
    parser.add_argument("--rounds", type=int, default=20, help="starts of each program")
    parser.add_argument("--keys", type=int, default=20,
                        help="keys typed in each start (at most 20: then Sentry's field scrolls, "
                             "and a scrolled field of masks shows no new mask)")
    parser.add_argument("--quiet-ms", type=float, default=150.0,
                        help="silence after which the first screen counts as drawn")
    parser.add_argument("--json", help="also writes the figures to this file, for bench/report.py")
    args = parser.parse_args()

    programs = [Sentry(os.path.abspath(args.sentry)), Pinentry(), Dialog()]
    if args.floor:
        programs.append(Floor(os.path.abspath(args.floor)))
    record = {"rounds": args.rounds, "keys": args.keys, "quiet_ms": args.quiet_ms,
              "terminal": f"{COLS}x{ROWS} pty, TERM=xterm-256color", "programs": {}}
    failed = False
    for program in programs:
        reason = program.missing()
        if reason is not None:
            status = "failed" if program.required else "not installed"
            failed = failed or program.required
            record["programs"][program.key] = {"name": program.name, "status": status, "reason": reason}
            print(f"latency: {reason}; left out", file=sys.stderr)
    running = [p for p in programs if p.key not in record["programs"]]
    results = {p.key: {"start": [], "echo": [], "peak": []} for p in running}
    with tempfile.TemporaryDirectory() as config_home:
        env = environment(config_home)
        for _ in range(args.rounds):
            for program in list(running):
                outcome = run_once(program, args.keys, args.quiet_ms / 1000.0, env)
                if isinstance(outcome, str):
                    print(outcome, file=sys.stderr)
                    record["programs"][program.key] = {"name": program.name, "status": "failed",
                                                       "reason": outcome}
                    running.remove(program)
                    failed = True
                    continue
                drawn, echoes, peak = outcome
                results[program.key]["start"].append(drawn)
                results[program.key]["echo"].extend(echoes)
                results[program.key]["peak"].append(peak)

    figures = {}
    print(f"{args.rounds} starts and {args.rounds * args.keys} keys per program, medians (p90 in brackets)\n")
    print("| program | start to drawn panel | key to echo | peak memory |")
    print("|---|---|---|---|")
    for program in programs:
        if program not in running:
            entry = record["programs"][program.key]
            print(f"| {program.name} | {entry['reason']} | | |")
            continue
        r = results[program.key]
        start, start90 = summary(r["start"], 1000)
        echo, echo90 = summary(r["echo"], 1000)
        peak = statistics.median(r["peak"]) / 1024
        figures[program.key] = (start, echo, peak)
        record["programs"][program.key] = {
            "name": program.name, "status": "measured", "starts": len(r["start"]), "keys": len(r["echo"]),
            "start_ms": start, "start_p90_ms": start90, "echo_ms": echo, "echo_p90_ms": echo90,
            "peak_mib": peak}
        print(f"| {program.name} | {start:.2f} ms ({start90:.2f}) | {echo:.3f} ms ({echo90:.3f}) | {peak:.2f} MiB |")

    if args.json:
        with open(args.json, "w") as out:
            json.dump(record, out, indent=2)
            out.write("\n")

    # Sentry's goals against pinentry-curses and against the floor: (figure, unit, digits,
    # ratio to pinentry-curses, ratio to the floor).
    goals = [("start", "ms", 2, 0.9, 1.10), ("key to echo", "ms", 3, 1.0, 1.05),
             ("peak memory", "MiB", 2, 1.0, 1.05)]
    sentry = figures.get("sentry")
    if sentry is not None:
        print()
        for index, (figure, unit, digits, *limits) in enumerate(goals):
            for reference, limit in zip(("pinentry-curses", "floor"), limits):
                if reference not in figures:
                    continue
                value, bound = sentry[index], limit * figures[reference][index]
                print(f"{'met    ' if value <= bound else 'NOT met'}  {figure} <= {limit:.2f} x {reference}: "
                      f"{value:.{digits}f} vs {bound:.{digits}f} {unit} ({value / figures[reference][index]:.2f}x)")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
