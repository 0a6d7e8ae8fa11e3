"""What the python peer scripts of the driver libraries share: the records
as ctypes structures, loading a library of the build tree (also one built
with a sanitizer), and checks that collect their failures."""

import asyncio
import ctypes
import os
import subprocess
import sys
import threading
import time

I32 = ctypes.c_int32


def library_path(name):
    return os.path.join(os.environ.get("CORVANE_BUILD_DIR", "."), "app", name)


def run_with_sanitizer_runtime(library):
    """A library built with AddressSanitizer needs its runtime loaded first:
    run this script again with the runtime preloaded into python."""
    if os.environ.get("CORVANE_SANITIZER_PRELOADED"):
        return
    out = subprocess.run(["ldd", library], capture_output=True, text=True, check=True).stdout
    runtimes = [line.split("=>")[1].split()[0] for line in out.splitlines()
                if "=>" in line and ("libasan" in line or "libubsan" in line)]
    if not runtimes:
        return
    env = dict(os.environ)
    env["LD_PRELOAD"] = " ".join(runtimes)
    env["CORVANE_SANITIZER_PRELOADED"] = "1"
    # Python itself keeps allocations until exit; leaks are checked by the
    # C++ suites.
    env["ASAN_OPTIONS"] = env.get("ASAN_OPTIONS", "") + ":detect_leaks=0"
    sys.stdout.flush()
    os.execve(sys.executable, [sys.executable] + sys.argv, env)


def text(width):
    return ctypes.c_char * width


class S_CHANNEL(ctypes.Structure):
    _fields_ = [("channelName", text(128)), ("protocol", I32), ("pollPeriodMs", I32),
                ("responseTimeoutMs", I32), ("retryCount", I32), ("description", text(128)),
                ("serverAddress", text(64)), ("comPort", text(32)), ("baudRate", I32),
                ("parity", I32), ("dataBits", I32), ("stopBits", I32), ("rtsControl", I32),
                ("rtsDelayBeforeMs", I32), ("rtsDelayAfterMs", I32)]


class S_STATION(ctypes.Structure):
    _fields_ = [("channelName", text(128)), ("stationName", text(128)), ("protocol", I32),
                ("address", text(64)), ("tcpPort", I32), ("slaveAddress", I32)]


class S_POINT(ctypes.Structure):
    _fields_ = [("channelName", text(128)), ("stationName", text(128)),
                ("registerAddress", I32), ("dataType", I32), ("result", I32)]


class S_POINT_VAL(ctypes.Structure):
    _fields_ = [("channelName", text(128)), ("stationName", text(128)),
                ("registerAddress", I32), ("dataType", I32), ("value", I32),
                ("reserved", ctypes.c_ubyte * 140), ("rawError", I32), ("error", I32),
                ("status", I32), ("spare", I32)]


for _record, _size in ((S_CHANNEL, 396), (S_STATION, 332), (S_POINT, 268), (S_POINT_VAL, 424)):
    assert ctypes.sizeof(_record) == _size, _record.__name__


def load(library, prefix):
    """The library with the argument types of its exports set."""
    lib = ctypes.CDLL(library)
    for name, args in (("SaveChannel", [ctypes.c_char_p, S_CHANNEL]),
                       ("SaveChannelInfo", [ctypes.c_char_p, S_CHANNEL]),
                       ("SaveStation", [ctypes.c_char_p, S_STATION]),
                       ("DelStation", [ctypes.c_char_p, ctypes.c_char_p])):
        if hasattr(lib, prefix + name):
            getattr(lib, prefix + name).argtypes = args
    for name in ("GetValue", "SetValue", "GetMonitorValue"):
        getattr(lib, prefix + name).argtypes = [I32, ctypes.POINTER(S_POINT_VAL)]
    for name in ("AddMonitoring", "DelMonitoring", "GetStaStatus"):
        getattr(lib, prefix + name).argtypes = [I32, ctypes.POINTER(S_POINT)]
    return lib


class LoopThread:
    """An asyncio event loop on a thread of its own, for a pymodbus server."""

    def __init__(self):
        self.loop = asyncio.new_event_loop()
        self.thread = threading.Thread(target=self._run, daemon=True)
        self.thread.start()

    def _run(self):
        asyncio.set_event_loop(self.loop)
        self.loop.run_forever()

    def run(self, coroutine, seconds=10.0):
        """Runs the coroutine on the loop and waits for its result."""
        return asyncio.run_coroutine_threadsafe(coroutine, self.loop).result(seconds)

    def spawn(self, coroutine):
        """Starts the coroutine on the loop without waiting for it."""
        return asyncio.run_coroutine_threadsafe(coroutine, self.loop)

    def stop(self):
        """Cancels every task, then ends and closes the loop. A pymodbus
        request handler left pending spins forever when its loop is torn
        down under it at interpreter exit."""
        async def cancel_all():
            tasks = [t for t in asyncio.all_tasks() if t is not asyncio.current_task()]
            for task in tasks:
                task.cancel()
            await asyncio.gather(*tasks, return_exceptions=True)

        self.run(cancel_all())
        self.loop.call_soon_threadsafe(self.loop.stop)
        self.thread.join(10)
        self.loop.close()


failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAILED:", message, flush=True)
    return condition


def wait_for(done, seconds=10.0):
    end = time.monotonic() + seconds
    while not done():
        if time.monotonic() > end:
            return False
        time.sleep(0.02)
    return True


def finish():
    """The exit status: 0 when every check passed."""
    print("%d failures" % len(failures), flush=True)
    return 1 if failures else 0
