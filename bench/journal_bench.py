"""What the run journal costs: morvella-batch keeping each file's former bytes for undo, against the same
run with --no-undo, on one 64 MiB file and on 4,096 files of 16 KiB. Each timed run starts from a fresh
copy that is on disk already, as a user's files are: a copy still in the page cache could be dropped
unwritten when the run replaces it, which a journal that keeps it never allows. The journal is full
(10 runs) before the timed runs, so each of them drops its oldest run as a user's run does. It lives
in the work folder and is never the user's. A check run first makes sure that both leave the same bytes
and that --undo puts every file back."""

import json
import os
import shlex
import shutil
import subprocess
import time

CASES = [
    ("journal64", "64 MiB, 1 pair rare: journal against --no-undo", "64M"),
    ("journalmany", "4,096 files x 16 KiB (64 MiB), 1 pair rare: journal against --no-undo", "many"),
]
GOAL = 1.05  # the journal's run takes at most this much of the run without it
WORDS = "rare-1"


def selected(only):
    if not only:
        return CASES
    keys = only.split(",")
    return [c for c in CASES if c[0] in keys or "journal" in keys]


def same_tree(a, b):
    if os.path.isdir(a):
        names = sorted(os.listdir(a))
        return names == sorted(os.listdir(b)) and all(same_tree(os.path.join(a, n), os.path.join(b, n)) for n in names)
    with open(a, "rb") as x, open(b, "rb") as y:
        return x.read() == y.read()


def run(bench, only, quick):
    """Returns the table (markdown, empty when no case is selected) and the problems found."""
    cases = selected(only)
    if not cases:
        return "", []
    q = shlex.quote
    state = os.path.join(bench.work, "journal-state")
    words = q(os.path.join(bench.lists, WORDS + ".words"))
    rows, problems = [], []
    for key, title, size in cases:
        bench.fresh_run_dir()
        shutil.rmtree(state, ignore_errors=True)
        src = bench.source(size, False)
        env = f"XDG_STATE_HOME={q(state)}"
        cmds = []
        for name, option, dst in (("journal", "", "j"), ("no-undo", "--no-undo ", "n")):
            target = dst if size == "many" else dst + ".txt"
            prepare = bench.restore(src, target) + " && sync"
            cmds.append((name, prepare, f"{env} {q(bench.bin)} -q {option}-w {words} {bench.operand(target, size)}"))
        # The check run: same bytes either way, and an undo that puts every file back.
        for name, prepare, command in cmds:
            bench.sh(prepare)
            r = bench.sh(command)
            if r.returncode != 0:
                problems.append(f"{title}: {name} exited {r.returncode}: {r.stderr.decode(errors='replace')[:200]}")
        j, n = (os.path.join(bench.run_dir, d if size == "many" else d + ".txt") for d in ("j", "n"))
        if not problems and not same_tree(j, n):
            problems.append(f"{title}: the run with the journal left other bytes than the one without")
        t0 = time.monotonic()
        undo = bench.sh(f"{env} {q(bench.bin)} -q --undo")
        undo_time = time.monotonic() - t0
        if undo.returncode != 0 or not same_tree(src, j):
            problems.append(f"{title}: --undo did not put every file back: {undo.stderr.decode(errors='replace')[:200]}")
        shutil.rmtree(state, ignore_errors=True)
        # The journal as a user's is after a while: full, so that each new run drops the oldest one.
        name, prepare, command = cmds[0]
        for _ in range(1 if quick else 10):
            bench.sh(prepare)
            bench.sh(command)
        # Timed: both in turn, a fresh copy before each run.
        out = os.path.join(bench.json_dir, key + ".json")
        args = ["hyperfine", "--style", "none", "--export-json", out, "--warmup", "1",
                "--runs", "1" if quick else "15"]
        for name, prepare, command in cmds:
            args += ["--prepare", prepare]
        for name, prepare, command in cmds:
            args += ["--command-name", name, command]
        r = subprocess.run(args, cwd=bench.run_dir, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        shutil.rmtree(state, ignore_errors=True)
        if r.returncode != 0:
            problems.append(f"{title}: hyperfine failed: {r.stderr.decode(errors='replace')[-300:]}")
            continue
        with open(out) as f:
            t = {x["command"]: x for x in json.load(f)["results"]}
        jm, nm = t["journal"]["median"], t["no-undo"]["median"]
        jc = t["journal"]["user"] + t["journal"]["system"]
        nc = t["no-undo"]["user"] + t["no-undo"]["system"]
        x = jm / nm
        verdict = f"met: {x:.3f}x" if x <= GOAL else f"not met: {x:.3f}x, {(x / GOAL - 1) * 100:.0f}% over"
        rows.append([title, f"{jm * 1000:.0f} ms", f"{nm * 1000:.0f} ms", f"{x:.3f}x", f"{jc * 1000:.0f} ms",
                     f"{nc * 1000:.0f} ms", f"{jc / nc:.3f}x" if nc else "-", f"{undo_time * 1000:.0f} ms",
                     f"<= {GOAL:.2f}x --no-undo", verdict])
    bench.fresh_run_dir()
    head = ["case", "journal (median)", "--no-undo (median)", "journal / --no-undo", "journal CPU (mean)",
            "--no-undo CPU (mean)", "CPU ratio", "--undo (check run)", "goal", "result"]
    widths = [max(len(str(x)) for x in col) for col in zip(head, *rows)]
    line = lambda cells: "| " + " | ".join(str(c).ljust(w) for c, w in zip(cells, widths)) + " |"
    return "\n".join([line(head), "|" + "|".join("-" * (w + 2) for w in widths) + "|"] + [line(r) for r in rows]), problems
