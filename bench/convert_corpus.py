#!/usr/bin/env python3
"""Turns the SpamAssassin public corpus into the benchmark's inputs.

    convert_corpus.py DATA_DIR OUT_DIR

DATA_DIR holds one folder per group (easy-ham-1, easy-ham-2, hard-ham-1,
spam-1, spam-2) with one raw RFC 822 message per *.txt file.  Within each
group the file names are sorted bytewise; message i (from 0) goes by
i mod 5: 0 and 2 to training, 1 and 3 to test, 4 is never used (kept back
for blind checks).

OUT_DIR receives, for each of train-ham, train-spam and test:
  NAME.zer   the messages as one ZConnect buffer
  NAME.mbox  the same messages, unconverted, as an mbox for the peer filter
and test-index.tsv (one line per test message, in buffer order: split
index, group, file name, class, MID as written).

The mapping, byte for byte and deterministic (nothing is decoded):
  - a leading mbox "From " line of the file is dropped;
  - header lines are unfolded (the line break before a continuation line
    is removed, its leading blanks stay); a line without a colon, or with
    the colon first, is dropped; a CR, LF or NUL left inside a value
    becomes a blank (they would end or cut the ZConnect line);
  - To -> EMP, From -> ABS, Subject -> BET, Message-ID -> MID (without the
    angle brackets), Date -> EDA; every other header becomes "U-" plus its
    name as written; names are matched without regard to case, every
    header keeps its place, values lose leading and trailing blanks;
  - EDA is the date in UTC as YYYYMMDDhhmmss followed by "W+0"; a date
    without a zone, or with a zone that cannot be read, counts as UTC; a
    date that cannot be read (some spam gives the year as 0102) or lies
    before 1900 leaves EDA out;
  - the boundary parameter of the first Content-Type header, when there is
    one, becomes X-XP-Boundary;
  - the body gets CR LF line ends (a CR LF stays, a lone LF becomes CR LF);
  - LEN comes last.
In the mbox, each message follows a fixed "From " line, body lines that
start with "From " get a ">" in front, and an empty line closes it.
"""

import os
import re
import sys

GROUPS = ["easy-ham-1", "easy-ham-2", "hard-ham-1", "spam-1", "spam-2"]
HAM_GROUPS = {"easy-ham-1", "easy-ham-2", "hard-ham-1"}
TRAIN_SLOTS = {0, 2}
TEST_SLOTS = {1, 3}

HEADER_MAP = {
    b"to": b"EMP",
    b"from": b"ABS",
    b"subject": b"BET",
    b"message-id": b"MID",
    b"date": b"EDA",
}

MBOX_FROM_LINE = b"From veska-bench@localhost Thu Jan  1 00:00:00 1970\n"

# ---------------------------------------------------------------- dates

MONTHS = {m: i + 1 for i, m in enumerate(
    [b"jan", b"feb", b"mar", b"apr", b"may", b"jun",
     b"jul", b"aug", b"sep", b"oct", b"nov", b"dec"])}

# Zone names in minutes east of UTC.
ZONES = {
    b"ut": 0, b"utc": 0, b"gmt": 0, b"z": 0,
    b"est": -300, b"edt": -240, b"cst": -360, b"cdt": -300,
    b"mst": -420, b"mdt": -360, b"pst": -480, b"pdt": -420,
}

DATE_RE = re.compile(
    rb"^\s*(?:[A-Za-z]+\s*,?\s*)?"           # weekday, optional
    rb"(\d{1,2})[\s-]+([A-Za-z]+)[\s-]+(\d{2,4})\s+"
    rb"(\d{1,2}):(\d{1,2})(?::(\d{1,2}))?"  # time
    rb"\s*([+-]?\d{4}(?!\d)|[A-Za-z]+)?")
ASCTIME_RE = re.compile(                     # "Wed Jan 02 13:56:54 2002"
    rb"^\s*[A-Za-z]+\s+([A-Za-z]+)\s+(\d{1,2})\s+"
    rb"(\d{1,2}):(\d{1,2})(?::(\d{1,2}))?\s+(?:([+-]?\d{4}|[A-Za-z]+)\s+)?(\d{4})")


def days_from_civil(y, m, d):
    """Days since 1970-01-01 of a proleptic Gregorian date."""
    y -= m <= 2
    era = (y if y >= 0 else y - 399) // 400
    yoe = y - era * 400
    doy = (153 * (m + (-3 if m > 2 else 9)) + 2) // 5 + d - 1
    doe = yoe * 365 + yoe // 4 - yoe // 100 + doy
    return era * 146097 + doe - 719468


