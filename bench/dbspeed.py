#!/usr/bin/env python3
"""Times large registration and test runs of one or more veska executables.

    bench/dbspeed.py [--messages N] [--runs R] [--workdir DIR] NAME=EXE [NAME=EXE ...]

For every executable, R rounds of (the median is printed):
  reg -g   register N good messages into a fresh database
  reg -b   register N spam messages into that database
  test -t -u   test and filter a fresh copy of an N-message poll buffer on
           the database just trained (with the same executable)

The buffers are written once into DIR (default: a new directory under /tmp)
in the style of examples/make_examples.py, with a few extra words per
message drawn from a large vocabulary, so that the word tables grow as in
a real database.  Compare a build with the database settings of interest
against one without them, e.g.

    bench/dbspeed.py before=/tmp/veska-before after=build/src/veska
"""

import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "examples"))
import make_examples  # noqa: E402

VOCABULARY = 40000
EXTRA_WORDS = 12


def extra_line(rnd, vocab):
    return " ".join(rnd.choice(vocab) for _ in range(EXTRA_WORDS))


def write_buffer(path, builder, kind, count, rnd, vocab):
    with open(path, "wb") as f:
        for i in range(count):
            spam = kind == "bad" or (kind == "poll" and i % 3 == 0)
            raw, _, _ = builder.spam() if spam else builder.good()
            # The message ends with its body; add one line of extra words
            # and fix LEN.
            head, body = raw.split(b"\r\n\r\n", 1)
            body += extra_line(rnd, vocab).encode("cp437") + b"\r\n"
            lines = [l for l in head.split(b"\r\n") if not l.startswith(b"LEN: ")]
            lines.append(b"LEN: " + str(len(body)).encode())
            f.write(b"\r\n".join(lines) + b"\r\n\r\n" + body)


def make_buffers(workdir, count):
    rnd = random.Random(4711)
    letters = "abcdefghijklmnopqrstuvwxyz"
    vocab = ["".join(rnd.choice(letters) for _ in range(rnd.randint(5, 11)))
             for _ in range(VOCABULARY)]
    for kind, seed, day in (("good", 1, "20050310"), ("bad", 2, "20050311"),
                            ("poll", 3, "20050327")):
        write_buffer(os.path.join(workdir, kind + ".zer"),
                     make_examples.Builder(seed, day), kind, count, rnd, vocab)


def run(exe, cwd, args):
    start = time.perf_counter()
    r = subprocess.run([exe] + args, cwd=cwd, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
    elapsed = time.perf_counter() - start
    if r.returncode != 0:
        sys.exit("%s %s failed with %d" % (exe, " ".join(args), r.returncode))
    return elapsed


def remove_db(cwd):
    for suffix in ("", "-journal", "-wal", "-shm"):
        try:
            os.remove(os.path.join(cwd, "spam.db" + suffix))
        except FileNotFoundError:
            pass


def one_round(exe, cwd, workdir):
    """One registration of each kind into a fresh database, then one test
    run on it; the seconds of each."""
    common = ["-dspam.db", "-o" + os.path.join(cwd, "veska.log")]
    remove_db(cwd)
    reg_g = run(exe, cwd, ["-g"] + common + [os.path.join(workdir, "good.zer")])
    reg_b = run(exe, cwd, ["-b"] + common + [os.path.join(workdir, "bad.zer")])
    shutil.copyfile(os.path.join(workdir, "poll.zer"), os.path.join(cwd, "poll.zer"))
    test = run(exe, cwd, ["-t", "-u"] + common + ["poll.zer"])
    return {"reg -g": reg_g, "reg -b": reg_b, "test -t -u": test}


def measure(exes, workdir, runs):
    """The executables take turns round by round, so that a change in the
    machine's load hits all of them alike."""
    times = {name: {} for name, _ in exes}
    for _ in range(runs):
        for name, exe in exes:
            cwd = os.path.join(workdir, "run-" + name)
            os.makedirs(cwd, exist_ok=True)
            for step, t in one_round(exe, cwd, workdir).items():
                times[name].setdefault(step, []).append(t)
    return {name: {step: statistics.median(ts) for step, ts in steps.items()}
            for name, steps in times.items()}


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--messages", type=int, default=10000)
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--workdir")
    ap.add_argument("exes", nargs="+", metavar="NAME=EXE")
    args = ap.parse_args()
    workdir = args.workdir or tempfile.mkdtemp(prefix="veska-dbspeed-")
    os.makedirs(workdir, exist_ok=True)
    make_buffers(workdir, args.messages)
    print("%d messages per buffer, median of %d runs, seconds (buffers in %s)"
          % (args.messages, args.runs, workdir))
    exes = []
    for arg in args.exes:
        name, exe = arg.split("=", 1)
        exes.append((name, os.path.abspath(exe)))
    for name, result in measure(exes, workdir, args.runs).items():
        print("%-10s " % name + "  ".join("%s %7.2f" % kv for kv in result.items()))

if __name__ == "__main__":
    main()
