"""The staged program as a process: start-up and shut-down, the single
instance (also on a virtual X display), the language file, the resource
library, the proxy start, simulated drives and the crash dump of a running
program."""

import configparser
import ctypes
import os
import pathlib
import shutil
import signal
import socket
import resource
import subprocess
import sys
import tempfile
import threading
import time
import unittest

APP = pathlib.Path(os.environ["CORVANE_BUILD_DIR"]) / "app"
TMP = pathlib.Path(os.environ.get("TMPDIR", "/tmp"))
START_TIMEOUT = 30


class Program:
    """One run of Corvane with its traces collected from stderr."""

    def __init__(self, home, argv0=None, args=(), extra_env=None, scripted=True, when=None,
                 preexec_fn=None):
        """`when` maps a trace text to an action called with this Program, on
        the reading thread, as soon as the first line holding it arrives."""
        self.home = pathlib.Path(home)
        self.when = dict(when or {})
        env = dict(os.environ)
        env.update({
            "CORVANE_HOME": str(self.home),
            "QT_QPA_PLATFORM": "offscreen",
            "QT_LOGGING_RULES": "corvane.*=true",
            "XDG_RUNTIME_DIR": str(TMP),
        })
        if scripted:
            env["CORVANE_PROMPT_SCRIPT"] = str(self.home / "prompts")
        env.update(extra_env or {})
        program = str(argv0 or APP / "Corvane")
        self.lines = []
        self.lock = threading.Lock()
        self.process = subprocess.Popen([program, *args], env=env, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                        text=True, errors="replace", preexec_fn=preexec_fn)
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.process.stderr:
            with self.lock:
                self.lines.append(line.rstrip("\n"))
            for text in [t for t in self.when if t in line]:
                self.when.pop(text)(self)

    def traces(self):
        with self.lock:
            return list(self.lines)

    def wait_for(self, text, timeout=START_TIMEOUT):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if any(text in line for line in self.traces()):
                return True
            if self.process.poll() is not None:
                self.reader.join(2)
                return any(text in line for line in self.traces())
            time.sleep(0.02)
        return False

    def finish(self, timeout=START_TIMEOUT):
        try:
            code = self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            raise
        self.reader.join(5)
        self.process.stderr.close()
        return code

    def terminate(self):
        self.process.send_signal(signal.SIGTERM)
        return self.finish()

    def records(self):
        path = self.home / "prompts.record"
        return path.read_text().splitlines() if path.exists() else []


def make_home(skip=()):
    """A program folder linking the staged parts, less those in `skip`."""
    home = pathlib.Path(tempfile.mkdtemp(dir=TMP))
    for entry in APP.iterdir():
        if entry.name not in skip and entry.name != "hxConfig.ini":
            (home / entry.name).symlink_to(entry)
    return home


def trace_index(lines, text):
    for i, line in enumerate(lines):
        if text in line:
            return i
    return -1


def rss_kib(pid):
    for line in pathlib.Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith("VmRSS:"):
            return int(line.split()[1])
    raise AssertionError("no VmRSS")


def check_close_during_start_up(test, lines):
    """A close that came during start-up ran once, in the ordinary order:
    either start-up stopped at a step boundary and nothing of it ran after
    the close, or start-up finished first. Never both."""
    text = "\n".join(lines)
    stopped = trace_index(lines, "start-up stops before")
    close = ["Stop Monitoring", "Exit Drivers", "ExitInstance", "SaveConfig:"]
    if stopped >= 0:
        step = lines[stopped].split("start-up stops before ")[1].split(":")[0]
        test.assertEqual(trace_index(lines[stopped:], "startup: " + step + ":"), -1, text)
        test.assertEqual(trace_index(lines, "step 18"), -1, text)
        test.assertEqual(trace_index(lines, "monitoring thread started"), -1, text)
        order = [stopped] + [trace_index(lines, t) for t in close]
    else:
        order = [trace_index(lines, t) for t in ["step 18"] + close]
    test.assertNotIn(-1, order, text)
    test.assertEqual(order, sorted(order), text)
    test.assertEqual(sum("ExitInstance" in line for line in lines), 1, text)


