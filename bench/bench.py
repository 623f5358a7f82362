#!/usr/bin/env python3
"""Times morvella-batch against cp, sed, perl and sd on the corpus of make_corpus.py and writes the table.

Every case first runs each tool once on a fresh copy and checks that morvella-batch, sed, perl and sd
leave the same bytes; then hyperfine times them side by side, each run on a fresh copy restored by
--prepare, and /usr/bin/time measures morvella-batch's peak memory. The 4 GiB file is written only
for its own case, run once per tool, and deleted afterwards.
"""

import argparse
import datetime
import filecmp
import hashlib
import json
import os
import platform
import shlex
import shutil
import statistics
import subprocess
import sys
import time
from dataclasses import dataclass, field

import journal_bench

MIB = 1024 * 1024
GIB = 1024 * MIB
VERY_SLOW = 60  # seconds: a morvella-batch check run this long is not repeated


@dataclass
class Case:
    key: str
    title: str
    size: str  # "1M", "16M", "64M", "256M", "4G" or "many"
    words: str  # list name in work/lists
    goal: str = ""  # a key of GOALS
    crlf_input: bool = False  # morvella-batch and cp get the CR LF variant too
    scale: dict = field(default_factory=dict)  # tool -> smaller size it is timed on, then scaled up
    preview: bool = False  # morvella-batch --diff: prints the changes, writes no file; no other tool
    sync: bool = False  # morvella-batch alone, without and with --sync
    simd: str = ""  # MORVELLA_NO_SIMD for morvella-batch: "avx512" (AVX2 only) or "1" (portable)
    scan: bool = False  # morvella-batch against the read-write floor only


CASES = [
    Case("small", "1 MiB file, 1 pair rare", "1M", "rare-1", "cp1.5"),
    Case("16m", "16 MiB, 1 pair rare", "16M", "rare-1"),
    Case("rare1", "64 MiB, 1 pair rare", "64M", "rare-1", "cpmv1.10"),
    Case("rare1crlf", "64 MiB already CR LF, 1 pair rare", "64M", "rare-1", crlf_input=True),
    Case("absent1", "64 MiB, 1 pair absent", "64M", "absent-1"),
    Case("rare2", "64 MiB, 2 pairs rare (deletion, longer)", "64M", "rare-2"),
    Case("mix100", "64 MiB, 100 pairs (98 absent, 2 real)", "64M", "mix-100", "cpmv1.6"),
    Case("sparse1000", "64 MiB, 1,000 pairs sparse (990 absent, 10 real)", "64M", "sparse-1000", "flat2",
         scale={"sed": "1M", "perl": "1M"}),
    Case("sparse10000", "64 MiB, 10,000 pairs sparse (9,990 absent, 10 real)", "64M", "sparse-10000",
         scale={"sed": "64K", "perl": "1M"}),
    Case("common", '64 MiB, common "the " to "THE "', "64M", "common-1"),
    Case("dense", '64 MiB, dense "e" to "E"', "64M", "dense-e", "cpmv1.20"),
    Case("densedel", '64 MiB, dense "e" deleted', "64M", "dense-e-delete", "gbps1"),
    Case("denselong", '64 MiB, dense "e" to "e-e"', "64M", "dense-e-longer", "gbps1"),
    Case("big", "256 MiB, 1 pair rare", "256M", "rare-1", "cp1.5"),
    Case("huge", "4 GiB, 1 pair rare", "4G", "rare-1", "peak64"),
    Case("preview", "64 MiB, --diff preview of a few hundred changes", "64M", "scarce-1", "preview2dry",
         preview=True),
    Case("csv4", "4 MiB CSV in CR LF, 2 pairs dense", "csv4M", "csv-2", "dense", crlf_input=True),
    Case("csv16", "16 MiB CSV in CR LF, 2 pairs dense", "csv16M", "csv-2", "dense16", crlf_input=True),
    Case("json4", "4 MiB JSON, 3 pairs dense", "json4M", "json-3", "dense"),
    Case("json16", "16 MiB JSON, 3 pairs dense", "json16M", "json-3", "dense16"),
    Case("chain4", "4 MiB log, 3 pairs that make the next one's word and grow the text", "log4M", "chain-3",
         "dense"),
    Case("chain16", "16 MiB log, 3 pairs that make the next one's word and grow the text", "log16M", "chain-3",
         "dense16"),
    Case("many1", "4,096 files x 16 KiB (64 MiB), 1 pair rare", "many", "rare-1", "sed3floor1.3"),
    Case("many100", "4,096 files x 16 KiB (64 MiB), 100 pairs", "many", "mix-100"),
    Case("sync64", "64 MiB, 1 pair rare, --sync against without", "64M", "rare-1", sync=True),
    Case("syncmany", "4,096 files x 16 KiB (64 MiB), 1 pair rare, --sync against without", "many", "rare-1",
         sync=True),
]

# The read-write floor and the scan for which pairs occur: 64 MiB already in CR LF against the floor,
# and lists of 1 to 10,000 pairs at each level of SIMD the processor offers.
SIMD_LEVELS = [("", "AVX-512"), ("avx512", "AVX2 only"), ("1", "portable")]
SCAN_COUNTS = [2, 10, 100, 1000, 10000]
CASES += [
    Case("floor1", "64 MiB already CR LF, 1 pair rare, against the read-write floor", "64M", "rare-1", "floor1.15",
         crlf_input=True, scan=True),
    Case("floordense", '64 MiB already CR LF, dense "e" to "E", against the read-write floor', "64M", "dense-e",
         "floor1.3", crlf_input=True, scan=True),
]
for _env, _level in SIMD_LEVELS:
    _tag = _env and "-" + ("avx2" if _env == "avx512" else "portable")
    CASES.append(Case("scan1" + _tag, f"64 MiB already CR LF, 1 pair rare, {_level}", "64M", "rare-1",
                      "avx2of512" if _env == "avx512" else "", crlf_input=True, simd=_env, scan=True))
    for _n in SCAN_COUNTS:
        for _kind in ("absent", "two", "present"):
            if _kind == "two" and _n < 100:
                continue
            _what = {"absent": "all absent", "two": "2 present", "present": f"{min(_n, 10)} present"}[_kind]
            CASES.append(Case(f"scan{_n}{_kind[0]}" + _tag, f"64 MiB already CR LF, {_n:,} pairs ({_what}), {_level}",
                              "64M", f"scan-{_kind}-{_n}", f"pairs{_n}", crlf_input=True, simd=_env, scan=True))


@dataclass
class Timing:
    mean: float  # the median of the runs
    stddev: float
    runs: int
    note: str = ""  # "scaled from 1M" or "check run" (one run, the figure)


@dataclass
class Result:
    case: Case
    input_bytes: int = 0
    output_bytes: int = 0
    largest_in: int = 0
    largest_out: int = 0
    times: dict = field(default_factory=dict)  # tool -> Timing
    peak_kib: int = 0
    user: float = 0.0
    system: float = 0.0
    minor_faults: int = 0
    problems: list = field(default_factory=list)
    diff_lines: int = 0  # preview: lines the diff shows as removed


