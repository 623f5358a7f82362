#!/usr/bin/env python3
"""Builds the benchmark corpus, the word lists and the matching sed and perl scripts.

The text is the English documentation that Debian's vim-runtime ships, concatenated and repeated to
each size. Everything lands in WORK (bench/work by default) and is reused while the stamp matches.
The 4 GiB file is written only when asked for (--huge), as the one case that uses it runs; that case
deletes it afterwards.
"""

import argparse
import glob
import hashlib
import os
import random
import re
import shutil
import sys

MIB = 1024 * 1024
KIB = 1024
# 64K is only a sample that slow tools are timed on and scaled from.
SIZES = {"64K": 64 * KIB, "1M": 1 * MIB, "16M": 16 * MIB, "64M": 64 * MIB, "256M": 256 * MIB}
MANY_TOTAL = 64 * MIB
MANY_PIECE = 16 * KIB
# Just over 4 GiB, so that offsets past 2^32 occur.
HUGE_SIZE = 4 * 1024 * MIB
HUGE_NAME = "lf-4G.txt"
SOURCE_GLOB = "/usr/share/vim/vim[0-9]*/doc/*.txt"
STAMP = "corpus-v5"
SEED = 20240606

# Bytes that would make a file fail the plain-text test; the docs hold a few ESC bytes.
REJECTED = bytes(b for b in range(32) if b not in (9, 10, 12, 13, 26))


def source_text():
    # One runtime version only (Debian 12 ships vim90), the newest when several are installed.
    versions = sorted({os.path.dirname(os.path.dirname(p)) for p in glob.glob(SOURCE_GLOB)},
                      key=lambda d: int(re.sub(r"\D", "", os.path.basename(d)) or 0))
    paths = sorted(glob.glob(os.path.join(versions[-1], "doc", "*.txt"))) if versions else []
    if not paths:
        sys.exit(f"make_corpus: no files match {SOURCE_GLOB}; run: scripts/install-deps.sh bench")
    parts = []
    for p in paths:
        with open(p, "rb") as f:
            data = f.read().replace(b"\r", b"")
        data = data.translate(None, REJECTED)
        if data and not data.endswith(b"\n"):
            data += b"\n"
        parts.append(data)
    return b"".join(parts)


def repeated(base, size):
    """The base text repeated and cut at the last line break at or before size bytes."""
    reps = size // len(base) + 1
    text = base * reps
    cut = text.rfind(b"\n", 0, size) + 1
    return text[:cut]


def crlf(text):
    return text.replace(b"\n", b"\r\n")


def write(path, data):
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write(data)
    os.replace(tmp, path)