class StartAndClose(unittest.TestCase):
    def test_steps_in_order_and_sigterm_ends_in_order(self):
        home = make_home()
        program = Program(home)
        self.assertTrue(program.wait_for("step 18"), program.traces())
        self.assertEqual(program.terminate(), 0, program.traces())
        lines = program.traces()
        order = ["step 4:", "step 5:", "step 6:", "step 7:", "step 8:", "step 9: normal start",
                 "step 10:", "step 11:", "main window shown", "step 12: InitDrivers",
                 "step 13:", "step 14:", "step 15:", "step 16:", "step 17:", "step 18:",
                 "termination signal", "ExitInstance", "SaveConfig: 0"]
        positions = [trace_index(lines, text) for text in order]
        self.assertNotIn(-1, positions, "\n".join(lines))
        self.assertEqual(positions, sorted(positions), "\n".join(lines))
        self.assertTrue((home / "hxConfig.ini").is_file())

    def test_a_signal_during_start_up_closes_once_in_order(self):
        for sig, at in [(signal.SIGTERM, "step 7:"), (signal.SIGINT, "step 10"),
                        (signal.SIGTERM, "main window shown")]:
            with self.subTest(signal=sig.name, at=at):
                home = make_home()
                program = Program(home, when={at: lambda p, s=sig: p.process.send_signal(s)})
                self.assertEqual(program.finish(), 0, program.traces())
                check_close_during_start_up(self, program.traces())


class ConfigurationFile(unittest.TestCase):
    # The RTU bit is clear, so start-up drops the RTU list and the close saves.
    CONFIG = ("[COMMON_CONFIG]\nCOMM_MODE=1\nHZ_RPM_MODE=0\nLANGUAGE=English\n"
              "[TCP_STATIONS]\nTOT_COUNT=0\n[RTU_STATIONS]\nTOT_COUNT=1\n"
              "[RTU_Station_0]\nStatin_Name=kept\nStatin_No=4\n")

    def run_program(self, home, preexec_fn=None):
        program = Program(home, preexec_fn=preexec_fn)
        self.assertTrue(program.wait_for("step 18"), program.traces())
        self.assertEqual(program.terminate(), 0, program.traces())
        return program.traces()

    def test_a_file_without_write_bits_is_kept_and_the_save_fails(self):
        home = make_home()
        ini = home / "hxConfig.ini"
        ini.write_text(self.CONFIG)
        ini.chmod(0o444)
        lines = self.run_program(home)
        self.assertEqual(ini.read_text(), self.CONFIG)
        self.assertEqual(ini.stat().st_mode & 0o7777, 0o444)
        self.assertNotEqual(trace_index(lines, "SaveConfig: 2"), -1, lines)
        self.assertNotEqual(trace_index(lines, "cannot write"), -1, lines)
        self.assertEqual(sorted(p.name for p in home.glob("hxConfig.ini*")), ["hxConfig.ini"])

    def test_a_file_size_limit_fails_the_save_and_not_the_program(self):
        # Past the limit a write fails (EFBIG) instead of ending the program
        # by SIGXFSZ: the close still runs in order and the file is kept.
        home = make_home()
        ini = home / "hxConfig.ini"
        ini.write_text(self.CONFIG)
        limit = len(self.CONFIG) // 2
        lines = self.run_program(
            home, preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit)))
        self.assertEqual(ini.read_text(), self.CONFIG)
        self.assertNotEqual(trace_index(lines, "SaveConfig: 2"), -1, lines)
        self.assertEqual(sorted(p.name for p in home.glob("hxConfig.ini*")), ["hxConfig.ini"])

    def test_a_linked_file_stays_linked_and_its_target_is_saved(self):
        home = make_home()
        shared = home / "shared"
        shared.mkdir()
        (shared / "line1.ini").write_text(self.CONFIG)
        (home / "hxConfig.ini").symlink_to("shared/line1.ini")
        lines = self.run_program(home)
        self.assertNotEqual(trace_index(lines, "SaveConfig: 0"), -1, lines)
        self.assertEqual(os.readlink(home / "hxConfig.ini"), "shared/line1.ini")
        self.assertEqual(read_ini(shared / "line1.ini")["RTU_STATIONS"]["TOT_COUNT"], "0")
        self.assertEqual([p.name for p in shared.iterdir()], ["line1.ini"])


