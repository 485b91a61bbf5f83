"""Generated inputs of the benchmark, all deterministic.

- words_buffer: messages whose bodies hold made-up words ("VKW" and seven
  digits, unknown to the corpus and kept by the word rules), used to grow
  a copy of the corpus database to a given number of words;
- header_lines_buffer: one message with a given number of header lines;
- repeat_file: a buffer repeated until it reaches a size or a count.
"""

import os


def _header(name, value):
    return b"%s: %s\r\n" % (name, value)


def _message(headers, body):
    out = [_header(n, v) for n, v in headers]
    out.append(b"LEN: %d\r\n\r\n" % len(body))
    out.append(body)
    return b"".join(out)


def words_buffer(path, label, first, count, messages, words_per_line=10):
    """Writes `messages` messages holding the words first..first+count-1
    between them (each word once); returns the number of words written."""
    per_msg = -(-count // messages)
    with open(path, "wb") as f:
        n = first
        end = first + count
        for m in range(messages):
            lines = []
            stop = min(end, n + per_msg)
            while n < stop:
                k = min(words_per_line, stop - n)
                lines.append(b" ".join(b"vkw%07d" % w for w in range(n, n + k)))
                n += k
            body = b"\r\n".join(lines) + b"\r\n"
            f.write(_message([
                (b"EMP", b"bench@veska-bench"),
                (b"ABS", b"bench@veska-bench"),
                (b"BET", b"synthetic words"),
                (b"MID", b"%s-%d@veska-bench" % (label.encode(), m)),
                (b"EDA", b"20020101000000W+0"),
            ], body))
    return count


def header_lines_buffer(path, lines):
    """Writes one message with exactly `lines` header lines (LEN included):
    five ordinary headers, then Received lines, then LEN."""
    fixed = [
        (b"EMP", b"bench@veska-bench"),
        (b"ABS", b"relay@veska-bench"),
        (b"BET", b"a message with %d header lines" % lines),
        (b"MID", b"header-lines-%d@veska-bench" % lines),
        (b"EDA", b"20020101000000W+0"),
    ]
    body = b"Hello, this message has a very long header.\r\n"
    with open(path, "wb") as f:
        f.write(b"".join(_header(n, v) for n, v in fixed))
        received = lines - len(fixed) - 1
        for start in range(0, received, 10000):
            f.write(b"".join(
                b"U-Received: from relay%d.example.com by mx.example.com; 1 Jan 2002\r\n" % i
                for i in range(start, min(received, start + 10000))))
        f.write(b"LEN: %d\r\n\r\n" % len(body))
        f.write(body)


def repeat_file(src, dst, times=None, min_bytes=None):
    """Writes `src` to `dst` `times` times, or as often as needed to reach
    `min_bytes`; returns the number of copies."""
    size = os.path.getsize(src)
    if times is None:
        times = max(1, -(-min_bytes // size))
    with open(src, "rb") as f:
        data = f.read()
    with open(dst, "wb") as f:
        for _ in range(times):
            f.write(data)
    return times
