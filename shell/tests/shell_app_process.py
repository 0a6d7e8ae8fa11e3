"""The staged program as a process: start-up and shut-down, the single
instance, the language file, the resource library, the proxy start and the
crash dump of a running program."""

import os
import pathlib
import signal
import socket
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

    def __init__(self, home, argv0=None, args=(), extra_env=None, scripted=True):
        self.home = pathlib.Path(home)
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
                                        text=True, errors="replace")
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in self.process.stderr:
            with self.lock:
                self.lines.append(line.rstrip("\n"))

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

    def test_a_signal_during_start_up_still_closes_in_order(self):
        home = make_home()
        program = Program(home)
        self.assertTrue(program.wait_for("step 7:"), program.traces())
        program.process.send_signal(signal.SIGTERM)
        self.assertEqual(program.finish(), 0, program.traces())
        lines = program.traces()
        self.assertLess(trace_index(lines, "step 18:"), trace_index(lines, "ExitInstance"))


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


class BadInput(unittest.TestCase):
    def test_missing_language_file_ends_the_start(self):
        home = make_home(skip={"Lang"})
        program = Program(home)
        self.assertEqual(program.finish(), 1, program.traces())
        self.assertEqual(trace_index(program.traces(), "main window shown"), -1)
        records = [r.split("\t") for r in program.records()]
        expected = f"Unable to locate ini file: {home}/Lang/English.ini"
        self.assertIn(expected, [r[2] for r in records if len(r) > 2], records)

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


class ProxyStart(unittest.TestCase):
    def test_closes_when_the_launcher_ends_and_writes_no_config(self):
        home = make_home()
        project = home / "project"
        project.mkdir()
        ini = project / "hxRM700Prj.ini"
        ini.write_text("[COMMON_CONFIG]\nCOMM_MODE=273\nHZ_RPM_MODE=0\nLANGUAGE=Korean\n"
                       "[TCP_STATIONS]\nTOT_COUNT=0\n[RTU_STATIONS]\nTOT_COUNT=0\n")
        before = ini.read_bytes()
        launcher_link = home / "CorTravexLink"
        launcher_link.symlink_to(APP / "Corvane")
        launcher = subprocess.Popen(["sleep", "4"])
        program = Program(home, argv0=launcher_link,
                          args=[f"{launcher.pid:X}", str(project), "Korean"])
        self.assertTrue(program.wait_for("step 18"), program.traces())
        lines = program.traces()
        self.assertNotEqual(trace_index(lines, "step 9: proxy start"), -1, lines)
        self.assertNotEqual(trace_index(lines, "launcher watch: on"), -1, lines)
        launcher.wait()
        ended = time.monotonic()
        self.assertEqual(program.finish(), 0, program.traces())
        self.assertLess(time.monotonic() - ended, 1.5)
        self.assertLess(trace_index(program.traces(), "Exit Drivers"),
                        trace_index(program.traces(), "ExitInstance"))
        self.assertFalse((home / "hxConfig.ini").exists())
        self.assertEqual(ini.read_bytes(), before)


DRIVESIM = pathlib.Path(os.environ["CORVANE_BUILD_DIR"]) / "bin" / "drivesim"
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

    def test_only_the_enabled_bus_is_used_and_the_config_is_saved(self):
        (self.home / "hxConfig.ini").write_text(drive_config(1, "1.02"))
        program = Program(self.home, extra_env=self.env)
        self.assertTrue(program.wait_for("step 18"), program.traces())
        time.sleep(1.0)
        self.assertEqual(program.terminate(), 0, program.traces())
        log = self.log.read_text().splitlines()
        self.assertTrue(any(line.split()[1].startswith("tcp:") for line in log), log)
        self.assertFalse(any(line.split()[1].startswith("rtu:") for line in log), log)
        saved = (self.home / "hxConfig.ini").read_text()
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
        order = ["step 12", "step 18", "Stop Monitoring", "Exit Drivers", "ExitInstance"]
        positions = [trace_index(lines, text) for text in order]
        self.assertNotIn(-1, positions, "\n".join(lines))
        self.assertEqual(positions, sorted(positions), "\n".join(lines))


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