class DataFiles(unittest.TestCase):
    def home_with_data_files(self):
        """A program folder whose DataFile folder is its own, the staged
        model folders and files linked into it."""
        home = make_home(skip={"DataFile"})
        for model in (APP / "DataFile").iterdir():
            (home / "DataFile" / model.name).mkdir(parents=True)
            for file in model.iterdir():
                (home / "DataFile" / model.name / file.name).symlink_to(file)
        return home

    def test_an_entry_that_is_no_regular_file_does_not_stop_the_start(self):
        makers = {
            "fifo": os.mkfifo,
            "folder": os.mkdir,
            "link loop": lambda path: os.symlink(path.name, path),
        }
        for name, make in makers.items():
            with self.subTest(name):
                home = self.home_with_data_files()
                entry = home / "DataFile" / "RK4" / "RK4_1_03.inv"
                entry.unlink()
                make(entry)
                program = Program(home)
                self.assertTrue(program.wait_for("main window shown"), program.traces())
                self.assertTrue(program.wait_for("step 18"), program.traces())
                self.assertEqual(program.terminate(), 0, program.traces())

    def test_files_claiming_65536_groups_cost_no_memory(self):
        def settled_rss(home):
            # Without the sanitizer's quarantine, freed memory is reused and
            # the resident size shows what stays allocated.
            asan = os.environ.get("ASAN_OPTIONS", "")
            program = Program(home, extra_env={
                "ASAN_OPTIONS": (asan + ":" if asan else "") + "quarantine_size_mb=0"})
            self.assertTrue(program.wait_for("step 18"), program.traces())
            time.sleep(0.5)
            rss = rss_kib(program.process.pid)
            self.assertEqual(program.terminate(), 0, program.traces())
            return rss, program.traces()

        clean, _ = settled_rss(self.home_with_data_files())
        home = self.home_with_data_files()
        for i in range(4):
            model = f"RKG{i}"
            (home / "DataFile" / model).mkdir()
            subprocess.run([str(MKINV), str(MODEL), "-o",
                            str(home / "DataFile" / model / f"{model}_1_00.inv"),
                            "--count", "G=65536"], check=True)
        damaged, lines = settled_rss(home)
        # Each file's value table alone took 52 MB before; what is left is
        # the reader's own 65,536 group records (2 MB a file).
        self.assertLess(damaged - clean, 16 * 1024, (clean, damaged))
        notes = [line for line in lines if "groups: stored 65536, used 256" in line]
        self.assertEqual(len(notes), 4, lines)


class SingleInstance(unittest.TestCase):
    def test_second_start_tells_and_raises_the_first(self):
        home = make_home()
        first = Program(home)
        self.assertTrue(first.wait_for("step 18"), first.traces())

        # A foreign client writing garbage changes nothing.
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as client:
            client.connect(str(TMP / f"Corvane-{os.getuid()}"))
            client.sendall(b"\x00garbage\xff" * 50)
        time.sleep(0.3)
        self.assertEqual(trace_index(first.traces(), "raise request"), -1)
        self.assertIsNone(first.process.poll())

        second = Program(home)
        self.assertEqual(second.finish(), 1, second.traces())
        self.assertEqual(trace_index(second.traces(), "main window shown"), -1)
        records = [r.split("\t") for r in second.records()]
        self.assertEqual(len(records), 1, records)
        self.assertEqual(records[0][:3], ["message", "Corvane", "Running Corvane is exists"])
        self.assertIn("error", records[0][3])
        self.assertTrue(first.wait_for("raise request", 5), first.traces())
        self.assertEqual(first.terminate(), 0)

    def test_a_killed_first_leaves_no_guard(self):
        home = make_home()
        first = Program(home)
        self.assertTrue(first.wait_for("step 18"), first.traces())
        first.process.kill()
        first.finish()
        again = Program(home)
        self.assertTrue(again.wait_for("step 18"), again.traces())
        self.assertEqual(again.terminate(), 0)