class Bench:
    def __init__(self, binary, work, quick, copy_floor=None):
        self.bin = os.path.abspath(binary)
        # morvella-copy-floor: copies each of many files to a new name and renames it over the file.
        self.floor = os.path.abspath(copy_floor) if copy_floor and os.access(copy_floor, os.X_OK) else None
        self.work = os.path.abspath(work)
        self.corpus = os.path.join(self.work, "corpus")
        self.lists = os.path.join(self.work, "lists")
        self.run_dir = os.path.join(self.work, "run")
        self.json_dir = os.path.join(self.work, "json")
        self.quick = quick
        self.scan_digests = {}  # word list -> sha256 of its output, for the scan rows

    # Paths and commands -------------------------------------------------------------------------

    def source(self, size, crlf):
        name = ("crlf-" if crlf else "lf-") + size
        return os.path.join(self.corpus, name if size == "many" else name + ".txt")

    def pairs(self, words):
        """The (find, replace) byte pairs of a word list, in order."""
        with open(os.path.join(self.lists, words + ".words"), "rb") as f:
            lines = [line for line in f.read().split(b"\r\n") if line]
        return [tuple(line.split(b"=", 1)) for line in lines]

    def target(self, tool, size):
        return tool if size == "many" else tool + ".txt"

    def restore(self, src, dst):
        q = shlex.quote
        # morvella-batch leaves the runs it drops from the undo journal to a process of their own,
        # which goes on after it has returned: each run waits here, untimed, until they are gone,
        # so that no command is timed while another's files are still being removed.
        runs = os.path.join(self.work, "state", "morvella", "runs")
        wait = (f"for i in $(seq 2000); do set -- {q(runs)}/.gone-*; [ -e \"$1\" ] || break; "
                f"sleep 0.005; done; ")
        if os.path.isdir(src):
            return f"{wait}rm -rf {dst} && cp -r --reflink=never {q(src)} {dst}"
        return f"{wait}cp --reflink=never {q(src)} {dst}"

    def operand(self, dst, size):
        return f"{dst}/*" if size == "many" else dst

    def commands(self, words, size, src_m, src_s, preview=False):
        """(name, prepare, command) for each tool; src_m feeds morvella-batch and cp, src_s sed, perl and sd."""
        q = shlex.quote
        lst = os.path.join(self.lists, words)
        out = []
        if preview:
            # The diff goes to a file, as a pager would take it; the text file stays as it is.
            m = self.target("m", size)
            show = f"{q(self.bin)} --diff --color=always -w {q(lst + '.words')} {m} > diff.out"
            out.append(("morvella", self.restore(src_m, m), show))
            out.append(("morvella0", f"cp {q(os.path.join(self.corpus, 'one-line.txt'))} z.txt",
                        f"{q(self.bin)} --diff -w {q(lst + '.words')} z.txt > /dev/null"))
            # A dry run of the same file: the run the diff goes along with.
            out.append(("morvella-dry", self.restore(src_m, m), f"{q(self.bin)} -n -q -w {q(lst + '.words')} {m}"))
            return out
        m = self.target("m", size)
        out.append(("morvella", self.restore(src_m, m), f"{q(self.bin)} -q -w {q(lst + '.words')} {self.operand(m, size)}"))
        if self.floor and size != "many":
            # What any rewrite that looks at every byte pays: read in pieces, write a new file, rename.
            f = self.target("f", size)
            out.append(("floor", self.restore(src_m, f), f"{q(self.floor)} {f}"))
        # Each new file flushed before its rename and its folder after: what durability costs.
        y = self.target("y", size)
        out.append(("morvella-sync", self.restore(src_m, y),
                    f"{q(self.bin)} -q --sync -w {q(lst + '.words')} {self.operand(y, size)}"))
        c = self.target("c", size)
        cp = f"cp -r --reflink=never {q(src_m)} {c}" if size == "many" else f"cp --reflink=never {q(src_m)} {c}"
        out.append(("cp", f"rm -rf {c}", cp))
        r = self.target("r", size)
        if size != "many":
            # The same list over a one-line file: what the run costs before the text does (start-up,
            # reading and preparing the word list).
            tiny = os.path.join(self.corpus, "one-line.txt")
            out.append(("morvella0", f"cp {q(tiny)} z.txt", f"{q(self.bin)} -q -w {q(lst + '.words')} z.txt"))
            # A safe save writes a new file and renames it over the old one; on ext4 that rename
            # starts writing the new file's data back at once, which a cp to a new name never pays.
            out.append(("cp+mv", self.restore(src_m, r),
                        f"cp --reflink=never {q(src_m)} {r}.new && mv -f {r}.new {r}"))
        elif self.floor:
            # The same for each of many files, in one process: starting cp and mv 8,192 times would
            # measure process start-up instead.
            out.append(("cp+mv", self.restore(src_m, r), f"{q(self.floor)} {self.operand(r, size)}"))
        s = self.target("s", size)
        out.append(("sed", self.restore(src_s, s), f"LC_ALL=C sed -i -f {q(lst + '.sed')} {self.operand(s, size)}"))
        p = self.target("p", size)
        out.append(("perl", self.restore(src_s, p), f"perl -0777 -pi {q(lst + '.pl')} {self.operand(p, size)}"))
        pairs = self.pairs(words)
        if len(pairs) == 1:
            # sd -s takes both words as they are: no escapes, no $1 or & in the replacement (sd 0.7.6),
            # so the pair goes in exactly as the list holds it; "--" keeps a word starting with "-" a word.
            find, replace = (q(os.fsdecode(w)) for w in pairs[0])
            d = self.target("d", size)
            out.append(("sd", self.restore(src_s, d), f"sd -s -- {find} {replace} {self.operand(d, size)}"))
        return out

    def ensure_tiny(self):
        with open(os.path.join(self.corpus, "one-line.txt"), "wb") as f:
            f.write(b"one line\n")

    def sh(self, cmd):
        return subprocess.run(cmd, shell=True, cwd=self.run_dir, stdout=subprocess.PIPE, stderr=subprocess.PIPE)

    def settle(self):
        """Untimed runs before the first row, so that it meets the machine as the later rows do: the
        undo journal holding its ten latest runs (each run then drops the oldest, as on a machine in
        daily use) and the memory those runs take touched once. Without them the first row timed
        the journal filling up and, on a virtual machine, the host backing fresh memory: 2-5x the
        same command one row later."""
        if self.quick:
            return
        self.fresh_run_dir()
        src = self.source("64M", True)
        target = os.path.join(self.run_dir, "settle.txt")
        words = os.path.join(self.lists, "rare-1.words")
        for _ in range(12):
            self.sh(self.restore(src, target))
            self.sh(f"{shlex.quote(self.bin)} -q -w {shlex.quote(words)} {shlex.quote(target)}")
        self.fresh_run_dir()

    def fresh_run_dir(self):
        shutil.rmtree(self.run_dir, ignore_errors=True)
        os.makedirs(self.run_dir)

    # Measuring ----------------------------------------------------------------------------------

    def check_run(self, cmds, result, settle=False):
        """Runs every command once on a fresh copy; morvella-batch under /usr/bin/time for its peak
        memory. With settle, the fresh copy is written to disk before the run. Returns the seconds
        each run took."""
        took = {}
        stats = os.path.join(self.run_dir, "time.txt")
        for name, prepare, command in cmds:
            self.sh(prepare)
            if settle:
                subprocess.run(["sync"])
            if name == "morvella":
                command = f"/usr/bin/time -f '%M %U %S %R' -o {stats} {command}"
            t0 = time.monotonic()
            r = self.sh(command)
            took[name] = time.monotonic() - t0
            if r.returncode != 0:
                err = r.stderr.decode(errors="replace").strip()[:200]
                result.problems.append(f"{name} exited {r.returncode}: {err}")
            elif name == "morvella":
                with open(stats) as f:
                    peak, user, system, faults = f.read().split()[-4:]
                result.peak_kib, result.minor_faults = int(peak), int(faults)
                result.user, result.system = float(user), float(system)
        return took

    def compare_outputs(self, size, result, tools, note=""):
        m = os.path.join(self.run_dir, self.target("m", size))
        for other, tool in (("s", "sed"), ("p", "perl"), ("d", "sd")):
            if tool in tools and not same_bytes(m, os.path.join(self.run_dir, self.target(other, size))):
                result.problems.append(f"output differs from {tool}{note}")

    def run_case(self, case, index, count):
        result = Result(case)
        print(f"[{index}/{count}] {case.title}", file=sys.stderr, flush=True)
        self.fresh_run_dir()
        # What the cases before wrote is written back first, untimed: the 4,096 files of the small-file
        # rows took the next row from 1.05x to 1.5x the floor while the system wrote them out.
        self.sh("sync")
        src_m = self.source(case.size, case.crlf_input)
        src_s = self.source(case.size, True)
        if case.size == "4G":
            self.run_huge(case, result)
            return result
        cmds = self.commands(case.words, case.size, src_m, src_s, case.preview)
        if case.simd:
            cmds = [(n, p, f"env MORVELLA_NO_SIMD={case.simd} {c}" if n == "morvella" else c) for n, p, c in cmds]
        if case.scan:
            cmds = [c for c in cmds if c[0] in ("morvella", "floor")]
            cmds += self.scan_yardsticks(case, src_m)
        else:
            # The other rows keep to their own yardsticks; the floor has rows of its own.
            cmds = [c for c in cmds if c[0] != "floor"]
        if case.size == "many" and not case.sync and not self.floor:
            result.problems.append("morvella-copy-floor is not built, so there is no cp+mv floor")
        if case.preview:
            took = self.check_run(cmds, result)
            if not same_bytes(src_m, os.path.join(self.run_dir, self.target("m", case.size))):
                result.problems.append("--diff changed the file")
            with open(os.path.join(self.run_dir, "diff.out"), "rb") as f:
                result.diff_lines = sum(1 for line in f if line.startswith(b"\033[31m-"))
        elif case.sync:
            cmds = [c for c in cmds if c[0] in ("morvella", "morvella-sync")]
            took = self.check_run(cmds, result)
            if not same_bytes(os.path.join(self.run_dir, self.target("m", case.size)),
                              os.path.join(self.run_dir, self.target("y", case.size))):
                result.problems.append("output with --sync differs from output without")
        elif case.scan:
            took = self.check_run(cmds, result)
            if not same_bytes(src_m, os.path.join(self.run_dir, self.target("f", case.size))):
                result.problems.append("the floor changed the bytes it copied")
            self.check_scan_output(case, result)
        elif case.scale:
            # sed and perl would take minutes here: they are timed on a small input and scaled, and
            # their output is checked against morvella-batch's on that small input.
            for small_size in sorted(set(case.scale.values())):
                tools = [t for t, sz in case.scale.items() if sz == small_size]
                small = self.commands(case.words, small_size, self.source(small_size, case.crlf_input),
                                      self.source(small_size, True))
                self.check_run([c for c in small if c[0] == "morvella" or c[0] in tools], result)
                self.compare_outputs(small_size, result, tools, f" on {small_size}")
            cmds = [c for c in cmds if c[0] not in case.scale and c[0] != "morvella-sync"]
            took = self.check_run(cmds, result)
        else:
            cmds = [c for c in cmds if c[0] != "morvella-sync"]
            took = self.check_run(cmds, result)
            # sd runs on one-pair lists only.
            self.compare_outputs(case.size, result, tuple(t for t in ("sed", "perl", "sd") if t in took))
            if any(c[0] == "cp+mv" for c in cmds) and not same_bytes(
                    src_m, os.path.join(self.run_dir, self.target("r", case.size))):
                result.problems.append("cp+mv changed the bytes it copied")
        result.input_bytes, result.largest_in = tree_size(src_m)
        result.output_bytes, result.largest_out = tree_size(os.path.join(self.run_dir, self.target("m", case.size)))
        if any(p.startswith("morvella exited") for p in result.problems):
            return result
        if took["morvella"] > VERY_SLOW:
            # Not worth timing again: the check run is the figure.
            result.times["morvella"] = Timing(took["morvella"], 0.0, 1, note="check run")
            cmds = [c for c in cmds if c[0] != "morvella"]
            took.pop("morvella")
        subprocess.run(["sync"])
        if case.scan and not self.quick:
            result.times.update(self.interleaved(cmds, case.key))
        elif case.size == "many" and "cp+mv" in took and not self.quick:
            # The floor goal is a ratio of these two: they are timed in turn, the others as before.
            pair = [c for c in cmds if c[0] in ("morvella", "cp+mv")]
            rest = [c for c in cmds if c[0] not in ("morvella", "cp+mv")]
            result.times.update(self.interleaved(pair, case.key + "-floor"))
            if rest:
                result.times.update(self.hyperfine(rest, max(took[c[0]] for c in rest), case.key))
        else:
            result.times.update(self.hyperfine(cmds, max(took.values()), case.key))
        if case.scale:
            result.times.update(self.extrapolated(case))
        self.fresh_run_dir()
        return result

    def scan_yardsticks(self, case, src):
        """What a scan row's goals compare it with, timed in the same hyperfine run rather than in
        another row minutes before or after, when the machine may be faster or slower: the one-pair
        list at the same level (`one`), and for AVX2 only the same list with AVX-512 (`avx512`)."""
        q = shlex.quote
        out = []
        if case.goal.startswith("pairs"):
            words = os.path.join(self.lists, "rare-1.words")
            env = f"env MORVELLA_NO_SIMD={case.simd} " if case.simd else ""
            out.append(("one", self.restore(src, "o.txt"), f"{env}{q(self.bin)} -q -w {q(words)} o.txt"))
        if case.simd == "avx512":
            words = os.path.join(self.lists, case.words + ".words")
            out.append(("avx512", self.restore(src, "x.txt"), f"{q(self.bin)} -q -w {q(words)} x.txt"))
        return out

    def check_scan_output(self, case, result):
        """Up to 100 pairs, the output against the text with each pair replaced in turn; longer lists
        against the output of the same list at the other levels of SIMD (the first one is checked with
        the other rows' lists by the tests, not here: replacing 10,000 words in Python takes minutes)."""
        out = os.path.join(self.run_dir, self.target("m", case.size))
        pairs = self.pairs(case.words)
        if len(pairs) <= 100:
            if not replaced_as_sed(self.source(case.size, False), out, pairs):
                result.problems.append("output differs from the text with the pairs replaced in turn")
            return
        with open(out, "rb") as f:
            digest = hashlib.sha256(f.read()).hexdigest()
        first = self.scan_digests.setdefault(case.words, digest)
        if first != digest:
            result.problems.append("output differs from the same list's at another level of SIMD")

    def run_huge(self, case, result):
        """The 4 GiB file, written for this case and deleted after it. morvella-batch (under
        /usr/bin/time, for its peak memory) and cp+mv run once each, one after the other so that
        only one pair of 4 GiB files is in the run folder at a time; that one run is each figure.
        morvella-batch's output is checked a piece at a time against the text with the pairs
        replaced and CR LF line breaks, as sed leaves it."""
        src = self.source(case.size, False)
        here = os.path.dirname(os.path.abspath(__file__))
        # The file itself, then the copy a run starts from and the new file it writes, and room to spare.
        need = 13 * GIB - (os.path.getsize(src) if os.path.exists(src) else 0)
        free = shutil.disk_usage(self.work).free
        if free < need:
            result.problems.append(f"needs {need / GIB:.1f} GiB free in {self.work}, has {free / GIB:.1f} GiB")
            return
        try:
            made = subprocess.run([sys.executable, os.path.join(here, "make_corpus.py"), "--work", self.work, "--huge"],
                                  stderr=subprocess.PIPE)
            if made.returncode != 0:
                result.problems.append("cannot write the 4 GiB file: " + made.stderr.decode(errors="replace").strip())
                return
            cmds = {c[0]: c for c in self.commands(case.words, case.size, src, src)}
            out = os.path.join(self.run_dir, self.target("m", case.size))
            took = self.check_run([cmds["morvella"]], result, settle=True)
            if result.problems:
                return
            result.times["morvella"] = Timing(took["morvella"], 0.0, 1, note="check run")
            result.input_bytes, result.largest_in = tree_size(src)
            result.output_bytes, result.largest_out = tree_size(out)
            if not replaced_as_sed(src, out, self.pairs(case.words)):
                result.problems.append("output differs from the text with the pair replaced and CR LF line breaks")
            os.remove(out)
            took = self.check_run([cmds["cp+mv"]], result, settle=True)
            if not result.problems:
                result.times["cp+mv"] = Timing(took["cp+mv"], 0.0, 1, note="check run")
        finally:
            self.fresh_run_dir()
            if os.path.exists(src):
                os.remove(src)

    def run_hyperfine(self, cmds, out, options):
        """One hyperfine run of cmds with options, its JSON written to out; the results it exported."""
        args = ["hyperfine", "--style", "none", "--export-json", out] + options
        for name, prepare, command in cmds:
            args += ["--prepare", prepare]
        for name, prepare, command in cmds:
            args += ["--command-name", name, command]
        r = subprocess.run(args, cwd=self.run_dir, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        if r.returncode != 0:
            raise RuntimeError("hyperfine failed: " + r.stderr.decode(errors="replace").strip()[-400:])
        with open(out) as f:
            return json.load(f)["results"]

    def hyperfine(self, cmds, slowest, tag):
        if self.quick or slowest > 20:
            options = ["--runs", "1"]
        elif slowest > 2.5:
            options = ["--warmup", "0", "--min-runs", "2", "--max-runs", "10"]
        else:
            options = ["--warmup", "1", "--min-runs", "3", "--max-runs", "10"]
        results = self.run_hyperfine(cmds, os.path.join(self.json_dir, tag + ".json"), options)
        # Medians: other work on the machine shows up as a few slow runs, which a median ignores.
        return {x["command"]: Timing(x["median"], x["stddev"] or 0.0, len(x["times"])) for x in results}

    def interleaved(self, cmds, tag, rounds=5, runs=2):
        """Medians of the commands timed in turn, a few runs each, round after round: a scan row's
        goals, and the many-file rows' floor goal, are ratios between its commands, and this machine's
        speed drifts by 10-30% within a minute, which would otherwise fall on one command's runs and
        not on another's."""
        times = {name: [] for name, _, _ in cmds}
        for k in range(rounds):
            options = ["--runs", str(runs), "--warmup", "1" if k == 0 else "0"]
            for x in self.run_hyperfine(cmds, os.path.join(self.json_dir, f"{tag}-{k}.json"), options):
                times[x["command"]] += x["times"]
        return {name: Timing(statistics.median(t), statistics.pstdev(t), len(t)) for name, t in times.items() if t}

    def extrapolated(self, case):
        """Times sed and perl on their small input and on an empty file, then scales linearly:
        fixed cost (start-up, script compile) plus cost per byte."""
        empty = os.path.join(self.run_dir, "empty.txt")
        open(empty, "wb").close()
        cmds = []
        for tool, small_size in case.scale.items():
            small = self.source(small_size, True)
            for name, prep, cmd in self.commands(case.words, small_size, small, small):
                if name == tool:
                    cmds.append((name, prep, cmd))
            for name, prep, cmd in self.commands(case.words, small_size, empty, empty):
                if name == tool:
                    cmds.append((name + "0", prep, cmd))
        subprocess.run(["sync"])
        times = self.hyperfine(cmds, 10, case.key + "-small")
        big_bytes = os.path.getsize(self.source(case.size, True))
        scaled = {}
        for tool, small_size in case.scale.items():
            factor = big_bytes / os.path.getsize(self.source(small_size, True))
            t1, t0 = times[tool], times[tool + "0"]
            mean = t0.mean + (t1.mean - t0.mean) * factor
            scaled[tool] = Timing(mean, t1.stddev * factor, t1.runs, f"scaled from {small_size}")
        return scaled


def same_bytes(a, b):
    if os.path.isdir(a) or os.path.isdir(b):
        if not (os.path.isdir(a) and os.path.isdir(b)):
            return False
        names = sorted(os.listdir(a))
        if names != sorted(os.listdir(b)):
            return False
        return all(filecmp.cmp(os.path.join(a, n), os.path.join(b, n), shallow=False) for n in names)
    if not (os.path.exists(a) and os.path.exists(b)):
        return False
    return filecmp.cmp(a, b, shallow=False)


def replaced_as_sed(src, out, pairs, block=16 * MIB):
    """Whether out holds src with each pair replaced in turn and every LF made CR LF, read a block
    of whole lines at a time (no word spans a line break)."""
    with open(src, "rb") as a, open(out, "rb") as b:
        rest = b""
        while True:
            read = a.read(block)
            text = rest + read
            cut = text.rfind(b"\n") + 1 if read else len(text)
            text, rest = text[:cut], text[cut:]
            for find, replace in pairs:
                text = text.replace(find, replace)
            text = text.replace(b"\n", b"\r\n")
            if b.read(len(text)) != text:
                return False
            if not read:
                return b.read(1) == b""


def tree_size(path):
    """Total bytes and the largest file's bytes."""
    if os.path.isdir(path):
        sizes = [os.path.getsize(os.path.join(path, n)) for n in os.listdir(path)]
        return sum(sizes), max(sizes, default=0)
    if not os.path.exists(path):
        return 0, 0
    s = os.path.getsize(path)
    return s, s


# Reporting ----------------------------------------------------------------------------------------


def fmt_time(t):
    if t is None:
        return "-"
    s = t.mean
    text = f"{s * 1000:.1f} ms" if s < 1 else f"{s:.2f} s"
    return text + ("*" if t.note.startswith("scaled") else "") + ("+" if t.note == "check run" else "")


def fmt_ratio(x):
    return "-" if x is None else (f"{x:.2f}x" if x < 10 else f"{x:.0f}x")


def over(value, limit):
    return f"{(value / limit - 1) * 100:.0f}% over"


def mem_limit(r):
    return 2.1 * max(r.largest_in, r.largest_out) + 8 * MIB


GOALS = {"cp1.5": "<= 1.5x cp", "cpmv1.10": "<= 1.10x cp+mv", "cpmv1.20": "<= 1.20x cp+mv",
         "cpmv1.6": "<= 1.6x cp+mv", "flat2": "<= 2x of 1 pair", "sed3floor1.3": ">= 3x sed, <= 1.3x cp+mv floor",
         "gbps1": ">= 1 GB/s", "preview2dry": "<= 2x a dry run, peak <= 32 MiB", "peak64": "peak <= 64 MiB",
         "dense": "faster than sed, peak <= 64 MiB", "dense16": "<= 4.4x the 4 MiB run, faster than sed, peak <= 64 MiB"}
# Goals that are morvella-batch's time over cp+mv's, at most this much.
CPMV_LIMITS = {"cpmv1.10": 1.10, "cpmv1.20": 1.20, "cpmv1.6": 1.6}


def at_most(value, limit, text):
    """A verdict on value <= limit, either way with the measured figure; text formats the figure."""
    if value <= limit:
        return f"met: {text(value)}"
    return f"not met: {text(value)}, {over(value, limit)}"


def evaluate(r, by_key):
    """The goal text and whether it is met, with how far when it is not."""
    m = r.times.get("morvella")
    g = r.case.goal
    if r.problems:
        return GOALS.get(g, ""), "not met: " + "; ".join(r.problems) if g else "see problems"
    if m is None or not g:
        return "", ""
    if g == "cp1.5":
        x = m.mean / r.times["cp"].mean
        if x <= 1.5:
            return "<= 1.5x cp", "met"
        verdict = f"not met: {x:.2f}x cp, {over(x, 1.5)}"
        if "cp+mv" in r.times:
            # A safe save renames a new file over the old one, which cp alone never pays for.
            verdict += f"; {m.mean / r.times['cp+mv'].mean:.2f}x cp+mv"
        return "<= 1.5x cp", verdict
    if g in CPMV_LIMITS:
        if "cp+mv" not in r.times:
            return GOALS[g], "no cp+mv figure"
        x = m.mean / r.times["cp+mv"].mean
        return GOALS[g], at_most(x, CPMV_LIMITS[g], lambda v: f"{v:.2f}x cp+mv")
    if g == "flat2":
        one = by_key.get("rare1")
        if not one or "morvella" not in one.times:
            return GOALS[g], "no 1-pair figure"
        x = m.mean / one.times["morvella"].mean
        return GOALS[g], at_most(x, 2, lambda v: f"{v:.2f}x of 1 pair")
    if g == "sed3floor1.3":
        if "sed" not in r.times or "cp+mv" not in r.times:
            return GOALS[g], "no sed or cp+mv figure"
        s = r.times["sed"].mean / m.mean
        floor = m.mean / r.times["cp+mv"].mean
        verdicts = [f"sed takes {s:.2f}x as long" + ("" if s >= 3 else f", needs {3 / s:.2f}x faster"),
                    f"{floor:.2f}x the floor" + ("" if floor <= 1.3 else f", {over(floor, 1.3)}")]
        return GOALS[g], ("met: " if s >= 3 and floor <= 1.3 else "not met: ") + "; ".join(verdicts)
    if g == "gbps1":
        rate = r.input_bytes / m.mean / 1e9
        if rate >= 1:
            return ">= 1 GB/s", "met"
        verdict = f"not met: {rate:.2f} GB/s, needs {1 / rate:.2f}x faster"
        if "cp+mv" in r.times:
            verdict += f"; cp+mv alone: {r.input_bytes / r.times['cp+mv'].mean / 1e9:.2f} GB/s"
        return ">= 1 GB/s", verdict
    if g == "preview2dry":
        dry = r.times.get("morvella-dry")
        if dry is None:
            return GOALS[g], "no dry run figure"
        x = m.mean / dry.mean
        ok = x <= 2 and 0 < r.peak_kib <= 32 * 1024
        verdict = (f"{r.diff_lines} changed lines shown; {x:.2f}x the dry run ({fmt_time(dry)}); "
                   f"peak {r.peak_kib / 1024:.1f} MiB")
        return GOALS[g], ("met: " if ok else "not met: ") + verdict
    if g in ("dense", "dense16"):
        verdicts = []
        ok = True
        if "sed" in r.times:
            s = r.times["sed"].mean / m.mean
            ok = ok and s > 1
            verdicts.append(f"sed takes {s:.2f}x as long")
        else:
            ok = False
            verdicts.append("no sed figure")
        ok = ok and 0 < r.peak_kib <= 64 * 1024
        verdicts.append(f"peak {r.peak_kib / 1024:.1f} MiB")
        if g == "dense16":
            small = by_key.get(r.case.key.replace("16", "4"))
            if small and "morvella" in small.times:
                x = m.mean / small.times["morvella"].mean
                ok = ok and x <= 4.4
                verdicts.append(f"{x:.2f}x the 4 MiB run")
            else:
                ok = False
                verdicts.append("no 4 MiB figure")
        return GOALS[g], ("met: " if ok else "not met: ") + "; ".join(verdicts)
    if g == "peak64":
        if not r.peak_kib:
            return GOALS[g], "no peak figure"
        return GOALS[g], at_most(r.peak_kib / 1024, 64, lambda v: f"{v:.1f} MiB")
    raise ValueError(g)


SCAN_LIMITS = {"floor1.15": 1.15, "floor1.3": 1.3, "pairs100": 1.25, "pairs1000": 1.5, "pairs10000": 2.5}


def scan_verdicts(r, by_key):
    """The scan rows' goals: over the floor, over one pair at the same level of SIMD, and AVX2 only
    over AVX-512 for the same list."""
    m, floor = r.times.get("morvella"), r.times.get("floor")
    if r.problems or not m:
        return "", "not met: " + "; ".join(r.problems) if r.problems else "no figure"
    goals, verdicts, ok = [], [], True
    key, g = r.case.key, r.case.goal
    tag = key[key.index("-"):] if "-" in key else ""
    if g.startswith("floor") and floor:
        x = m.mean / floor.mean
        goals.append(f"<= {SCAN_LIMITS[g]}x floor")
        ok = ok and x <= SCAN_LIMITS[g]
        verdicts.append(f"{x:.2f}x the floor")
    one = r.times.get("one") or (by_key.get("scan1" + tag) or Result(r.case)).times.get("morvella")
    if g.startswith("pairs") and one:
        x = m.mean / one.mean
        if g in SCAN_LIMITS:
            goals.append(f"<= {SCAN_LIMITS[g]}x 1 pair")
            ok = ok and x <= SCAN_LIMITS[g]
        verdicts.append(f"{x:.2f}x 1 pair")
    # Ten present words replace ten times what the one pair does; over the list of ten, the same
    # replacements, so that the ratio is what the list's length adds.
    ten = by_key.get("scan10p" + tag)
    base = key[: len(key) - len(tag)]
    if base.startswith("scan") and base.endswith("p") and base != "scan10p" and ten and "morvella" in ten.times:
        verdicts.append(f"{m.mean / ten.times['morvella'].mean:.2f}x 10 pairs")
    if tag == "-avx2":
        fast = r.times.get("avx512") or (by_key.get(key[: -len(tag)]) or Result(r.case)).times.get("morvella")
        if fast:
            x = m.mean / fast.mean
            goals.append("AVX2 <= 1.2x AVX-512")
            ok = ok and x <= 1.2
            verdicts.append(f"{x:.2f}x AVX-512")
    if not goals:
        return "", "; ".join(verdicts)
    return ", ".join(goals), ("met: " if ok else "not met: ") + "; ".join(verdicts)


def scan_table(results, by_key):
    head = ["case", "morvella", "floor", "x floor", "GB/s", "peak", "goal", "result"]
    rows = []
    for r in results:
        if not r.case.scan:
            continue
        m, floor = r.times.get("morvella"), r.times.get("floor")
        goal, verdict = scan_verdicts(r, by_key)
        rows.append([r.case.title, fmt_time(m), fmt_time(floor),
                     fmt_ratio(m.mean / floor.mean) if m and floor else "-",
                     f"{r.input_bytes / m.mean / 1e9:.2f}" if m else "-",
                     f"{r.peak_kib / 1024:.1f} MiB" if r.peak_kib else "-", goal, verdict])
    return markdown(head, rows) if rows else ""


def table(results, by_key):
    head = ["case", "morvella", "cp", "x cp", "cp+mv", "x cp+mv", "sed", "sed / morvella", "perl", "perl / morvella",
            "sd", "sd / morvella", "GB/s", "peak", "peak / size", "goal", "result"]
    rows = []
    for r in results:
        if r.case.scan:
            continue
        t = r.times
        m, cp, cpmv, sed, perl, sd = (t.get(k) for k in ("morvella", "cp", "cp+mv", "sed", "perl", "sd"))
        goal, verdict = evaluate(r, by_key)
        size = max(r.largest_in, r.largest_out)
        rows.append([
            r.case.title,
            fmt_time(m),
            fmt_time(cp),
            fmt_ratio(m.mean / cp.mean) if m and cp else "-",
            fmt_time(cpmv),
            fmt_ratio(m.mean / cpmv.mean) if m and cpmv else "-",
            fmt_time(sed),
            fmt_ratio(sed.mean / m.mean) if m and sed else "-",
            fmt_time(perl),
            fmt_ratio(perl.mean / m.mean) if m and perl else "-",
            fmt_time(sd),
            fmt_ratio(sd.mean / m.mean) if m and sd else "-",
            f"{r.input_bytes / m.mean / 1e9:.2f}" if m else "-",
            f"{r.peak_kib / 1024:.1f} MiB" if r.peak_kib else "-",
            f"{r.peak_kib * 1024 / size:.2f}x" if r.peak_kib and size and r.case.size != "many" else "-",
            goal,
            verdict,
        ])
    # The memory goal applies to every case; one summary row says how the worst one stands.
    measured = [r for r in results if r.peak_kib]
    worst = max(measured, key=lambda r: r.peak_kib * 1024 / mem_limit(r), default=None)
    if worst:
        x = worst.peak_kib * 1024 / mem_limit(worst)
        failing = sum(1 for r in measured if r.peak_kib * 1024 > mem_limit(r))
        size = max(worst.largest_in, worst.largest_out)
        verdict = (f"met in all {len(measured)} cases" if not failing else
                   f"not met in {failing} of {len(measured)} cases; worst {worst.peak_kib / 1024:.1f} MiB is "
                   f"{x:.2f}x its limit of {mem_limit(worst) / MIB:.1f} MiB, {over(x, 1)}")
        rows.append(["peak memory, nearest its limit: " + worst.case.title] + [""] * (head.index("peak") - 1) + [
            f"{worst.peak_kib / 1024:.1f} MiB",
            f"{worst.peak_kib * 1024 / size:.2f}x" if worst.case.size != "many" else "-",
            "<= 2.1x size + 8 MiB", verdict,
        ])
    return markdown(head, rows)


def sync_table(results):
    head = ["case", "morvella", "morvella --sync", "--sync / without"]
    rows = []
    for r in results:
        if r.case.sync:
            m, y = r.times.get("morvella"), r.times.get("morvella-sync")
            rows.append([r.case.title, fmt_time(m), fmt_time(y), fmt_ratio(y.mean / m.mean) if m and y else "-"])
    return markdown(head, rows) if rows else ""


def detail_table(results):
    head = ["case", "input", "output", "pairs", "morvella median +- sd (runs)", "user", "sys", "minor faults",
            "morvella on a 1-line file", "cp median +- sd (runs)", "cp+mv", "sed", "perl", "sd"]
    rows = []
    for r in results:
        t = r.times

        def ms(k):
            x = t.get(k)
            if not x:
                return "-"
            s = f"{x.mean * 1000:.1f} +- {x.stddev * 1000:.1f} ms ({x.runs})"
            return s + (f" {x.note}" if x.note else "")

        rows.append([r.case.title, f"{r.input_bytes / MIB:.1f} MiB", f"{r.output_bytes / MIB:.1f} MiB",
                     r.case.words, ms("morvella"), f"{r.user:.2f} s", f"{r.system:.2f} s", str(r.minor_faults),
                     ms("morvella0"), ms("cp"), ms("cp+mv"), ms("sed"), ms("perl"), ms("sd")])
    return markdown(head, rows)


def markdown(head, rows):
    widths = [max(len(str(x)) for x in col) for col in zip(head, *rows)]
    line = lambda cells: "| " + " | ".join(str(c).ljust(w) for c, w in zip(cells, widths)) + " |"
    return "\n".join([line(head), "|" + "|".join("-" * (w + 2) for w in widths) + "|"] + [line(r) for r in rows])


def machine(binary, work):
    def out(cmd):
        try:
            return subprocess.run(cmd, shell=True, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                  text=True).stdout.strip()
        except OSError:
            return "?"

    cpu = "?"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                cpu = line.split(":", 1)[1].strip()
                break
    mem = "?"
    with open("/proc/meminfo") as f:
        for line in f:
            if line.startswith("MemTotal"):
                mem = f"{int(line.split()[1]) / 1024 / 1024:.1f} GiB"
    here = os.path.dirname(os.path.abspath(__file__))
    return [
        f"- date: {datetime.datetime.now().astimezone().strftime('%Y-%m-%d %H:%M %Z')}",
        f"- cores (nproc): {out('nproc')}",
        f"- CPU: {cpu}",
        f"- memory: {mem}",
        f"- kernel: {platform.release()}",
        f"- file system of the work folder: {out('df -T ' + shlex.quote(work) + ' | tail -1 | awk ' + shlex.quote('{print $2}'))}",
        f"- load average (1, 5, 15 minutes) at the end: {out('cut -d' + shlex.quote(' ') + ' -f1-3 /proc/loadavg')}",
        f"- transparent huge pages: {out('cat /sys/kernel/mm/transparent_hugepage/enabled')}",
        f"- morvella-batch: {out(shlex.quote(binary) + ' --version')}, commit "
        f"{out('git -C ' + shlex.quote(here) + ' rev-parse --short HEAD')}"
        + (" plus uncommitted changes to the engine" if out(f"git -C {shlex.quote(here)}/.. status --porcelain -- "
                                                         "text wordlist run cli") else ""),
        f"- tools: {out('hyperfine --version')}, {out('sed --version | head -1')}, "
        f"perl {out('perl -e ' + shlex.quote('print $^V'))}, {out('sd --version')}, {out('cp --version | head -1')}",
    ]


NOTES = """\
- Times are hyperfine medians. Every run works on a fresh copy restored by `--prepare` (not timed).
  Before the first row, twelve untimed runs fill the undo journal to its ten runs, as on a machine in use;
  morvella-batch hands the runs it drops to a process of their own and returns, and each `--prepare`
  waits, untimed, until they are gone, so that no run is timed while another's files are being removed.
  Each case starts once what the cases before it wrote is on the disk (an untimed `sync`).
  morvella-batch and cp get the LF corpus (cp: the floor, reading and writing every byte); sed, perl and
  sd get the same text already in CR LF, so all of them leave the same bytes, which is checked before timing.
- `x cp`: morvella time over cp time. `cp+mv`: cp to a new name, then `mv` over the existing file, as a
  safe save does; on ext4 that rename starts writing the data back at once, which plain cp never pays.
- For 4,096 files of 16 KiB, `cp+mv` is the floor of rewriting each file safely: morvella-copy-floor, a
  small program of the bench, copies each file to a new name beside it (read and write through a 256 KiB
  buffer) and renames the copy over it, one file after the other, in one process; running cp and mv
  8,192 times would measure process start-up instead. `cp` there is one `cp -r` of the folder.
  morvella-batch and that floor are timed in turn, two runs each, five rounds after one warm-up run, each
  figure the median of its ten runs, as the scan rows are: timed one after the other, their runs met
  different states of the disk's write-back, and their ratio moved from run to run.
- sed runs as `sed -i`, perl as `perl -0777 -pi`, sd as `sd -s FIND REPLACE` (one-pair lists only; it takes
  both words as they are, without escapes), each once over all files of a case.
- Details, `morvella on a 1-line file`: the same word list over a file of one line, the cost of a run
  before the text's own (start-up, reading the list, preparing its search). `sed / morvella`, `perl / morvella`,
  `sd / morvella`: speed-up over them.
  `GB/s`: input bytes over morvella time. `peak`: morvella's maximum resident set (`/usr/bin/time %M`);
  `peak / size`: over the larger of input and output (not shown for many files of 16 KiB).
- `*`: sed and perl on the 1,000 and 10,000 pair lists would take minutes on 64 MiB, so they are timed on
  a smaller input (1 MiB; sed on 10,000 pairs: 64 KiB) and on an empty file, and scaled linearly (fixed cost
  plus cost per byte) to 64 MiB; their output is checked against morvella-batch's on that smaller input.
- `+`: one run is the figure: morvella-batch took over a minute, or the 4 GiB file. That file (just over
  4 GiB, so offsets past 2^32 occur) is written for its case only and deleted after it; morvella-batch and
  cp+mv run once each, and morvella-batch's output is checked against the text with the pair replaced and
  CR LF line breaks. The figure that matters there is morvella-batch's peak memory.
- The memory goal (at most 2.1x the larger of input and output, plus 8 MiB) applies to every case; the last
  row shows the case nearest to its limit (for many files, the limit of the largest file).
- Time goals against cp+mv are morvella time over cp+mv time of the same run; `<= 2x of 1 pair` is over
  the 64 MiB one-pair time (the first rare row) of the same run.
- Word lists: absent words are random strings checked not to occur in the corpus (a few carry regex and
  replacement metacharacters); rare words are real words of the text at about 0.1 hit per KiB; "real" pairs
  replace same length (case swapped), delete, or lengthen (`<word&/\\1>`).
"""


SCAN_NOTES = """\
- `floor`: morvella-copy-floor on the same file, one process that reads it in 256 KiB pieces, writes them
  to a new file beside it and renames that over it: the least any rewrite that looks at every byte pays.
- Every row reads the 64 MiB text already in CR LF. `AVX2 only` runs morvella-batch with
  `MORVELLA_NO_SIMD=avx512`, `portable` with `MORVELLA_NO_SIMD=1`. `x 1 pair` is over the one-pair list at
  the same level, `x AVX-512` over the same list with AVX-512, each timed within the row itself, not in
  another row minutes apart: this machine's speed drifts by 10-30% within a minute. A row's commands are
  timed in turn, two runs each, five rounds after one warm-up run, and each figure is the median of its
  ten runs.
- Scan lists: a tenth of the words are one to three bytes long (bytes text never holds, and rare pairs and
  triples of letters and signs). "10 present" lists have ten real words, one a three-byte string, replaced
  by the same length, deletion or a longer word; "2 present" lists have the first two of them, as the
  list's first and middle pairs, like the list of two. `x 10 pairs` is over the ten-present row of ten
  pairs, whose replacements are the same: what the list's length adds. Outputs of lists of up to 100
  pairs are checked against the text with each pair replaced in turn, longer lists' outputs against the
  same list's at the other levels.
"""


GLOSS = [
    ("memset", "zero-filling a new buffer, which first-touches its pages"),
    ("clear_page", "kernel clearing fresh pages (page faults)"),
    ("irq_enable", "kernel, mostly page-fault handling (see the minor faults in Details)"),
    ("exc_page_fault", "page faults"),
    ("copy_folio_from_iter", "write(): copying into the page cache"),
    ("copy_to_iter", "read(): copying out of the page cache"),
    ("copy_user", "kernel copying to or from the process"),
    ("memchr", "memchr (line breaks or a pattern's first byte)"),
    ("memmem", "memmem (pattern search)"),
    ("memmove", "memcpy/memmove (copying text)"),
    ("memcpy", "memcpy/memmove (copying text)"),
    ("PatternTable", "the one-pass search for all patterns"),
    ("unmap", "releasing memory"),
]
PROFILED = ("rare1", "absent1", "mix100", "sparse1000", "dense")


def profile(bench, cases):
    """Top symbols of one morvella-batch run of a few cases, when perf can record here."""
    if bench.quick or shutil.which("perf") is None:
        return ""
    out = []
    for case in (c for c in cases if c.key in PROFILED):
        bench.fresh_run_dir()
        name, prepare, command = bench.commands(case.words, case.size, bench.source(case.size, case.crlf_input),
                                                bench.source(case.size, True))[0]
        bench.sh(prepare)
        data = os.path.join(bench.run_dir, "perf.data")
        if bench.sh(f"perf record -q -o {data} {command}").returncode != 0:
            return ""
        r = bench.sh(f"perf report -i {data} --no-children --sort dso,symbol --stdio 2>/dev/null")
        rows = []
        for line in r.stdout.decode(errors="replace").splitlines():
            parts = line.split()
            if len(parts) < 4 or not parts[0].endswith("%") or line.lstrip().startswith("#"):
                continue
            share = float(parts[0][:-1])
            if share < 1.0 or len(rows) == 8:
                break
            while parts and parts[-1] == "-":
                parts.pop()
            symbol = " ".join(parts[3:])
            gloss = next((g for key, g in GLOSS if key in symbol), "")
            rows.append([f"{share:.1f}%", parts[1], symbol[:60], gloss])
        out.append(f"{case.title}:\n\n" + markdown(["share", "where", "symbol", "what"], rows))
    bench.fresh_run_dir()
    return "\n\n".join(out)


WINDOW_GOALS = [("load_and_show", 1000.0, "<= 1 s"), ("quick_search_keystroke", 30.0, "<= 30 ms")]


def window_bench(program):
    """Runs the window's own benchmark offscreen; its figures are "name milliseconds" lines."""
    if not program or not os.access(program, os.X_OK):
        return "window benchmark: not available yet"
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    try:
        r = subprocess.run([program], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                           timeout=300)
    except subprocess.TimeoutExpired:
        return "window benchmark: did not finish within 5 minutes"
    if r.returncode != 0:
        return f"window benchmark: failed (exit {r.returncode}): {r.stderr.strip()[-300:]}"
    rows = []
    for line in r.stdout.splitlines():
        parts = line.split()
        if len(parts) != 2:
            continue
        name, value = parts[0], float(parts[1])
        goal, verdict = "", ""
        for prefix, limit, text in WINDOW_GOALS:
            if name.startswith(prefix):
                goal = text
                verdict = "met" if value <= limit else f"not met: {over(value, limit)}"
        rows.append([name.removesuffix("_ms").replace("_", " "), f"{value:.1f} ms", goal, verdict])
    if not rows:
        return "window benchmark: printed no figures"
    return markdown(["window figure (offscreen)", "time", "goal", "result"], rows)



def window_run(bench, program):
    """The window's run against morvella-batch -q, side by side in one sitting, in a real X server
    (Xvfb): the window program gets the files as arguments, answers the warning Yes and reports the
    time until "Word replacement complete" is shown; the command runs on a fresh copy of the same
    files. Each row takes the median of its runs, the two kinds taking turns."""
    if not program or not os.access(program, os.X_OK):
        return "window run: not available yet"
    if shutil.which("Xvfb") is None:
        return "window run: Xvfb is missing; run: scripts/install-deps.sh"
    # 3,000 files of 4-16 KiB cut at line breaks from the 64 MiB text, the same every time.
    big = bench.source("64M", False)
    small = os.path.join(bench.work, "window-small")
    if not os.path.exists(os.path.join(small, ".done")):
        import random
        shutil.rmtree(small, ignore_errors=True)
        os.makedirs(small)
        rng = random.Random(21)
        with open(big, "rb") as f:
            text = f.read(32 * MIB)
        for i in range(3000):
            at = text.find(b"\n", rng.randrange(len(text) - 32 * 1024)) + 1
            piece = text[at:at + rng.randrange(4096, 16385)]
            with open(os.path.join(small, f"f{i:05d}.txt"), "wb") as f:
                f.write(piece[:piece.rfind(b"\n") + 1])
        open(os.path.join(small, ".done"), "w").close()
    runs = 1 if bench.quick else 5
    cases = [("3,000 files of 4-16 KiB, 1 pair", small, "rare-1", 1.2),
             ("3,000 files of 4-16 KiB, 100 pairs", small, "mix-100", 1.2),
             ("one 64 MiB file, 1 pair", big, "rare-1", 1.1)]
    read_end, write_end = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24",
                             "-nolisten", "tcp"], pass_fds=(write_end,), stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as f:
        display = f.readline().strip()
    env = dict(os.environ, DISPLAY=":" + display, QT_QPA_PLATFORM="xcb")
    where = os.path.join(bench.run_dir, "window-run")

    def fresh(src, name):
        dst = os.path.join(where, name)
        shutil.rmtree(dst, ignore_errors=True)
        if os.path.isdir(src):
            shutil.copytree(src, dst, ignore=shutil.ignore_patterns(".done"))
            return dst, sorted(os.path.join(dst, n) for n in os.listdir(dst))
        os.makedirs(dst)
        shutil.copyfile(src, os.path.join(dst, "file.txt"))
        return dst, [os.path.join(dst, "file.txt")]

    rows = []
    try:
        for title, src, words, goal in cases:
            words_path = os.path.join(bench.lists, words + ".words")
            window_times, command_times, problem = [], [], ""
            for _ in range(runs):
                w_dir, w_files = fresh(src, "window")
                r = subprocess.run([program, words_path] + w_files, env=env, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, text=True, timeout=1800)
                figures = dict(line.split() for line in r.stdout.splitlines() if len(line.split()) == 2)
                if r.returncode != 0 or "window_run_ms" not in figures:
                    problem = f"window failed (exit {r.returncode}): {r.stderr.strip()[-200:]}"
                    break
                window_times.append(float(figures["window_run_ms"]) / 1000)
                c_dir, c_files = fresh(src, "command")
                t0 = time.perf_counter()
                r = subprocess.run([bench.bin, "-q", "-w", words_path] + c_files, stderr=subprocess.PIPE)
                command_times.append(time.perf_counter() - t0)
                if r.returncode != 0:
                    problem = f"morvella-batch exited {r.returncode}"
                    break
                if not same_bytes(w_dir, c_dir):
                    problem = "the window's files differ from the command's"
                    break
            if problem:
                rows.append([title, "-", "-", "-", f"<= {goal}x", problem])
                continue
            w = sorted(window_times)[len(window_times) // 2]
            c = sorted(command_times)[len(command_times) // 2]
            verdict = at_most(w / c, goal, fmt_ratio)
            rows.append([title, fmt_time(Timing(w, 0, runs)), fmt_time(Timing(c, 0, runs)), fmt_ratio(w / c),
                         f"<= {goal}x", verdict])
    finally:
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(where, ignore_errors=True)
    return markdown(["window run (Xvfb) against morvella-batch -q", "window", "command", "window / command",
                     "goal", "result"], rows)


def main():
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("binary")
    ap.add_argument("--work", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--only", help="comma-separated case keys")
    ap.add_argument("--window-bench", help="the window's benchmark program, when built")
    ap.add_argument("--window-run-bench", help="the window's run benchmark program, when built")
    ap.add_argument("--copy-floor", help="morvella-copy-floor, the cp+mv floor for many files, when built")
    ap.add_argument("--quick", action="store_true", help="one timed run per command (for trying the harness)")
    args = ap.parse_args()

    bench = Bench(args.binary, args.work, args.quick, args.copy_floor)
    # Every run keeps its undo journal here, never in the user's own.
    os.environ["XDG_STATE_HOME"] = os.path.join(bench.work, "state")
    bench.ensure_tiny()
    os.makedirs(bench.json_dir, exist_ok=True)
    cases = CASES
    if args.only:
        keys = args.only.split(",")
        cases = [c for c in CASES if c.key in keys or (c.key == "rare1" and "sparse1000" in keys)]
    results = []
    started = time.monotonic()
    bench.settle()
    for i, case in enumerate(cases, 1):
        try:
            results.append(bench.run_case(case, i, len(cases)))
        except RuntimeError as e:
            r = Result(case)
            r.problems.append(str(e))
            results.append(r)
    shutil.rmtree(bench.run_dir, ignore_errors=True)
    by_key = {r.case.key: r for r in results}
    main_table = table(results, by_key)
    scans = scan_table(results, by_key)
    durability = sync_table(results)
    problems = [f"- {r.case.title}: {p}" for r in results for p in r.problems]
    window = window_bench(args.window_bench)
    if not args.only or "window" in args.only.split(","):
        window += "\n\n" + window_run(bench, args.window_run_bench)
    perf = profile(bench, cases)
    shutil.rmtree(bench.run_dir, ignore_errors=True)
    # The undo journal's cost: rows of their own.
    journal, journal_problems = journal_bench.run(bench, args.only, args.quick)
    problems += [f"- {p}" for p in journal_problems]
    shutil.rmtree(os.environ["XDG_STATE_HOME"], ignore_errors=True)
    elapsed = time.monotonic() - started

    print()
    print(main_table)
    if scans:
        print("\n" + scans)
    if problems:
        print("\nProblems:\n" + "\n".join(problems))
    if durability:
        print("\n" + durability)
    if journal:
        print("\n" + journal)
    print()
    print(window)

    with open(args.out + ".tmp", "w") as f:
        f.write("# Benchmark results\n\nWritten by `make bench` (bench/run.sh); do not edit by hand.\n\n")
        f.write("## Machine\n\n" + "\n".join(machine(bench.bin, bench.work)) + "\n\n")
        f.write("## Results\n\n" + main_table + "\n\n")
        if scans:
            f.write("## The read-write floor and the scan for many pairs\n\n" + scans + "\n\n" + SCAN_NOTES + "\n")
        if durability:
            f.write("## Cost of --sync\n\n" + durability + "\n\n")
        if journal:
            f.write("## Cost of the undo journal\n\n" + journal + "\n\n")
        if problems:
            f.write("## Problems\n\n" + "\n".join(problems) + "\n\n")
        f.write("## Notes\n\n" + NOTES + f"- The whole run took {elapsed / 60:.1f} minutes"
                + (" (quick mode: one timed run each)" if args.quick else "") + ".\n\n")
        f.write("## Details\n\n" + detail_table(results) + "\n\n")
        if perf:
            f.write("## Where morvella-batch spends its time (perf, one run each)\n\n" + perf + "\n\n")
        f.write("## Window\n\n" + window + "\n")
    os.replace(args.out + ".tmp", args.out)


if __name__ == "__main__":
    main()