def make_corpus(work, base):
    cdir = os.path.join(work, "corpus")
    os.makedirs(cdir, exist_ok=True)
    for name, size in SIZES.items():
        text = repeated(base, size)
        write(os.path.join(cdir, f"lf-{name}.txt"), text)
        write(os.path.join(cdir, f"crlf-{name}.txt"), crlf(text))
        del text
    # Exactly 4,096 files of exactly 16 KiB (in LF), each ending with a line break: every piece is the
    # next 16 KiB - 1 bytes of the text and a line break, so a line cut there goes on in the next file.
    text = repeated(base, MANY_TOTAL + MANY_PIECE)
    for variant in ("lf", "crlf"):
        d = os.path.join(cdir, f"{variant}-many")
        shutil.rmtree(d, ignore_errors=True)
        os.makedirs(d)
    step = MANY_PIECE - 1
    for i in range(MANY_TOTAL // MANY_PIECE):
        piece = text[i * step : (i + 1) * step] + b"\n"
        write(os.path.join(cdir, "lf-many", f"f{i:05d}.txt"), piece)
        write(os.path.join(cdir, "crlf-many", f"f{i:05d}.txt"), crlf(piece))


def dense_block(shape, rng):
    """About 1 MiB of everyday data, dense with the words of its list: a CSV of numbers with gaps,
    a JSON export, a log."""
    lines = []
    size = 0
    while size < MIB:
        if shape == "csv":
            line = ", ".join("NA" if rng.random() < 0.2 else str(rng.randrange(100)) for _ in range(12))
        elif shape == "json":
            tags = ", ".join(f'"{rng.choice("abcdef")}"' for _ in range(rng.randrange(1, 4)))
            line = (f'{{"id": {rng.randrange(10000)}, "name": "n{rng.randrange(100)}", '
                    f'"tags": [{tags}]}},')
        else:
            line = (f"2026-12-{rng.randrange(1, 29):02d} {rng.randrange(24):02d}:{rng.randrange(60):02d}:"
                    f"{rng.randrange(60):02d} INFO worker {rng.randrange(8)} request /api/v1/items/"
                    f"{rng.randrange(10000)} took {rng.randrange(500)} ms")
        lines.append(line.encode() + b"\n")
        size += len(lines[-1])
    return b"".join(lines)


# Dense data: shape and size of each file, named lf-SHAPESIZE.txt (crlf-... with CR LF line breaks).
DENSE = {"csv4M": ("csv", 4 * MIB), "csv16M": ("csv", 16 * MIB), "json4M": ("json", 4 * MIB),
         "json16M": ("json", 16 * MIB), "log4M": ("log", 4 * MIB), "log16M": ("log", 16 * MIB)}


def make_dense(work):
    cdir = os.path.join(work, "corpus")
    blocks = {}
    for name, (shape, size) in DENSE.items():
        if shape not in blocks:
            blocks[shape] = dense_block(shape, random.Random(SEED))
        text = repeated(blocks[shape], size)
        write(os.path.join(cdir, f"lf-{name}.txt"), text)
        write(os.path.join(cdir, f"crlf-{name}.txt"), crlf(text))


def huge_size(base):
    """The size of the 4 GiB file: the base repeated, cut at the first line break at or after 4 GiB."""
    whole, rest = divmod(HUGE_SIZE, len(base))
    return whole * len(base) + (base.find(b"\n", rest) + 1 if rest else 0)


def make_huge(work, base):
    """Writes corpus/lf-4G.txt a copy of the base at a time, unless it is there already."""
    path = os.path.join(work, "corpus", HUGE_NAME)
    size = huge_size(base)
    if os.path.exists(path) and os.path.getsize(path) == size:
        return
    os.makedirs(os.path.dirname(path), exist_ok=True)
    print(f"make_corpus: writing {HUGE_NAME} ({size / MIB:.0f} MiB)", file=sys.stderr)
    tmp = path + ".tmp"
    try:
        with open(tmp, "wb") as f:
            left = size
            while left > 0:
                f.write(base[:left])
                left -= min(left, len(base))
        os.replace(tmp, path)
    finally:
        if os.path.exists(tmp):
            os.remove(tmp)


class Vocabulary:
    """Answers whether a word occurs in the corpus, and how often, as a plain byte substring."""

    def __init__(self, base):
        self.base = base
        # The corpus is the base repeated, so a substring of it is a substring of base+base
        # when shorter than the base; words never span a line break, and base ends with one.
        self.kib = len(base) / KIB
        # Every run of the consonants that absent words are made of, to test those words quickly.
        self.consonant_runs = b"\n".join(set(re.findall(rb"[bcdfghjklmnpqrstvwxz]{7,}", base)))

    def count(self, word):
        return self.base.count(word)

    def per_kib(self, word):
        return self.count(word) / self.kib

    def absent(self, word):
        if re.fullmatch(rb"[bcdfghjklmnpqrstvwxz]+", word):
            return word not in self.consonant_runs
        return word not in self.base


def absent_words(vocab, n, rng):
    """Random words that do not occur in the corpus; some carry regex and replacement
    metacharacters so that wrong escaping in the sed or perl scripts changes their output."""
    letters = "bcdfghjklmnpqrstvwxz"
    specials = [".*", "[a-z]", "^", "$", "\\", "/", "&", "\\1", "(", ")", "|", "+", "?", "{2}", "@x", "$_"]
    words, seen = [], set()
    while len(words) < n:
        length = rng.randint(7, 12)
        w = "".join(rng.choice(letters) for _ in range(length))
        if rng.random() < 0.05:
            k = rng.randint(1, length - 1)
            w = w[:k] + rng.choice(specials) + w[k:]
        b = w.encode()
        if b in seen or not vocab.absent(b):
            continue
        seen.add(b)
        words.append(b)
    return words


def rare_words(vocab, n, rng, lo=0.08, hi=0.12):
    """Real words whose substring frequency is about 0.1 per KiB, as evenly spread as the text allows."""
    counts = {}
    for tok in re.findall(rb"[A-Za-z]{5,}", vocab.base):
        counts[tok] = counts.get(tok, 0) + 1
    target_lo, target_hi = lo * vocab.kib, hi * vocab.kib
    # The token count is a lower bound of the substring count; check the real count after.
    candidates = sorted(t for t, c in counts.items() if target_lo * 0.5 <= c <= target_hi)
    rng.shuffle(candidates)
    chosen = []
    for t in candidates:
        if any(t in c or c in t for c in chosen):
            continue
        if target_lo <= vocab.count(t) <= target_hi:
            chosen.append(t)
            if len(chosen) == n:
                return chosen
    sys.exit(f"make_corpus: found only {len(chosen)} rare words, need {n}")


def replacement(word, kind):
    if kind == "same":
        return word.swapcase()
    if kind == "delete":
        return b""
    if kind == "longer":
        return b"<" + word + b"&/\\1>"
    raise ValueError(kind)


def make_lists(work, base):
    rng = random.Random(SEED)
    vocab = Vocabulary(base)
    absent = absent_words(vocab, 10000, rng)
    rare = rare_words(vocab, 12, rng)
    # A word that occurs a few hundred times in 64 MiB: what a preview of one large file shows.
    scarce = rare_words(vocab, 1, rng, lo=0.004, hi=0.006)[0]
    kinds = ["same", "delete", "longer"]

    def real(i, kind=None):
        w = rare[i]
        return (w, replacement(w, kind or kinds[i % 3]))

    def with_real(total, reals, spots):
        pairs = [(w, w.upper()[::-1]) for w in absent[: total - len(reals)]]
        for spot, pair in sorted(zip(spots, reals)):
            pairs.insert(spot, pair)
        return pairs

    lists = {
        # One pair: a rare word, same length.
        "rare-1": [real(0, "same")],
        "absent-1": [(absent[0], b"x")],
        # Two pairs: a rare deletion and a rare longer replacement.
        "rare-2": [real(1, "delete"), real(2, "longer")],
        "mix-100": with_real(100, [real(0, "same"), real(2, "longer")], [17, 71]),
        "sparse-1000": with_real(1000, [real(i) for i in range(10)], [i * 97 + 5 for i in range(10)]),
        "sparse-10000": with_real(10000, [real(i) for i in range(10)], [i * 997 + 5 for i in range(10)]),
        "scarce-1": [(scarce, scarce.swapcase())],
        "common-1": [(b"the ", b"THE ")],
        "dense-e": [(b"e", b"E")],
        "dense-e-delete": [(b"e", b"")],
        "dense-e-longer": [(b"e", b"e-e")],
        # Dense data: every few bytes an occurrence, so no stretch of text is free of them.
        "csv-2": [(b", ", b";"), (b"NA", b"0")],
        "json-3": [(b'": ', b'":'), (b'"', b"'"), (b", ", b",")],
        # Each pair's replacements make the next pair's word everywhere, and the text grows.
        "chain-3": [(b" ", b"  "), (b"  ", b" _ "), (b"_", b"__")],
    }
    lists.update(make_scan_lists(vocab, absent, rare, rng))
    ldir = os.path.join(work, "lists")
    os.makedirs(ldir, exist_ok=True)
    info = []
    for name, pairs in lists.items():
        for f, r in pairs:
            assert f and not any(c in f + r for c in b"=\r\n\0"), (f, r)
        write(os.path.join(ldir, name + ".words"), b"".join(f + b"=" + r + b"\r\n" for f, r in pairs))
        write(os.path.join(ldir, name + ".sed"), sed_script(pairs))
        write(os.path.join(ldir, name + ".pl"), perl_script(pairs))
        hits = sum(vocab.per_kib(f) for f, _ in pairs if not vocab.absent(f))
        real_count = sum(1 for f, _ in pairs if not vocab.absent(f))
        info.append(f"{name}\t{len(pairs)}\t{real_count}\t{hits:.3f}\n")
    write(os.path.join(ldir, "lists.tsv"), ("name\tpairs\treal\thits_per_kib\n" + "".join(info)).encode())


def short_absent_words(vocab, n, rng):
    """Words of one to three bytes that do not occur in the corpus: bytes that text never holds, and
    pairs and triples of letters and signs that it happens not to."""
    words = [bytes([b]) for b in range(0x80, 0x100) if bytes([b]) not in vocab.base][:4]
    signs = "bcdfghjklmnpqrstvwxzQXZJ#~^`|@{}"
    seen = set(words)
    while len(words) < n:
        w = "".join(rng.choice(signs) for _ in range(rng.randint(2, 3))).encode()
        if w not in seen and w not in vocab.base:
            seen.add(w)
            words.append(w)
    return words


def short_rare_word(vocab, rng):
    """A real three-byte string at about 0.1 hit per KiB."""
    counts = {}
    for i in range(0, min(len(vocab.base), 4 * MIB) - 3, 7):
        t = vocab.base[i:i + 3]
        if re.fullmatch(rb"[a-z]{3}", t):
            counts[t] = counts.get(t, 0) + 1
    candidates = sorted(counts)
    rng.shuffle(candidates)
    for t in candidates:
        if 0.08 * vocab.kib <= vocab.count(t) <= 0.12 * vocab.kib:
            return t
    sys.exit("make_corpus: found no rare three-byte word")


def make_scan_lists(vocab, absent, rare, rng):
    """Lists of 2 to 10,000 pairs for the scan rows: every word absent, or ten of them (all, for two)
    real, or (from 100 pairs) the two of the list of two; a tenth of the words one to three bytes
    long, so that short words are among them."""
    short = short_absent_words(vocab, 1000, rng)
    short_rare = short_rare_word(vocab, rng)
    lists = {}
    for n in (2, 10, 100, 1000, 10000):
        words = []
        for i in range(n):
            words.append(short[i // 10] if i % 10 == 3 else absent[i])
        pairs = [(w, w.upper()[::-1] if len(w) > 1 else b"x") for w in words]
        lists[f"scan-absent-{n}"] = pairs
        real = [short_rare] + rare[:9]
        present = list(pairs)
        for k, w in enumerate(real[: min(n, 10)]):
            present[(k * n) // min(n, 10)] = (w, replacement(w, ["same", "delete", "longer"][k % 3]))
        lists[f"scan-present-{n}"] = present
        if n >= 100:
            # The two real words of the list of two among the absent ones, a list's first and middle
            # pairs: a long list of which a file holds only a few words.
            two = list(pairs)
            for k, (w, r) in enumerate(lists["scan-present-2"]):
                two[(k * n) // 2] = (w, r)
            lists[f"scan-two-{n}"] = two
    return lists


def sed_delimiter(pairs):
    used = set(b"".join(f + r for f, r in pairs))
    for d in b"/|#,:;%@!~^_":
        if d not in used:
            return bytes([d])
    for d in range(1, 9):
        if d not in used:
            return bytes([d])
    raise ValueError("no free sed delimiter")


def sed_escape_pattern(word, delim):
    out = bytearray()
    for c in word:
        ch = bytes([c])
        if ch in b"\\.*[]^$" or ch == delim:
            out += b"\\"
        out += ch
    return bytes(out)


def sed_escape_replacement(word, delim):
    out = bytearray()
    for c in word:
        ch = bytes([c])
        if ch in b"\\&" or ch == delim:
            out += b"\\"
        out += ch
    return bytes(out)


def sed_script(pairs):
    d = sed_delimiter(pairs)
    return b"".join(
        b"s" + d + sed_escape_pattern(f, d) + d + sed_escape_replacement(r, d) + d + b"g\n" for f, r in pairs
    )


def perl_quote(word):
    return b"'" + word.replace(b"\\", b"\\\\").replace(b"'", b"\\'") + b"'"


def perl_script(pairs):
    # Runs under perl -0777 -p: each pair in list order, one s///g over the whole file, pattern
    # taken literally by \Q and replacement interpolated once from a variable, so never re-read.
    body = b",\n".join(b"[" + perl_quote(f) + b", " + perl_quote(r) + b"]" for f, r in pairs)
    return (
        b"BEGIN { our @pairs = map { [qr/\\Q$_->[0]\\E/, $_->[1]] } (\n"
        + body
        + b"\n); }\nfor my $p (@pairs) { s/$p->[0]/$p->[1]/g; }\n"
    )


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--work", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "work"))
    ap.add_argument("--huge", action="store_true", help=f"write only corpus/{HUGE_NAME}, the 4 GiB file")
    args = ap.parse_args()
    work = args.work
    if args.huge:
        make_huge(work, source_text())
        return
    stamp = os.path.join(work, "stamp")
    with open(__file__, "rb") as f:
        want = STAMP + " " + hashlib.sha256(f.read()).hexdigest()[:16]
    if os.path.exists(stamp) and open(stamp).read().strip() == want:
        return
    os.makedirs(work, exist_ok=True)
    base = source_text()
    print(f"make_corpus: building corpus from {len(base)} bytes of vim-runtime documentation", file=sys.stderr)
    make_corpus(work, base)
    make_dense(work)
    make_lists(work, base)
    write(stamp, (want + "\n").encode())


if __name__ == "__main__":
    main()