class GuardCannotBeMade(unittest.TestCase):
    def test_the_program_starts_without_it_and_says_so_once(self):
        home = make_home()
        read_only = home / "read-only"
        read_only.mkdir(mode=0o500)
        # Permission bits stop nobody as root; /sys takes no new files at all.
        unwritable = pathlib.Path("/sys") if os.geteuid() == 0 else read_only
        # Qt makes a missing runtime folder itself when it can: this one's
        # parent is missing too.
        for runtime in [home / "no-such-folder" / "runtime", unwritable]:
            with self.subTest(str(runtime)):
                program = Program(home, extra_env={"XDG_RUNTIME_DIR": str(runtime)})
                self.assertTrue(program.wait_for("step 18"), program.traces())
                lines = program.traces()
                self.assertNotEqual(trace_index(lines, "single-instance guard failed"), -1, lines)
                self.assertIn(str(runtime), lines[trace_index(lines, "guard failed")])
                events = [line for line in lines if "event log:" in line
                          and "Started without the single-instance guard" in line]
                self.assertEqual(len(events), 1, lines)
                self.assertEqual(program.terminate(), 0, program.traces())


class VirtualDisplay:
    """An Xvfb server on a free display number."""

    def __init__(self):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24",
             "-nolisten", "tcp"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as numbers:
            number = numbers.readline().strip()
        if not number:
            self.stop()
            raise unittest.SkipTest("Xvfb did not start")
        self.name = ":" + number

    def stop(self):
        self.process.terminate()
        self.process.wait(10)

    def xdotool(self, *args):
        result = subprocess.run(["xdotool", *args], env={**os.environ, "DISPLAY": self.name},
                                capture_output=True, text=True, timeout=60)
        return result.stdout.split()

    def set_iconic(self, window):
        """Sets the window's WM_STATE to iconic, as a window manager does when
        it minimises a window (there is none on this display)."""
        x11 = ctypes.cdll.LoadLibrary("libX11.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XInternAtom.restype = ctypes.c_ulong
        x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x11.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong,
                                        ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                        ctypes.c_void_p, ctypes.c_int]
        x11.XFlush.argtypes = x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        display = x11.XOpenDisplay(self.name.encode())
        state = x11.XInternAtom(display, b"WM_STATE", 0)
        iconic = (ctypes.c_long * 2)(3, 0)
        x11.XChangeProperty(display, window, state, state, 32, 0, iconic, 2)
        x11.XFlush(display)
        x11.XCloseDisplay(display)


@unittest.skipUnless(shutil.which("Xvfb") and shutil.which("xdotool"), "no Xvfb or xdotool")
class SingleInstanceOnDisplay(unittest.TestCase):
    def test_a_minimised_first_window_comes_back_normal_and_active(self):
        display = VirtualDisplay()
        self.addCleanup(display.stop)
        home = make_home()
        # The system's D-Bus library keeps an allocation under X that a leak
        # check would report at exit.
        asan = os.environ.get("ASAN_OPTIONS", "")
        env = {"QT_QPA_PLATFORM": "xcb", "DISPLAY": display.name,
               "ASAN_OPTIONS": (asan + ":" if asan else "") + "detect_leaks=0"}
        first = Program(home, extra_env=env)
        self.addCleanup(first.process.kill)
        self.assertTrue(first.wait_for("step 18"), first.traces())
        windows = display.xdotool("search", "--onlyvisible", "--pid", str(first.process.pid),
                                  "--name", "^Corvane")
        self.assertEqual(len(windows), 1, windows)
        window = int(windows[0])
        display.set_iconic(window)
        display.xdotool("windowunmap", str(window))
        time.sleep(0.3)
        self.assertNotEqual(display.xdotool("getwindowfocus", "-f"), [str(window)])

        second = Program(home, extra_env=env)
        self.assertEqual(second.finish(), 1, second.traces())
        self.assertTrue(first.wait_for("raise request", 5), first.traces())
        raised = first.traces()[trace_index(first.traces(), "raise request")]
        self.assertIn("was minimized, now normal", raised)
        deadline = time.monotonic() + 5
        while (focus := display.xdotool("getwindowfocus", "-f")) != [str(window)]:
            self.assertLess(time.monotonic(), deadline, f"focus on {focus}, not {window}")
            time.sleep(0.1)
        self.assertEqual(first.terminate(), 0, first.traces())


