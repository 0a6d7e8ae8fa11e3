"""Start-up benchmark of the staged program.

Makes a temporary program folder with 20 data files, starts the program 11
times offscreen (the first run is dropped), times each run from its start to
the trace line "main window shown", ends it with SIGTERM and checks exit 0.
The same is done for a minimal Qt Widgets program as the baseline. Prints the
median, the maximum, the baseline, their ratio and the median time of each
start-up step. Fails when a run does not show its window or does not end
with 0; the target (median under 1.0 s) is reported, not enforced.

usage: startbench.py BASELINE MKINV MODELS_DIR
"""

import json
import os
import pathlib
import re
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

RUNS = 11
TIMEOUT = 60
MODELS = ["RK4", "TM6", "TZ8", "SEQ", "TEV"]
LINE = re.compile(r"^\s*(\d+(?:\.\d+)?)\s+corvane\.startup: (.*)$")


def make_folder(app, mkinv, models):
    home = pathlib.Path(tempfile.mkdtemp(dir=os.environ.get("TMPDIR")))
    for entry in app.iterdir():
        if entry.name not in ("DataFile", "hxConfig.ini", "dump"):
            (home / entry.name).symlink_to(entry)
    for model in MODELS:
        desc = models / f"{model}.json"
        version = json.loads(desc.read_text())["codeVersion"]
        for variant in range(4):
            name = f"{model}V{variant}"
            major, minor = version.split(".")
            code = f"{major}.{int(minor) + variant:02d}"
            out = home / "DataFile" / name / f"{name}_{major}_{int(minor) + variant:02d}.inv"
            out.parent.mkdir(parents=True, exist_ok=True)
            subprocess.run([str(mkinv), str(desc), "--rename", name,
                            "--set", f'codeVersion="{code}"', "-o", str(out)], check=True)
    return home


def one_run(program, home):
    env = dict(os.environ)
    env.update({
        "CORVANE_HOME": str(home),
        "QT_QPA_PLATFORM": "offscreen",
        "QT_LOGGING_RULES": "corvane.startup=true",
        "QT_MESSAGE_PATTERN": "%{time process} %{category}: %{message}",
        "XDG_RUNTIME_DIR": env.get("TMPDIR", "/tmp"),
    })
    started = time.monotonic()
    process = subprocess.Popen([str(program)], env=env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    shown = threading.Event()
    elapsed = [None]
    steps = {}

    def read():
        for line in process.stderr:
            match = LINE.match(line)
            if not match:
                continue
            at, text = float(match.group(1)), match.group(2)
            steps.setdefault(text.split(":")[0], at)
            if text == "main window shown" and not shown.is_set():
                elapsed[0] = time.monotonic() - started
                shown.set()

    reader = threading.Thread(target=read, daemon=True)
    reader.start()
    if not shown.wait(TIMEOUT):
        process.kill()
        process.wait()
        raise SystemExit(f"{program}: no 'main window shown' within {TIMEOUT} s")
    process.send_signal(signal.SIGTERM)
    code = process.wait(TIMEOUT)
    reader.join(5)
    if code != 0:
        raise SystemExit(f"{program}: exit status {code} after SIGTERM")
    return elapsed[0], steps


def series(program, home):
    times, steps = [], []
    for run in range(RUNS):
        elapsed, marks = one_run(program, home)
        if run > 0:
            times.append(elapsed)
            steps.append(marks)
    return times, steps


def main():
    baseline, mkinv, models = (pathlib.Path(a) for a in sys.argv[1:4])
    app = pathlib.Path(os.environ["CORVANE_BUILD_DIR"]) / "app"
    home = make_folder(app, mkinv, models)
    files = list((home / "DataFile").rglob("*.inv"))
    print(f"program folder {home} with {len(files)} data files")

    times, steps = series(app / "Corvane", home)
    base_times, _ = series(baseline, home)
    median = statistics.median(times)
    base = statistics.median(base_times)
    print(f"median {median:.3f} s, max {max(times):.3f} s, "
          f"baseline {base:.3f} s, ratio {median / base:.2f}")
    print("process time of each step (median):")
    names = []
    for marks in steps:
        for name in marks:
            if name not in names:
                names.append(name)
    for name in names:
        values = [m[name] for m in steps if name in m]
        print(f"  {statistics.median(values):7.3f} s  {name}")
    print("target median under 1.0 s:", "met" if median < 1.0 else "NOT met")
    return 0


if __name__ == "__main__":
    sys.exit(main())
