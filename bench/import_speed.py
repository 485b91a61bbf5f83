#!/usr/bin/env python3
"""Times veska-import against SQLite's own shell loading the same rows.

    bench/import_speed.py --import EXE --veska EXE [--sqlite3 EXE]
                          [--words N] [--runs R] [--work DIR]

Writes a dump of all tables as `veska -x` writes it, with N word rows
(default 1,000,000: 60 % in goodwords, 40 % in badwords, some words in
both), a few thousand checksum and duplicate rows, and the same rows as an
SQL script for the sqlite3 shell: the ten CREATE TABLE statements of the
spam database, then one plain INSERT per row in one transaction.  The data
come from a fixed seed, so every run loads the same bytes.

Each round loads both into a fresh database file, the two programs taking
turns; R rounds (default 3), the median of each is printed with the ratio
import / shell (the goal is at most 2).  Afterwards `veska -x` of both
databases must give the generated dump byte for byte, so both really
loaded the same rows.
"""

import argparse
import os
import random
import statistics
import subprocess
import sys
import time

CREATES = [
    ("goodwords", "CREATE TABLE goodwords(wort varchar(30), anzahl int, upddate date, PRIMARY KEY (wort))", "wort;anzahl;upddate"),
    ("badwords", "CREATE TABLE badwords( wort varchar(30), anzahl int, upddate date, PRIMARY KEY (wort))", "wort;anzahl;upddate"),
    ("goodmsgscnt", "CREATE TABLE goodmsgscnt(anzahl int)", "anzahl"),
    ("badmsgscnt", "CREATE TABLE badmsgscnt(anzahl int)", "anzahl"),
    ("wordsnot", "CREATE TABLE wordsnot( wort varchar(30), PRIMARY KEY (wort))", "wort"),
    ("wordsnotheader", "CREATE TABLE wordsnotheader( wort varchar(30), PRIMARY KEY (wort))", "wort"),
    ("goodcrc32", "CREATE TABLE goodcrc32( crc32 unsigned, upddate date, PRIMARY KEY (crc32))", "crc32;upddate"),
    ("badcrc32", "CREATE TABLE badcrc32( crc32 unsigned, upddate date, PRIMARY KEY (crc32))", "crc32;upddate"),
    ("dupecheck", "CREATE TABLE dupecheck( crc64 text, eda text, PRIMARY KEY (crc64))", "crc64;eda"),
    ("version", "CREATE TABLE version( major int, minor int)", "major;minor"),
]
WORD_TABLES = ("goodwords", "badwords")
# Bytes of words: letters, digits, a few marks and the code page 437
# umlauts; never ';', CR, LF or a quote.
ALPHABET = b"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-@_" + bytes([0x81, 0x84, 0x94, 0x8E, 0x99, 0x9A, 0xE1])


def day(rnd):
    return b"%04d%02d%02d" % (rnd.choice((2023, 2024, 2025)), rnd.randint(1, 12), rnd.randint(1, 28))