class BadInput(unittest.TestCase):
    def test_missing_language_file_ends_the_start(self):
        home = make_home(skip={"Lang"})
        program = Program(home)
        self.assertEqual(program.finish(), 1, program.traces())
        self.assertEqual(trace_index(program.traces(), "main window shown"), -1)
        records = [r.split("\t") for r in program.records()]
        expected = f"Unable to locate ini file: {home}/Lang/English.ini"
        self.assertIn(expected, [r[2] for r in records if len(r) > 2], records)

    def test_a_language_file_of_binary_bytes_does_not_stop_the_start(self):
        home = make_home(skip={"Lang"})
        (home / "Lang").mkdir()
        noise = bytes((i * 131 + 7) % 256 for i in range(8192))
        (home / "Lang" / "English.ini").write_bytes(noise + b"\n[Main Menu]\n0=File\n" + noise)
        program = Program(home)
        self.assertTrue(program.wait_for("step 18"), program.traces())
        self.assertEqual(program.terminate(), 0, program.traces())
        self.assertEqual(program.records(), [])

    def test_unusable_resource_library_ends_the_start(self):
        cases = {
            "missing": None,
            "not a library": b"this is not an ELF file\n" * 10,
            "no entry": (APP / "libZP485.so").read_bytes(),
        }
        for name, content in cases.items():
            with self.subTest(name):
                home = make_home(skip={"libRespak.so"})
                if content is not None:
                    (home / "libRespak.so").write_bytes(content)
                program = Program(home)
                self.assertEqual(program.finish(), 1, program.traces())
                texts = [r.split("\t")[2] for r in program.records()]
                self.assertEqual(len(texts), 1, texts)
                self.assertTrue(texts[0].startswith("Unable to load resource library: "), texts)
                self.assertIn("libRespak.so", texts[0])
                self.assertEqual(trace_index(program.traces(), "step 5:"), -1)


DRIVESIM = pathlib.Path(os.environ["CORVANE_BUILD_DIR"]) / "bin" / "drivesim"
MKINV = pathlib.Path(os.environ["CORVANE_BUILD_DIR"]) / "bin" / "mkinv"
MODEL = pathlib.Path(os.environ["CORVANE_SOURCE_DIR"]) / "tools" / "models" / "RK4.json"
SIM_IP, SIM_PORT = "127.0.0.61", 15061


def drive_config(comm_mode, datafile_version):
    return (f"[COMMON_CONFIG]\nCOMM_MODE={comm_mode}\nHZ_RPM_MODE=0\nLANGUAGE=English\n"
            "[COMM_CONFIG_TCP]\nSVR_IP_ADD=127.0.0.1\nCOMM_PERIOD=50\nCOMM_TIME_OUT=500\n"
            "RETRY_COUNT=2\n"
            "[COMM_CONFIG_RTU]\nCOMM_PERIOD=100\nCOMM_TIME_OUT=500\nRETRY_COUNT=1\n"
            "COM_PORT=COM1\nBAUD_RATE=9600\nPARITY=0\nDATA_BIT=8\nSTOP_BIT=0\nFLOW_CTRL=0\n"
            "RTS_DLY_BEFORE=0\nRTS_DLY_AFTER=0\n"
            "[TCP_STATIONS]\nTOT_COUNT=1\n"
            f"[TCP_Station_0]\nStatin_Name=sim\nStatin_IP={SIM_IP}\nSockPort={SIM_PORT}\n"
            f"Model_Name=RK4\nDataFile_Ver={datafile_version}\nCode_Ver=1.03\n"
            "ApplicationUse=0\nApplicationName=\n"
            "[RTU_STATIONS]\nTOT_COUNT=1\n"
            "[RTU_Station_0]\nStatin_Name=slave\nStatin_No=1\nModel_Name=RK4\n"
            f"DataFile_Ver={datafile_version}\nCode_Ver=1.03\nApplicationUse=0\n"
            "ApplicationName=\n")