def civil_from_days(z):
    z += 719468
    era = (z if z >= 0 else z - 146096) // 146097
    doe = z - era * 146097
    yoe = (doe - doe // 1460 + doe // 36524 - doe // 146096) // 365
    y = yoe + era * 400
    doy = doe - (365 * yoe + yoe // 4 - yoe // 100)
    mp = (5 * doy + 2) // 153
    d = doy - (153 * mp + 2) // 5 + 1
    m = mp + (3 if mp < 10 else -9)
    return y + (m <= 2), m, d


def zone_minutes(zone):
    if not zone:
        return 0
    if zone[-4:].isdigit():
        minutes = int(zone[-4:-2]) * 60 + int(zone[-2:])
        return -minutes if zone[:1] == b"-" else minutes
    return ZONES.get(zone.lower(), 0)


def eda_value(date):
    """The EDA text of an RFC 822 date, or None when it cannot be read."""
    m = DATE_RE.match(date)
    if m:
        day, mon, year, hh, mi, ss, zone = m.groups()
    else:
        m = ASCTIME_RE.match(date)
        if not m:
            return None
        mon, day, hh, mi, ss, zone, year = m.groups()
    month = MONTHS.get(mon[:3].lower())
    if month is None:
        return None
    two_digits = len(year) == 2
    year = int(year)
    if two_digits:
        year += 2000 if year < 50 else 1900
    day, hh, mi, ss = int(day), int(hh), int(mi), int(ss or b"0")
    if not (1 <= day <= 31 and hh <= 23 and mi <= 59 and ss <= 60 and 1900 <= year <= 9999):
        return None
    seconds = (days_from_civil(year, month, day) * 86400 + hh * 3600 + mi * 60 + ss
               - zone_minutes(zone) * 60)
    days, rest = divmod(seconds, 86400)
    y, mo, d = civil_from_days(days)
    if not 1000 <= y <= 9999:
        return None
    return b"%04d%02d%02d%02d%02d%02dW+0" % (y, mo, d, rest // 3600, rest // 60 % 60, rest % 60)

# ------------------------------------------------------------- messages


def split_message(raw):
    """(list of (name, value) header pairs, body bytes) of a raw message."""
    if raw.startswith(b"From "):
        nl = raw.find(b"\n")
        raw = b"" if nl < 0 else raw[nl + 1:]
    lines = raw.split(b"\n")
    headers = []
    pos = 0  # byte offset of the current line
    body = b""
    for i, line in enumerate(lines):
        if line in (b"", b"\r"):
            body = raw[pos + len(line) + 1:] if i < len(lines) - 1 else b""
            break
        if line[:1] in (b" ", b"\t"):
            if headers and headers[-1][1] is not None:
                name, value = headers[-1]
                headers[-1] = (name, value.rstrip(b"\r") + line)
        else:
            headers.append(tuple(line.split(b":", 1)) if b":" in line else (line, None))
        pos += len(line) + 1
    pairs = []
    for name, value in headers:
        name = name.strip()
        if value is None or not name:
            continue
        value = value.strip(b" \t\r")
        value = value.replace(b"\r", b" ").replace(b"\n", b" ").replace(b"\0", b" ")
        pairs.append((name, value))
    return pairs, body


BOUNDARY_RE = re.compile(rb'boundary\s*=\s*(?:"([^"]*)"|([^;\s]+))', re.IGNORECASE)


def to_zconnect(raw):
    """The ZConnect form of one raw message, the value of its first MID
    (b"" if none) and whether it got an EDA."""
    pairs, body = split_message(raw)
    out = []
    mid = None
    has_eda = False
    boundary = None
    for name, value in pairs:
        lname = name.lower()
        zname = HEADER_MAP.get(lname, b"U-" + name)
        if lname == b"content-type" and boundary is None:
            m = BOUNDARY_RE.search(value)
            boundary = (m.group(1) if m.group(1) is not None else m.group(2)) if m else b""
        if zname == b"MID":
            value = value.strip()
            if value.startswith(b"<") and value.endswith(b">"):
                value = value[1:-1].strip()
            if mid is None:
                mid = value
        elif zname == b"EDA":
            value = eda_value(value)
            if value is None:
                continue
            has_eda = True
        out.append(zname + b": " + value + b"\r\n")
    if boundary:
        out.append(b"X-XP-Boundary: " + boundary + b"\r\n")
    body = body.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n")
    out.append(b"LEN: %d\r\n\r\n" % len(body))
    out.append(body)
    return b"".join(out), mid or b"", has_eda


FROM_LINE_RE = re.compile(rb"^From ", re.MULTILINE)


def to_mbox(raw):
    if raw.startswith(b"From "):
        nl = raw.find(b"\n")
        raw = b"" if nl < 0 else raw[nl + 1:]
    raw = FROM_LINE_RE.sub(b">From ", raw)
    if not raw.endswith(b"\n"):
        raw += b"\n"
    return MBOX_FROM_LINE + raw + b"\n"

# ----------------------------------------------------------------- main


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: convert_corpus.py DATA_DIR OUT_DIR")
    data_dir, out_dir = sys.argv[1], sys.argv[2]
    os.makedirs(out_dir, exist_ok=True)
    names = ["train-ham", "train-spam", "test"]
    zer = {n: open(os.path.join(out_dir, n + ".zer"), "wb") for n in names}
    mbox = {n: open(os.path.join(out_dir, n + ".mbox"), "wb") for n in names}
    index = open(os.path.join(out_dir, "test-index.tsv"), "wb")
    counts = {n: 0 for n in names}
    no_date = 0
    for group in GROUPS:
        gdir = os.path.join(data_dir, group)
        files = sorted((f for f in os.listdir(os.fsencode(gdir)) if f.endswith(b".txt")))
        if not files:
            sys.exit("no messages in " + gdir)
        cls = "ham" if group in HAM_GROUPS else "spam"
        for i, fname in enumerate(files):
            slot = i % 5
            if slot in TRAIN_SLOTS:
                target = "train-" + cls
            elif slot in TEST_SLOTS:
                target = "test"
            else:
                continue
            with open(os.path.join(os.fsencode(gdir), fname), "rb") as f:
                raw = f.read()
            zmsg, mid, has_eda = to_zconnect(raw)
            if not has_eda:
                no_date += 1
            zer[target].write(zmsg)
            mbox[target].write(to_mbox(raw))
            counts[target] += 1
            if target == "test":
                index.write(b"%d\t%s\t%s\t%s\t%s\n" % (i, group.encode(), fname, cls.encode(), mid))
    for f in list(zer.values()) + list(mbox.values()) + [index]:
        f.close()
    print("train-ham %d, train-spam %d, test %d, without EDA %d"
          % (counts["train-ham"], counts["train-spam"], counts["test"], no_date))


if __name__ == "__main__":
    main()
