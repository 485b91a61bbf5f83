#!/usr/bin/env python3
"""Measures VESKA beside bogofilter on the converted corpus; prints one table.

Started by bench/run, which installs, builds and converts first.  Every
timed figure is the median of --runs runs (the 1 GB rows: --big-runs); the
runs of the two programs alternate.  Times are wall-clock times of the
whole process; peak memory is the process's maximum resident set size
(GNU time's %M).
Copies of buffers and databases that a run changes are made before the
clock starts.  Progress goes to stderr, the table to stdout and to
RESULTS/table.txt.
"""

import argparse
import hashlib
import os
import re
import shutil
import sqlite3
import statistics
import subprocess
import sys
import time

import synth

ONE_MILLION = 1_000_000
HEADER_LINES = (100_000, 300_000)
MEMORY_REPEATS = (1, 4, 16)
BIG_BYTES = 1_000_000_000
BOGO_SPAM = "S"
TIME = "/usr/bin/time"


def log(text):
    print(text, file=sys.stderr, flush=True)


def sha256(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


def median(values):
    return statistics.median(values)


class Bench:
    def __init__(self, args):
        self.a = args
        self.work = os.path.abspath(args.work)
        self.inputs = os.path.abspath(args.inputs)
        self.results = os.path.abspath(args.results)
        self.veska = os.path.abspath(args.veska)
        self.floor = os.path.abspath(args.floor)
        self.env = dict(os.environ, TMP=self.work, TEMP=self.work, TMPDIR=self.work,
                        LC_ALL="C")
        self.rows = []
        self.notes = []

    # ------------------------------------------------------------ helpers

    def path(self, *names):
        return os.path.join(self.work, *names)

    def inp(self, name):
        return os.path.join(self.inputs, name)

    def run(self, argv, out=None, ok=(0,), cwd=None):
        """Runs argv; returns (seconds, peak KB).  stdout goes to `out` (or
        nowhere), stderr to a file in the work folder that a failure shows.

        The peak comes from GNU time: a child forked from this Python
        process would report this process's size as its own peak."""
        err_path, peak_path = self.path("stderr.txt"), self.path("peak.txt")
        with open(out or os.devnull, "wb") as fo, open(err_path, "wb") as fe:
            start = time.perf_counter()
            rc = subprocess.call([TIME, "-f", "%M", "-o", peak_path, *argv],
                                 stdin=subprocess.DEVNULL, stdout=fo, stderr=fe,
                                 env=self.env, cwd=cwd or self.work)
            seconds = time.perf_counter() - start
        if rc not in ok:
            with open(err_path, "rb") as fe:
                tail = fe.read()[-2000:].decode("latin-1")
            sys.exit("failed (exit %d): %s\n%s" % (rc, " ".join(argv), tail))
        with open(peak_path) as f:
            # GNU time writes a "Command exited with non-zero status" line first.
            peak_kb = int(f.read().split()[-1])
        return seconds, peak_kb

    def veska_run(self, *options, buffer, db, log_name="veska.log"):
        """veska with `options`, news handled as well (-n), one buffer."""
        logp = self.path(log_name)
        if os.path.exists(logp):
            os.remove(logp)
        return self.run([self.veska, *options, "-n", "-d" + db, "-o" + logp, buffer])

    def veska_test(self, buffer_src, db_src, extra=(), log_name="veska.log"):
        """-t -u over a fresh copy of buffer_src with a fresh copy of db_src."""
        buf, db = self.path("t.zer"), self.path("t.db")
        shutil.copyfile(buffer_src, buf)
        shutil.copyfile(db_src, db)
        return self.veska_run("-t", "-u", *extra, buffer=buf, db=db, log_name=log_name)

    def bogo(self, *args, out=None, ok=(0,)):
        return self.run(["bogofilter", "-C", "-d", self.path("bogo"), *args], out=out, ok=ok)

    def row(self, name, veska, bogo="", ratio="", goal="", met=None):
        self.rows.append((name, veska, bogo, ratio, goal,
                          "" if met is None else ("yes" if met else "NO")))

    # ------------------------------------------------------------- stages

    def count_messages(self):
        self.n_test = sum(1 for _ in open(self.inp("test-index.tsv"), "rb"))
        self.n_train = 0
        for name in ("train-ham.zer", "train-spam.zer"):
            self.n_train += count_zconnect(self.inp(name))
        log("train %d messages, test %d messages" % (self.n_train, self.n_test))

    def registration(self):
        vt, bt = [], []
        db = self.path("corpus.db")
        for r in range(self.a.runs):
            log("registration, run %d/%d" % (r + 1, self.a.runs))
            if os.path.exists(db):
                os.remove(db)
            t1, _ = self.veska_run("-g", buffer=self.inp("train-ham.zer"), db=db)
            t2, _ = self.veska_run("-b", buffer=self.inp("train-spam.zer"), db=db)
            vt.append(t1 + t2)
            shutil.rmtree(self.path("bogo"), ignore_errors=True)
            os.makedirs(self.path("bogo"))
            t1, _ = self.bogo("-n", "-M", "-I", self.inp("train-ham.mbox"))
            t2, _ = self.bogo("-s", "-M", "-I", self.inp("train-spam.mbox"))
            bt.append(t1 + t2)
        v, b = self.n_train / median(vt), self.n_train / median(bt)
        self.row("Registration -g/-b, fresh db (%d msgs), msgs/s" % self.n_train,
                 "%.0f" % v, "%.0f" % b, "%.2f" % (v / b), ">= 2", v / b >= 2)
        con = sqlite3.connect(db)
        self.corpus_words = sum(con.execute("SELECT count(*) FROM %s" % t).fetchone()[0]
                                for t in ("goodwords", "badwords"))
        con.close()

    def dump(self):
        raw = os.path.join(self.results, "dump.txt")
        norm = os.path.join(self.results, "dump-normalized.txt")
        for p in (raw, norm):
            if os.path.exists(p):
                os.remove(p)
        self.run([self.veska, "-x" + raw, "-d" + self.path("corpus.db"),
                  "-o" + self.path("dump.log")])
        # The day stamps of the registration differ from day to day; the
        # normalized dump has them replaced so that it compares across days.
        with open(raw, "rb") as fi, open(norm, "wb") as fo:
            for line in fi:
                fo.write(re.sub(rb";\d{8}(\r?\n)$", rb";YYYYMMDD\1", line))
        self.dump_sha = sha256(norm)

    def test_mode(self):
        vt, bt, ft, vm, bm = [], [], [], [], []
        bogo_out = self.path("bogo-test.out")
        for r in range(self.a.runs):
            log("test mode and floor, run %d/%d" % (r + 1, self.a.runs))
            t, m = self.veska_test(self.inp("test.zer"), self.path("corpus.db"))
            vt.append(t)
            vm.append(m)
            t, m = self.bogo("-M", "-T", "-I", self.inp("test.mbox"), out=bogo_out,
                             ok=(0, 1, 2))
            bt.append(t)
            bm.append(m)
            t, _ = self.run([self.floor, self.inp("test.zer")])
            ft.append(t)
        v, b, f = self.n_test / median(vt), self.n_test / median(bt), self.n_test / median(ft)
        self.test_speed = v
        self.row("Test mode -t -u (%d msgs), msgs/s" % self.n_test,
                 "%.0f" % v, "%.0f" % b, "%.2f" % (v / b), ">= 5", v / b >= 5)
        self.row("Floor: read + extract words, msgs/s", "%.0f" % f)
        self.row("Test mode time / floor time", "%.2f" % (f / v), "", "", "<= 2", f / v <= 2)

    def memory(self):
        peaks = {}
        for k in MEMORY_REPEATS:
            zer, mbox = self.path("test-x%d.zer" % k), self.path("test-x%d.mbox" % k)
            synth.repeat_file(self.inp("test.zer"), zer, times=k)
            synth.repeat_file(self.inp("test.mbox"), mbox, times=k)
            vm, bm = [], []
            for r in range(self.a.runs):
                log("peak memory %dx, run %d/%d" % (k, r + 1, self.a.runs))
                vm.append(self.veska_test(zer, self.path("corpus.db"))[1])
                bm.append(self.bogo("-M", "-T", "-I", mbox, ok=(0, 1, 2))[1])
            os.remove(zer)
            os.remove(mbox)
            peaks[k] = (median(vm), median(bm))
        first, last = MEMORY_REPEATS[0], MEMORY_REPEATS[-1]
        for k in MEMORY_REPEATS:
            v, b = peaks[k]
            self.row("Peak memory -t -u, test buffer %dx, MB" % k, mb(v), mb(b), "",
                     "< 16", v < 16 * 1024)
        growth = peaks[last][0] / peaks[first][0]
        self.row("Peak memory %dx / %dx" % (last, first), "%.2f" % growth,
                 "%.2f" % (peaks[last][1] / peaks[first][1]), "", "<= 1.10 (flat)",
                 growth <= 1.10)

    def million(self):
        db1m = self.path("million.db")
        shutil.copyfile(self.path("corpus.db"), db1m)
        missing = max(0, ONE_MILLION - self.corpus_words)
        good = missing // 2
        log("growing a copy of the corpus database by %d words" % missing)
        synth.words_buffer(self.path("words-good.zer"), "good", 0, good, 10)
        synth.words_buffer(self.path("words-bad.zer"), "bad", good, missing - good, 10)
        self.veska_run("-g", buffer=self.path("words-good.zer"), db=db1m)
        self.veska_run("-b", buffer=self.path("words-bad.zer"), db=db1m)
        con = sqlite3.connect(db1m)
        words = sum(con.execute("SELECT count(*) FROM %s" % t).fetchone()[0]
                    for t in ("goodwords", "badwords"))
        con.close()
        ct, mt = [], []
        for r in range(self.a.runs):
            log("corpus db against 1M-word db, run %d/%d" % (r + 1, self.a.runs))
            ct.append(self.veska_test(self.inp("test.zer"), self.path("corpus.db"))[0])
            mt.append(self.veska_test(self.inp("test.zer"), db1m)[0])
        c, m = self.n_test / median(ct), self.n_test / median(mt)
        self.row("Test mode, corpus db (%d words), msgs/s" % self.corpus_words, "%.0f" % c)
        self.row("Test mode, grown db (%d words), msgs/s" % words, "%.0f" % m, "",
                 "%.2f" % (m / c), ">= 0.75", m / c >= 0.75)

    def accuracy_and_tsv(self):
        """One untimed -t -u run with every message's spamicity in the log."""
        log("spamicity of every test message (untimed)")
        self.veska_test(self.inp("test.zer"), self.path("corpus.db"), extra=("-y2",),
                        log_name="trace.log")
        spamicity = parse_trace(self.path("trace.log"))
        marked = marked_flags(self.path("t.zer"))
        index = [line.rstrip(b"\n").split(b"\t") for line in open(self.inp("test-index.tsv"), "rb")]
        bogo = [line.split() for line in open(self.path("bogo-test.out"), "rb")]
        if not (len(index) == len(marked) == len(bogo)):
            sys.exit("test messages %d, VESKA results %d, bogofilter results %d"
                     % (len(index), len(marked), len(bogo)))
        tsv = os.path.join(self.results, "spamicity.tsv")
        counts = {"ham": [0, 0, 0], "spam": [0, 0, 0]}  # total, VESKA spam, bogofilter spam
        traced = 0
        with open(tsv, "wb") as f:
            f.write(b"split_index\tgroup\tfile\tclass\tveska_spamicity\tveska_marked"
                    b"\tbogofilter_verdict\tbogofilter_score\n")
            for (idx, group, fname, cls, mid), (marked_mid, is_marked), (verdict, score) in zip(
                    index, marked, bogo):
                if marked_mid != mid:
                    sys.exit("result buffer out of step with the index at %s/%s"
                             % (group.decode(), fname.decode()))
                # Messages without a trace got no word looked up (no words).
                value = b"-"
                if traced < len(spamicity) and spamicity[traced][0] == mid:
                    value = spamicity[traced][1]
                    traced += 1
                f.write(b"\t".join([idx, group, fname, cls, value, b"%d" % is_marked,
                                    verdict, score]) + b"\n")
                c = counts[cls.decode()]
                c[0] += 1
                c[1] += is_marked
                c[2] += verdict.decode() == BOGO_SPAM
        if traced != len(spamicity):
            sys.exit("spamicity trace out of step with the index (%d of %d used)"
                     % (traced, len(spamicity)))
        self.tsv, self.tsv_sha = tsv, sha256(tsv)
        spam, ham = counts["spam"], counts["ham"]
        self.row("Spam recall, %% of %d test spam" % spam[0],
                 pct(spam[1], spam[0]), pct(spam[2], spam[0]))
        self.row("Ham false positives, %% of %d test ham" % ham[0],
                 "%s (%d)" % (pct(ham[1], ham[0]), ham[1]),
                 "%s (%d)" % (pct(ham[2], ham[0]), ham[2]))

    def header_lines(self):
        times = {n: [] for n in HEADER_LINES}
        mems = {n: [] for n in HEADER_LINES}
        for n in HEADER_LINES:
            synth.header_lines_buffer(self.path("lines-%d.zer" % n), n)
        for r in range(self.a.runs):
            for n in HEADER_LINES:
                log("message with %d header lines, run %d/%d" % (n, r + 1, self.a.runs))
                t, m = self.veska_test(self.path("lines-%d.zer" % n), self.path("corpus.db"))
                times[n].append(t)
                mems[n].append(m)
        for n in HEADER_LINES:
            self.row("One message, %d header lines, -t -u, s (peak MB)" % n,
                     "%.2f (%s)" % (median(times[n]), mb(median(mems[n]))))
        lo, hi = HEADER_LINES
        per_line = (median(times[hi]) / hi) / (median(times[lo]) / lo)
        self.row("Time per header line, %dk / %dk" % (hi // 1000, lo // 1000),
                 "%.2f" % per_line, "", "", "<= 1.2 (linear 1.0)", per_line <= 1.2)

    def big_buffer(self):
        big = self.path("big.zer")
        copies = synth.repeat_file(self.inp("test.zer"), big, min_bytes=BIG_BYTES)
        size = os.path.getsize(big)
        nt, et, nm, em = [], [], [], []
        for r in range(self.a.big_runs):
            log("1 GB buffer without and with -e, run %d/%d" % (r + 1, self.a.big_runs))
            t, m = self.veska_test(big, self.path("corpus.db"))
            nt.append(t)
            nm.append(m)
            t, m = self.veska_test(big, self.path("corpus.db"), extra=("-e",))
            et.append(t)
            em.append(m)
        os.remove(big)
        os.remove(self.path("t.zer"))
        label = "%.2f GB buffer (%d msgs)" % (size / 1e9, copies * self.n_test)
        self.row(label + " -t -u, s (peak MB)", "%.1f (%s)" % (median(nt), mb(median(nm))))
        self.row(label + " -t -u -e, s (peak MB)", "%.1f (%s)" % (median(et), mb(median(em))),
                 "", "", "peak < 32", median(em) < 32 * 1024)
        ratio = median(et) / median(nt)
        self.row("Time with -e / without", "%.2f" % ratio, "", "", "<= 2", ratio <= 2)

    # -------------------------------------------------------------- table

    def table(self, started_load):
        head = ("Measurement", "VESKA", "bogofilter", "ratio", "goal", "met?")
        widths = [max(len(r[i]) for r in self.rows + [head]) for i in range(6)]
        lines = []

        def fmt(r):
            return "  ".join([r[0].ljust(widths[0])] +
                             [r[i].rjust(widths[i]) for i in range(1, 6)]).rstrip()
        lines.append(fmt(head))
        lines.append("  ".join("-" * w for w in widths))
        lines += [fmt(r) for r in self.rows]
        lines.append("")
        lines.append("Median of %d runs (1 GB rows: %d), VESKA and bogofilter alternating; "
                     "ratio = VESKA / bogofilter unless named." % (self.a.runs, self.a.big_runs))
        lines.append("VESKA %s (%s); %s with -C (no config file)."
                     % (self.a.veska_version, self.a.build_type, self.a.bogo_version))
        lines.append("Machine: %d cores; load average %s at start, %s at end."
                     % (os.cpu_count(), started_load, load_average()))
        for name in ("train-ham.zer", "train-spam.zer", "test.zer",
                     "train-ham.mbox", "train-spam.mbox", "test.mbox"):
            lines.append("sha256 %s  %s" % (sha256(self.inp(name)), name))
        if hasattr(self, "tsv_sha"):
            lines.append("sha256 %s  %s" % (self.tsv_sha, self.tsv))
        lines.append("sha256 %s  %s (dump -x after training, day stamps normalized)"
                     % (self.dump_sha, os.path.join(self.results, "dump-normalized.txt")))
        text = "\n".join(lines) + "\n"
        with open(os.path.join(self.results, "table.txt"), "w") as f:
            f.write(text)
        sys.stdout.write(text)


def mb(kb):
    return "%.1f" % (kb / 1024)


def pct(part, whole):
    return "%.2f%%" % (100.0 * part / whole) if whole else "-"


def load_average():
    try:
        with open("/proc/loadavg") as f:
            return " ".join(f.read().split()[:3])
    except OSError:
        return "?"


def read_zconnect(path):
    """Yields the header lines (list of bytes, without line ends) of every
    message of a ZConnect buffer."""
    with open(path, "rb") as f:
        while True:
            headers, length = [], None
            while True:
                line = f.readline()
                if not line:
                    if headers:
                        sys.exit("%s ends inside a header" % path)
                    return
                if line in (b"\r\n", b"\n"):
                    break
                line = line.rstrip(b"\r\n")
                headers.append(line)
                if line.startswith(b"LEN: "):
                    length = int(line[5:])
            if length is None:
                sys.exit("%s: message without LEN" % path)
            f.seek(length, os.SEEK_CUR)
            yield headers


def count_zconnect(path):
    return sum(1 for _ in read_zconnect(path))


def header_value(headers, name):
    prefix = name.lower() + b":"
    for h in headers:
        if h.lower().startswith(prefix):
            return h[len(prefix):].lstrip(b" ")
    return b""


def marked_flags(path):
    """(MID, 1 if marked as spam else 0) of every message of a result buffer."""
    return [(header_value(h, b"MID"), 1 if header_value(h, b"X-VESKA-SPAMICITY") else 0)
            for h in read_zconnect(path)]


def parse_trace(path):
    """(MID, spamicity text) of every spam-test block of a log, in order."""
    out = []
    mid = None
    with open(path, "rb") as f:
        for line in f:
            line = line.rstrip(b"\r\n")
            if line == b"SpamTest":
                mid = b""
            elif mid == b"" and line.startswith(b"MID: "):
                mid = line[5:]
            elif mid is not None and line.startswith(b"spamicity: "):
                out.append((mid, line[len(b"spamicity: "):]))
                mid = None
    return out


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--veska", required=True)
    ap.add_argument("--floor", required=True)
    ap.add_argument("--inputs", required=True, help="folder of the converted corpus")
    ap.add_argument("--work", required=True, help="scratch folder, emptied first")
    ap.add_argument("--results", required=True)
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--big-runs", type=int, default=3)
    ap.add_argument("--quick", action="store_true",
                    help="skip the header-line and the 1 GB rows")
    ap.add_argument("--veska-version", default="?")
    ap.add_argument("--build-type", default="Release")
    ap.add_argument("--bogo-version", default="bogofilter")
    args = ap.parse_args()
    if args.runs < 1 or args.big_runs < 1:
        ap.error("--runs and --big-runs need at least 1")

    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    os.makedirs(args.results, exist_ok=True)
    started_load = load_average()
    b = Bench(args)
    b.count_messages()
    b.registration()
    b.dump()
    b.test_mode()
    b.accuracy_and_tsv()
    b.memory()
    b.million()
    if not args.quick:
        b.header_lines()
        b.big_buffer()
    b.table(started_load)
    shutil.rmtree(args.work, ignore_errors=True)


if __name__ == "__main__":
    main()
