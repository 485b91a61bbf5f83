#!/usr/bin/env python3
"""Generator and checker for the large-buffer stress run (stress_4g.sh).

  stress_4g.py gen BUFFER BYTES [small]   writes a buffer of at least BYTES bytes
  stress_4g.py check BUFFER COUNT sorted|original

gen writes messages numbered from 0 in the order of the buffer: the number
stands in the MID ("S000000042@stress.zer") and in the subject.  Sizes vary
from a few hundred bytes to several megabytes (with "small" mostly below
3 KB, so there are about ten times as many messages); about one message in five
is spam-like (vocabulary of examples/bad.zer), the rest uses the
vocabulary of examples/good.zer.  Boards, subjects (with reply markers,
umlauts and quotes) and dates come from small sets, so many messages share
their sort keys.  It prints "messages=N spamlike=M bytes=B".

check reads a buffer message by message along LEN and verifies that it
holds the messages 0..COUNT-1 exactly once each, in the given order:
original = by number; sorted = by the sort keys of EMP, BET and EDA (upper
case, the umlauts too, one reply marker taken off the subject, a missing
header first, bytes compared unsigned), then by number.  It prints the
count, the number of messages marked as spam and the first fault; the exit
code is 0 when the buffer is right.
"""

import os
import random
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "examples"))
import make_examples as ex  # noqa: E402  (vocabulary of the sample buffers)

# The generator reports its progress on stderr after every so many bytes.
PROGRESS_BYTES = 512 * 1024 * 1024

BOARDS = [b"/Z-NETZ/ALT/COMPUTER/PROGRAMMIERUNG", b"/Z-NETZ/ALT/POINT-SOFTWARE",
          b"/Z-NETZ/REGIONAL/NORD/TREFFEN", b"/z-netz/freizeit/garten"]
MAILBOXES = [b"hans.meier@dorfbox.zer", b"Ute.Bergmann@hafenkante.de",
             b"klaus.schmidt@leuchtturm.de"]
SUBJECT_MARKERS = [b"", b"", b"", b"Re: ", b"AW: ", b"RE^2: ", b"S: ", b"re: "]
DATES = [b"200503%02d%02d0000W+01" % (d, h) for d in (1, 2, 15) for h in (8, 12, 20)]


def text_block(sentences, size):
    """About `size` bytes of CR LF lines drawn from `sentences`."""
    rnd = random.Random(size)
    out = []
    n = 0
    while n < size:
        line = ex.cp437(rnd.choice(sentences)) + b"\r\n"
        out.append(line)
        n += len(line)
    return b"".join(out)


def gen(path, want, small=False):
    rnd = random.Random(20050327)
    subjects = [ex.cp437(s) for s in ex.GOOD_SUBJECTS]
    subjects += [ex.cp437("Grüße von Jürgen"), ex.cp437("grüße von jürgen"),
                 b"Jochens 'Kiste'", b"jochens 'kiste'"]
    spam_subjects = [ex.cp437(s) for s in ex.SPAM_SUBJECTS]
    good = text_block(ex.GOOD_SENTENCES, 9 * 1024 * 1024)
    bad = text_block(ex.SPAM_SENTENCES, 9 * 1024 * 1024)

    written = 0
    count = 0
    spamlike = 0
    next_report = PROGRESS_BYTES
    with open(path, "wb", buffering=8 * 1024 * 1024) as f:
        while written < want:
            r = rnd.random()
            if count % 100000 == 99999:
                size = rnd.randint(4, 8) * 1024 * 1024
            elif small:
                size = rnd.randint(100, 3000)
            elif r < 0.70:
                size = rnd.randint(300, 4096)
            elif r < 0.95:
                size = rnd.randint(4096, 32768)
            else:
                size = rnd.randint(32768, 262144)
            is_spam = rnd.random() < 0.2
            source = bad if is_spam else good
            start = rnd.randint(0, len(source) - size - 1)
            body = b"Nachricht %d\r\n" % count + source[start:start + size]

            headers = []
            if rnd.random() >= 0.01:  # a few have no EMP at all
                if is_spam or rnd.random() < 0.6:
                    headers.append(b"EMP: " + rnd.choice(MAILBOXES))
                else:
                    headers.append(b"EMP: " + rnd.choice(BOARDS))
            if is_spam:
                headers.append(b"ABS: promo@mega-gewinn.biz")
                subject = rnd.choice(spam_subjects)
            else:
                headers.append(b"ABS: " + rnd.choice(MAILBOXES))
                subject = rnd.choice(SUBJECT_MARKERS) + rnd.choice(subjects)
            if rnd.random() < 0.05:
                subject += b" %d" % count
            headers.append(b"BET: " + subject)
            if rnd.random() >= 0.01:
                headers.append(b"EDA: " + rnd.choice(DATES))
            headers.append(b"MID: S%09d@stress.zer" % count)
            headers.append(b"LEN: %d" % len(body))
            raw = b"\r\n".join(headers) + b"\r\n\r\n" + body
            f.write(raw)
            written += len(raw)
            count += 1
            spamlike += is_spam
            if written >= next_report:
                print("  %d MB, %d messages" % (written >> 20, count), file=sys.stderr)
                next_report += PROGRESS_BYTES
    print("messages=%d spamlike=%d bytes=%d" % (count, spamlike, written))