class RealDrives(unittest.TestCase):
    def setUp(self):
        self.home = make_home()
        self.link = self.home / "COM1"
        self.log = self.home / "drivesim.log"
        self.sim = subprocess.Popen(
            [str(DRIVESIM), "--tcp", f"{SIM_IP}:{SIM_PORT}={MODEL}", "--rtu", str(self.link),
             "--slave", f"1={MODEL}", "--log", str(self.log)],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        for line in self.sim.stdout:
            if "ready" in line:
                break
        self.env = {"CORVANE_COM1": str(self.link)}

    def tearDown(self):
        self.sim.stdin.write("quit\n")
        self.sim.stdin.close()
        try:
            self.sim.wait(5)
        except subprocess.TimeoutExpired:
            self.sim.kill()
            self.sim.wait()
        self.sim.stdout.close()

    def run_drives(self, comm_mode):
        (self.home / "hxConfig.ini").write_text(drive_config(comm_mode, "1.02"))
        program = Program(self.home, extra_env=self.env)
        self.assertTrue(program.wait_for("step 18"), program.traces())
        time.sleep(1.0)
        self.assertEqual(program.terminate(), 0, program.traces())
        lines = program.traces()
        connected = lines[trace_index(lines, "connected drives:")].split("connected drives:")[1]
        buses = {line.split()[1].split(":")[0] for line in self.log.read_text().splitlines()}
        return sorted(connected.split()), buses, (self.home / "hxConfig.ini").read_text()

    def test_both_buses_connect_and_are_polled(self):
        connected, buses, saved = self.run_drives(0x011)
        self.assertEqual(connected, ["RTU_1", f"TCP_{SIM_IP}"])
        self.assertEqual(buses, {"tcp", "rtu"})
        rtu = saved.split("[RTU_STATIONS]")[1].split("[")[0]
        self.assertIn("TOT_COUNT=1", rtu)

    def test_only_the_enabled_bus_is_used_and_the_config_is_saved(self):
        connected, buses, saved = self.run_drives(0x001)
        self.assertEqual(connected, [f"TCP_{SIM_IP}"])
        self.assertEqual(buses, {"tcp"})
        rtu = saved.split("[RTU_STATIONS]")[1].split("[")[0]
        self.assertIn("TOT_COUNT=0", rtu)
        self.assertIn(f"Statin_IP={SIM_IP}", saved)

    def test_a_signal_while_a_start_up_question_waits_closes_in_order(self):
        # The stored data-file version differs from the drive's: InitDrivers
        # asks about it in a real message box, which nobody answers.
        (self.home / "hxConfig.ini").write_text(drive_config(1, "1.07"))
        program = Program(self.home, extra_env=self.env, scripted=False)
        self.assertTrue(program.wait_for("step 12"), program.traces())
        time.sleep(1.5)
        self.assertEqual(trace_index(program.traces(), "step 13"), -1, program.traces())
        self.assertEqual(program.terminate(), 0, program.traces())
        lines = program.traces()
        # The question is cancelled; start-up stops after the drivers' step.
        self.assertEqual(trace_index(lines, "startup: step 13"), -1, lines)
        order = ["step 12", "start-up stops before step 13", "Stop Monitoring", "Exit Drivers",
                 "ExitInstance"]
        positions = [trace_index(lines, text) for text in order]
        self.assertNotIn(-1, positions, "\n".join(lines))
        self.assertEqual(positions, sorted(positions), "\n".join(lines))


class Simulator:
    """drivesim serving the given stations until stop()."""

    def __init__(self, args, log):
        self.process = subprocess.Popen(
            [str(DRIVESIM), *args, "--log", str(log)],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.banner = []
        for line in self.process.stdout:
            self.banner.append(line)
            if "ready" in line:
                break

    def stop(self):
        self.process.stdin.write("quit\n")
        self.process.stdin.close()
        try:
            self.process.wait(5)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        self.process.stdout.close()


PROXY_IP, PROXY_PORT, ZP_SLAVE = "127.0.0.3", 15073, 5


def project_config():
    return ("[COMMON_CONFIG]\nCOMM_MODE=273\nHZ_RPM_MODE=0\nLANGUAGE=Korean\n"
            "[COMM_CONFIG_TCP]\nSVR_IP_ADD=127.0.0.1\nCOMM_PERIOD=50\nCOMM_TIME_OUT=500\n"
            "RETRY_COUNT=2\n"
            "[COMM_CONFIG_485]\nCOMM_PERIOD=100\nCOMM_TIME_OUT=500\nRETRY_COUNT=1\n"
            "COM_PORT=COM2\nBAUD_RATE=9600\nPARITY=0\nDATA_BIT=8\nSTOP_BIT=0\nFLOW_CTRL=0\n"
            "RTS_DLY_BEFORE=0\nRTS_DLY_AFTER=0\n"
            "[TCP_STATIONS]\nTOT_COUNT=1\n"
            f"[TCP_Station_0]\nStatin_Name=cell\nStatin_IP={PROXY_IP}\nSockPort={PROXY_PORT}\n"
            "Model_Name=RK4\nDataFile_Ver=1.02\nCode_Ver=1.03\nApplicationUse=0\n"
            "ApplicationName=\n"
            "[RTU_STATIONS]\nTOT_COUNT=0\n"
            "[485_STATIONS]\nTOT_COUNT=1\n"
            f"[485_Station_0]\nStatin_Name=line\nStatin_No={ZP_SLAVE}\nModel_Name=RK4\n"
            "DataFile_Ver=1.02\nCode_Ver=1.03\nApplicationUse=0\nApplicationName=\n")


def read_ini(path):
    parser = configparser.ConfigParser(interpolation=None, strict=False)
    parser.optionxform = str
    parser.read(path)
    return parser


class ProxyStart(unittest.TestCase):
    def test_runs_the_project_drives_and_closes_when_the_launcher_ends(self):
        home = make_home()
        project = home / "project"
        project.mkdir()
        ini = project / "hxRM700Prj.ini"
        ini.write_text(project_config())
        # The program folder's own configuration is neither read nor written.
        own = home / "hxConfig.ini"
        own.write_text("[COMMON_CONFIG]\nCOMM_MODE=1\n[TCP_STATIONS]\nTOT_COUNT=1\n"
                       "[TCP_Station_0]\nStatin_IP=127.0.0.99\nSockPort=1\n")
        own_before = own.read_bytes()
        sim = Simulator(["--tcp", f"{PROXY_IP}:{PROXY_PORT}={MODEL}", "--rtu", str(home / "COM2"),
                         "--slave", f"{ZP_SLAVE}={MODEL}"], home / "drivesim.log")
        self.addCleanup(sim.stop)
        launcher_link = home / "CorTravexLink"
        launcher_link.symlink_to(APP / "Corvane")
        # The launcher is a real process; it ends once the program runs.
        launcher = subprocess.Popen(["sleep", "60"])
        self.addCleanup(launcher.kill)
        program = Program(home, argv0=launcher_link,
                          args=[f"{launcher.pid:X}", str(project), "Korean"],
                          extra_env={"CORVANE_COM2": str(home / "COM2")})
        self.assertTrue(program.wait_for("step 18"), program.traces())
        lines = program.traces()
        self.assertNotEqual(trace_index(lines, "step 9: proxy start"), -1, lines)
        self.assertNotEqual(trace_index(lines, "launcher watch: on"), -1, lines)
        connected = lines[trace_index(lines, "connected drives:")].split("connected drives:")[1]
        self.assertEqual(sorted(connected.split()), [f"485_{ZP_SLAVE}", f"TCP_{PROXY_IP}"], lines)

        launcher.terminate()
        launcher.wait()
        ended = time.monotonic()
        self.assertEqual(program.finish(), 0, program.traces())
        self.assertLess(time.monotonic() - ended, 1.5)
        lines = program.traces()
        order = ["launcher", "monitoring thread: stop requested", "monitoring thread: joined",
                 "ExitDrivers", "ExitInstance", "SaveConfig: 0"]
        positions = [trace_index(lines[trace_index(lines, "step 18"):], text) for text in order]
        self.assertNotIn(-1, positions[1:], "\n".join(lines))
        self.assertEqual(positions[1:], sorted(positions[1:]), "\n".join(lines))

        self.assertEqual(own.read_bytes(), own_before)
        saved = read_ini(ini)
        self.assertEqual(saved["485_STATIONS"]["TOT_COUNT"], "1")
        self.assertEqual(saved["485_Station_0"]["Statin_No"], str(ZP_SLAVE))
        self.assertEqual(saved["COMMON_CONFIG"]["COMM_MODE"], "273")
        self.assertEqual(saved["TCP_Station_0"]["Statin_IP"], PROXY_IP)

    def test_a_launcher_that_ends_during_start_up_closes_the_program_once(self):
        config = ("[COMMON_CONFIG]\nCOMM_MODE=273\nHZ_RPM_MODE=0\nLANGUAGE=English\n"
                  "[TCP_STATIONS]\nTOT_COUNT=0\n[RTU_STATIONS]\nTOT_COUNT=0\n"
                  "[485_STATIONS]\nTOT_COUNT=0\n")

        def run(end_at):
            home = make_home()
            project = home / "project"
            project.mkdir()
            (project / "hxRM700Prj.ini").write_text(config)
            (home / "Travex").symlink_to(APP / "Corvane")
            launcher = subprocess.Popen(["sleep", "60"])
            self.addCleanup(launcher.kill)
            ended = []

            def end_launcher(_):
                launcher.kill()
                launcher.wait()
                ended.append(time.monotonic())

            program = Program(home, argv0=home / "Travex",
                              args=[f"{launcher.pid:X}", str(project)],
                              when={end_at: end_launcher} if end_at else None)
            if not end_at:
                self.assertTrue(program.wait_for("step 18"), program.traces())
                self.assertEqual(program.terminate(), 0, program.traces())
            else:
                self.assertEqual(program.finish(), 0, program.traces())
                self.assertLess(time.monotonic() - ended[0], 5)
            launcher.kill()
            launcher.wait()
            return program.traces(), (project / "hxRM700Prj.ini").read_bytes()

        _, after_normal_close = run(None)
        for end_at in ["launcher watch: on", "step 10"]:
            with self.subTest(end_at):
                lines, saved = run(end_at)
                self.assertNotEqual(trace_index(lines, "launcher ended"), -1, lines)
                check_close_during_start_up(self, lines)
                self.assertEqual(saved, after_normal_close)

    def test_without_arguments_it_runs_on_defaults_until_closed_and_writes_nothing(self):
        home = make_home()
        (home / "Travex").symlink_to(APP / "Corvane")
        before = sorted(p.name for p in home.iterdir())
        program = Program(home, argv0=home / "Travex")
        self.assertTrue(program.wait_for("step 18"), program.traces())
        self.assertEqual(trace_index(program.traces(), "launcher watch: on"), -1)
        time.sleep(0.5)
        self.assertIsNone(program.process.poll())
        self.assertEqual(program.terminate(), 0, program.traces())
        lines = program.traces()
        self.assertNotEqual(trace_index(lines, "step 9: proxy start"), -1, lines)
        self.assertNotEqual(trace_index(lines, "SaveConfig: 1"), -1, lines)
        after = [p.name for p in home.iterdir() if p.name not in ("prompts.record", "dump")]
        self.assertEqual(sorted(after), before)


class CrashDump(unittest.TestCase):
    def test_segv_of_the_running_program_leaves_one_dump(self):
        home = make_home()
        program = Program(home, extra_env={"XDG_CONFIG_HOME": str(home / "config")})
        self.assertTrue(program.wait_for("step 18"), program.traces())
        program.process.send_signal(signal.SIGSEGV)
        self.assertEqual(program.finish(), -signal.SIGSEGV)
        dumps = list((home / "dump").glob("Pellion7_*.dmp"))
        self.assertEqual(len(dumps), 1, dumps)


if __name__ == "__main__":
    unittest.main(verbosity=2)