def generate(words):
    """The rows of every table, as lists of byte values (None for NULL)."""
    rnd = random.Random(20050327)
    seen = set()
    vocab = []
    while len(vocab) < words:
        w = bytes(rnd.choice(ALPHABET) for _ in range(rnd.randint(3, 30)))
        if w not in seen:
            seen.add(w)
            vocab.append(w)
    n_good = words * 6 // 10
    good_words = vocab[:n_good]
    # A quarter of the bad words are also good words.
    n_bad = words - n_good
    shared = rnd.sample(good_words, n_bad // 4)
    bad_words = vocab[n_good:n_good + n_bad - len(shared)] + shared

    def count():
        c = min(int(rnd.paretovariate(1.1)), 100000)
        return -c if rnd.random() < 0.01 else c

    rows = {name: [] for name, _, _ in CREATES}
    for table, ws in (("goodwords", good_words), ("badwords", bad_words)):
        rows[table] = [[w, b"%d" % count(), day(rnd)] for w in ws]
    rows["goodmsgscnt"] = [[b"5000"]]
    rows["badmsgscnt"] = [[b"7000"]]
    for table, n in (("goodcrc32", 5000), ("badcrc32", 7000)):
        keys = rnd.sample(range(1 << 32), n)
        rows[table] = [[b"%d" % k, day(rnd)] for k in keys]
    keys = set()
    while len(keys) < 20000:
        keys.add(rnd.getrandbits(64))
    keys = sorted(keys)
    rnd.shuffle(keys)
    rows["dupecheck"] = [[b"%X" % k, day(rnd) if rnd.random() < 0.99 else None] for k in keys]
    rows["version"] = [[b"0", b"91"]]
    return rows


def dump_text(rows):
    out = []
    for name, _, columns in CREATES:
        out.append(b"--- Dump table %s ----\n" % name.encode())
        out.append(columns.encode() + b"\n")
        table = rows[name]
        if name in WORD_TABLES:
            # As the dump orders them: by count, then by the word's bytes.
            table = sorted(table, key=lambda r: (int(r[1]), r[0]))
        for r in table:
            out.append(b";".join(b"NULL" if v is None else v for v in r) + b"\n")
        if name not in WORD_TABLES:
            out.append(b"---------------------------------\n")
    return b"".join(out)


def sql_script(rows):
    out = [create.encode() + b";\n" for _, create, _ in CREATES]
    out.append(b"BEGIN;\n")
    for name, _, _ in CREATES:
        prefix = b"INSERT INTO %s VALUES(" % name.encode()
        for r in rows[name]:
            out.append(prefix + b",".join(b"NULL" if v is None else b"'" + v + b"'" for v in r) + b");\n")
    out.append(b"COMMIT;\n")
    return b"".join(out)


def fresh(path):
    for suffix in ("", "-wal", "-shm", "-journal"):
        try:
            os.remove(path + suffix)
        except FileNotFoundError:
            pass


def timed(args, stdin_path=None):
    stdin = open(stdin_path, "rb") if stdin_path else subprocess.DEVNULL
    start = time.perf_counter()
    r = subprocess.run(args, stdin=stdin, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    elapsed = time.perf_counter() - start
    if stdin_path:
        stdin.close()
    if r.returncode != 0:
        sys.exit("%s failed: %s" % (args[0], r.stderr.decode(errors="replace")))
    return elapsed


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--import", dest="importer", required=True, help="the veska-import executable")
    ap.add_argument("--veska", required=True, help="the veska executable (for the dump check)")
    ap.add_argument("--sqlite3", default="sqlite3", help="SQLite's shell")
    ap.add_argument("--words", type=int, default=1000000)
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--work", default="build-bench/import")
    a = ap.parse_args()
    if a.runs < 1 or a.words < 1:
        sys.exit("--runs and --words must be at least 1")

    os.makedirs(a.work, exist_ok=True)
    dump = os.path.join(a.work, "dump-%d.txt" % a.words)
    script = os.path.join(a.work, "load-%d.sql" % a.words)
    if not (os.path.exists(dump) and os.path.exists(script)):
        print("Generating %d word rows in %s" % (a.words, a.work), file=sys.stderr)
        rows = generate(a.words)
        with open(dump + ".tmp", "wb") as f:
            f.write(dump_text(rows))
        with open(script + ".tmp", "wb") as f:
            f.write(sql_script(rows))
        os.replace(dump + ".tmp", dump)
        os.replace(script + ".tmp", script)

    imported = os.path.join(a.work, "import.db")
    loaded = os.path.join(a.work, "shell.db")
    log = os.path.join(a.work, "import.log")
    t_import, t_shell = [], []
    for i in range(a.runs):
        fresh(imported)
        fresh(loaded)
        runs = [("import", lambda: t_import.append(timed([a.importer, dump, "-d" + imported, "-o" + log])))
                , ("shell", lambda: t_shell.append(timed([a.sqlite3, loaded], script)))]
        # Taking turns, so that neither always runs on a warmer cache.
        for _, run in (runs if i % 2 == 0 else runs[::-1]):
            run()

    for db in (imported, loaded):
        out = os.path.join(a.work, "check.txt")
        r = subprocess.run([a.veska, "-x" + out, "-d" + db, "-o" + log], stdout=subprocess.DEVNULL,
                           stderr=subprocess.PIPE)
        if r.returncode != 0:
            sys.exit("veska -x failed on %s: %s" % (db, r.stderr.decode(errors="replace")))
        with open(out, "rb") as f, open(dump, "rb") as g:
            if f.read() != g.read():
                sys.exit("the dump of %s differs from the generated dump" % db)

    mi, ms = statistics.median(t_import), statistics.median(t_shell)
    sqlite_version = subprocess.run([a.sqlite3, "-version"], capture_output=True, text=True).stdout.split()[0]
    print("Import of %d word rows (%d runs, median; both dumps checked identical)" % (a.words, a.runs))
    print("  veska-import            %8.2f s" % mi)
    print("  sqlite3 %-8s INSERTs %8.2f s" % (sqlite_version, ms))
    print("  ratio import / shell    %8.2f   (goal <= 2.00)" % (mi / ms))


if __name__ == "__main__":
    main()