_table = bytearray(range(256))
for c in range(ord("a"), ord("z") + 1):
    _table[c] = c - 32
_table[0x81] = 0x9A
_table[0x84] = 0x8E
_table[0x94] = 0x99
UPPER = bytes(_table)


def sort_key(name, value):
    if value is None:
        return (0, b"")
    key = value.translate(UPPER)
    if name == b"BET":
        if key.startswith(b"RE: ") or key.startswith(b"AW: "):
            key = key[4:]
        elif key.startswith(b"B: ") or key.startswith(b"S: "):
            key = key[3:]
        elif (len(key) >= 6 and key[:3] == b"RE^" and 0x31 <= key[3] <= 0x39
              and key[4:6] == b": "):
            key = key[6:]
    return (1, key)


def read_messages(path):
    """Yields (headers, offset) per message; headers maps upper-cased names
    to their first value."""
    size = os.path.getsize(path)
    with open(path, "rb", buffering=4 * 1024 * 1024) as f:
        offset = 0
        while True:
            headers = {}
            length = None
            start = offset
            line = f.readline()
            if not line:
                return
            while line not in (b"\r\n", b"\n"):
                if not line:
                    raise ValueError("Header am Dateiende abgeschnitten bei %d" % start)
                offset += len(line)
                if line.startswith(b"LEN:") and line[4:5] in (b" ", b"\t"):
                    length = int(line[5:].strip() or b"0")
                name, _, value = line.partition(b":")
                headers.setdefault(name.upper(), value[1:].rstrip(b"\r\n"))
                line = f.readline()
            offset += len(line)
            if length is None:
                raise ValueError("Nachricht ohne LEN bei %d" % start)
            f.seek(length, 1)
            offset += length
            if offset > size:
                raise ValueError("Nachrichtenkoerper am Dateiende abgeschnitten bei %d" % start)
            yield headers, start


def check(path, count, order):
    seen = bytearray(count)
    prev = None
    n = 0
    spam = 0
    messages = read_messages(path)
    while True:
        try:
            headers, offset = next(messages)
        except StopIteration:
            break
        except ValueError as e:
            return fail(str(e))
        mid = headers.get(b"MID", b"")
        if not (mid.startswith(b"S") and mid.endswith(b"@stress.zer")):
            return fail("Nachricht bei %d ohne Folgenummer: %r" % (offset, mid))
        seq = int(mid[1:10])
        if seq >= count or seen[seq]:
            return fail("Nachricht %d doppelt oder unbekannt (bei %d)" % (seq, offset))
        seen[seq] = 1
        spam += b"X-VESKA-SPAMICITY" in headers
        if order == "sorted":
            key = tuple(sort_key(h, headers.get(h)) for h in (b"EMP", b"BET", b"EDA")) + (seq,)
        else:
            key = seq
        if prev is not None and key <= prev:
            return fail("Reihenfolge falsch bei Nachricht %d (Offset %d): %r nach %r"
                        % (seq, offset, key, prev))
        prev = key
        n += 1
    if n != count:
        return fail("%d Nachrichten statt %d" % (n, count))
    print("ok: %d messages in %s order, %d marked as spam" % (n, order, spam))
    return 0


def fail(text):
    print("FEHLER: " + text)
    return 1


def main():
    if len(sys.argv) in (4, 5) and sys.argv[1] == "gen":
        small = len(sys.argv) == 5 and sys.argv[4] == "small"
        if len(sys.argv) == 5 and not small:
            print(__doc__, file=sys.stderr)
            return 2
        gen(sys.argv[2], int(sys.argv[3]), small)
        return 0
    if len(sys.argv) == 5 and sys.argv[1] == "check" and sys.argv[4] in ("sorted", "original"):
        return check(sys.argv[2], int(sys.argv[3]), sys.argv[4])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main())
