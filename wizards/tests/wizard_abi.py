"""The wizard plug-ins at their interface: each plug-in run by wizard_probe
under a script, the result and the value table it prints, and the libraries
each plug-in needs (Qt and the C/C++ runtimes, nothing of the project).

usage: wizard_abi.py BUILD_DIR SOURCE_DIR
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

build, source = sys.argv[1], sys.argv[2]
app = os.path.join(build, "app")
probe = os.path.join(build, "bin", "wizard_probe")
scripts = os.path.join(source, "wizards", "tests", "scripts")
env = dict(os.environ, CORVANE_HOME=app, QT_QPA_PLATFORM="offscreen")
failures = []

PLUGINS = {"TM6": "Wizard_tm6.so", "TZ8": "Wizard_TZ8.so"}
PROJECT_LIBRARIES = ("hxDataFileReader", "Serlane", "Netlane", "ZP485", "Respak", "Padlane", "hxParmMan")


def run(model, script, *options, language="English", program=probe):
    args = [program, "--plugin", os.path.join(app, PLUGINS[model]), "--model", model, "--version", "1.00",
            "--code-version", "1.00", "--language", language]
    if script:
        args += ["--script", os.path.join(scripts, script)]
    done = subprocess.run(args + list(options), env=env, capture_output=True, text=True, timeout=60)
    return done.returncode, done.stdout, done.stderr


def check(name, condition, detail=""):
    if not condition:
        failures.append(f"{name}: {detail}")


# (name, model, script, options, result, lines that must be printed)
CASES = [
    ("tm6 every page", "TM6", "tm6-all-pages.txt", [], 0,
     ["5,65 1", "5,66 2", "5,67 7", "5,68 8", "5,69 9", "addresses unchanged"]),
    ("tm6 cancel", "TM6", "cancel.txt", [], 1, ["addresses unchanged"]),
    ("tm6 accepted values kept on cancel", "TM6", "tm6-edits.txt", [], 1,
     ["1,1 150 (default 0)", "6,2 65531 (default 1000)", "addresses unchanged"]),
    ("tm6 close box", "TM6", "close.txt", [], 1, []),
    ("tm6 last step button from step 1", "TM6", "install.txt", [], 0, ["addresses unchanged"]),
    ("tm6 null spec", "TM6", None, ["--null-spec"], 1, []),
    ("tm6 null table", "TM6", None, ["--null-table"], 1, []),
    ("tm6 no application", "TM6", None, ["--no-qapp"], 1, []),
    ("tz8 every page", "TZ8", "tz8-all-pages.txt", [], 0, ["addresses unchanged"]),
    ("tz8 cancel", "TZ8", "cancel.txt", [], 1, []),
    ("tz8 null spec", "TZ8", None, ["--null-spec"], 1, []),
]

for name, model, script, options, result, lines in CASES:
    code, out, err = run(model, script, *options)
    check(name, code == 0, f"exit {code}: {err.strip()}")
    check(name, f"result {result}" in out.splitlines(), f"no 'result {result}' in output: {out[:200]!r}")
    for line in lines:
        check(name, line in out.splitlines(), f"missing {line!r}")
    if result != 0 or script is None:
        continue
    changed = [l for l in out.splitlines() if "(default" in l]
    if name == "tm6 last step button from step 1":
        check(name, not changed, f"changed: {changed}")

# A language without a file: the box names the full path; the wizard runs.
with tempfile.NamedTemporaryFile("w", suffix=".txt", delete=False) as script:
    script.write(f"box Unable to locate ini file: {os.path.abspath(app)}/Lang/Nowhere.ini\ncancel\n")
for model in PLUGINS:
    code, out, err = run(model, script.name, language="Nowhere")
    check(f"{model} missing language file", code == 0 and "result 1" in out, f"exit {code}: {err.strip()}")
os.unlink(script.name)

# A program folder of its own: Lang holding a caption file and one without
# captions, DataFile, and a copy of the probe under a folder name with a
# space and capitals.
def own_folder(root):
    folder = os.path.join(root, "Mixed Case", "Dir")
    os.makedirs(os.path.join(folder, "Lang"))
    os.symlink(os.path.join(app, "DataFile"), os.path.join(folder, "DataFile"))
    shutil.copy2(probe, os.path.join(folder, "wizard_probe"))
    for name, title in (("First", True), ("Second", False)):
        with open(os.path.join(folder, "Lang", name + ".ini"), "w") as f:
            for section in ("Wizard_TM6", "Wizard_TZ8"):
                f.write(f"[{section}]\n" + (f"Title={name} {section}\n" if title else "Msg01=Other text\n"))
    return folder


saved_home = env.pop("CORVANE_HOME")
with tempfile.TemporaryDirectory() as root:
    folder = own_folder(root)
    program = os.path.join(folder, "wizard_probe")
    for model in PLUGINS:
        # The copy finds its own Lang (an unexpected box fails the script).
        code, out, err = run(model, "cancel.txt", language="First", program=program)
        check(f"{model} mixed case folder", code == 0 and "result 1" in out.splitlines(),
              f"exit {code}: {err.strip()[-300:]}")
        check(f"{model} mixed case folder", f"title First Wizard_{model}" in out.splitlines(), out[:200])
        # A later call on a file without the caption keeps the first's.
        code, out, err = run(model, "cancel.txt", "--language", "Second", "--repeat", "2",
                             language="First", program=program)
        titles = [l for l in out.splitlines() if l.startswith("title ")]
        check(f"{model} second language file", code == 0 and titles == [f"title First Wizard_{model}"] * 2,
              f"exit {code}: {titles} {err.strip()[-300:]}")
env["CORVANE_HOME"] = saved_home

# Damaged copies of the TM6 data file: too few groups, a code beyond the
# table, an option maximum beyond its titles and a message index beyond the
# table. Every page is used, then installed; nothing is read or written out
# of bounds (the sanitizers of the build watch).
mkinv = os.path.join(build, "bin", "mkinv")
DAMAGES = [
    ("five groups", ["--count", "G=5"]),
    ("code 120", ["--param-field", "5.0.code=120"]),
    ("options beyond their tables", ["--param-field", "1.7.max=40", "--param-field", "1.8.decimals=99"]),
]
for name, options in DAMAGES:
    with tempfile.TemporaryDirectory() as home:
        os.makedirs(os.path.join(home, "DataFile", "TM6"))
        os.symlink(os.path.join(app, "Lang"), os.path.join(home, "Lang"))
        made = subprocess.run([mkinv, os.path.join(source, "tools", "models", "TM6.json"), "-o",
                               os.path.join(home, "DataFile", "TM6", "TM6_1_00.inv")] + options,
                              capture_output=True, text=True)
        check(f"damaged {name}", made.returncode == 0, made.stderr.strip())
        saved = env["CORVANE_HOME"]
        env["CORVANE_HOME"] = home
        code, out, err = run("TM6", "tm6-all-pages.txt")
        env["CORVANE_HOME"] = saved
        check(f"damaged {name}", code == 0 and "result 0" in out.splitlines(), f"exit {code}: {err.strip()[-300:]}")
        check(f"damaged {name}", "addresses unchanged" in out.splitlines(), "an address changed")

# Only Qt and the C/C++ runtimes are needed.
for model, file in PLUGINS.items():
    needed = subprocess.run(["readelf", "-d", os.path.join(app, file)], capture_output=True, text=True).stdout
    libraries = re.findall(r"Shared library: \[([^\]]+)\]", needed)
    for lib in libraries:
        check(f"{file} needs", not any(p in lib for p in PROJECT_LIBRARIES), lib)
    check(f"{file} needs", any("Qt6Widgets" in lib for lib in libraries), "no Qt6Widgets")

for f in failures:
    print("FAIL", f)
print(f"{len(CASES) + len(DAMAGES) + 1} cases, {len(failures)} failures")
sys.exit(1 if failures else 0)
