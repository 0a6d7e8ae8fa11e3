"""The drivesim program: its stations, its client, its commands on standard
input and on its control socket, and its log, as a user starts it."""
import os
import select
import socket
import subprocess
import sys
import time

build = os.environ["CORVANE_BUILD_DIR"]
source = os.environ["CORVANE_SOURCE_DIR"]
tmp = os.environ.get("TMPDIR", "/tmp")
drivesim = os.path.join(build, "bin", "drivesim")
model = os.path.join(source, "tools", "models", "RK4.json")
host = "127.0.0.77"
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAILED:", what)


def free_port():
    with socket.socket() as s:
        s.bind((host, 0))
        return s.getsockname()[1]


def client(*args):
    r = subprocess.run([drivesim, "client", *args], capture_output=True, text=True, timeout=20)
    return r.returncode, r.stdout + r.stderr


def ctl(*args):
    r = subprocess.run([drivesim, "ctl", *args], capture_output=True, text=True, timeout=20)
    return r.returncode, r.stdout + r.stderr


def recv_all(s):
    s.settimeout(10)
    data = b""
    while True:
        try:
            chunk = s.recv(4096)
        except ConnectionResetError:
            break
        if not chunk:
            break
        data += chunk
    return data


class Server:
    def __init__(self, args):
        self.p = subprocess.Popen([drivesim, *args], stdin=subprocess.PIPE,
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        self.pending = ""
        self.seen = []
        self.wait_for("drivesim: ready")

    def wait_for(self, text, seconds=10):
        end = time.monotonic() + seconds
        fd = self.p.stdout.fileno()
        while time.monotonic() < end:
            while "\n" in self.pending:
                line, self.pending = self.pending.split("\n", 1)
                self.seen.append(line)
                if text in line:
                    return line
            ready, _, _ = select.select([fd], [], [], 0.2)
            if ready:
                chunk = os.read(fd, 4096)
                if not chunk:
                    break
                self.pending += chunk.decode()
        raise SystemExit("drivesim did not print %r; it printed %r" % (text, self.seen))

    def command(self, line, answer):
        self.p.stdin.write(line + "\n")
        self.p.stdin.flush()
        return self.wait_for(answer)


def main():
    link = os.path.join(tmp, "cv-rtu")
    log = os.path.join(tmp, "sim.log")
    port = free_port()
    tcp = "tcp:%s:%d" % (host, port)

    # The form of the manual check: one default model, two slaves on a link.
    sim = Server(["--model", model, "--tcp", "%s:%d" % (host, port), "--rtu", link,
                  "--slave", "1", "--slave", "2", "--log", log])
    check(os.path.islink(link), "the link is a symlink")
    rc, out = client(tcp, "read", "0x300")
    check(rc == 0 and out.startswith("11 (0x000B)"), "tcp read 0x300 gives the model code: " + out)
    rc, out = client("rtu:%s:2" % link, "read", "0xE0B")
    check(rc == 0 and out.startswith("103 (0x0067)"), "rtu read 0xE0B gives the code version: " + out)
    rc, out = client("rtu:%s:1" % link, "write", "0x382", "3")
    check(rc == 0, "rtu write: " + out)

    # Commands while running: a fault for one request, a register, counts.
    sim.command("%s:%d exception 2 at 0x301 count 1" % ("tcp:" + host, port), "fault set")
    rc, out = client(tcp, "read", "0x301")
    check(rc == 1 and "Illegal data address" in out, "the fault answers exception 2: " + out)
    rc, out = client(tcp, "read", "0x301")
    check(rc == 0 and out.startswith("19029 "), "the fault took one request: " + out)
    line = sim.command('set "rtu:%s:1" 0x301 -1' % link, "0x0301 =")
    check("65535 (0xFFFF)" in line, "set keeps 16 bits: " + line)
    rc, out = client("rtu:%s:1" % link, "read", "0x301")
    check(out.startswith("65535 "), "the set value is served: " + out)
    line = sim.command('get "rtu:%s:1" 0x305' % link, "0x0305 =")
    check(" = 1 (0x0001)" in line, "the run command drove the status word: " + line)
    line = sim.command("counts tcp:" + host, "requests")
    check(line.startswith(tcp + " requests 3 accepts 3"), "counts: " + line)
    line = sim.command("silence at 0x99999", "error:")
    check("address" in line, "a bad fault is refused: " + line)
    sim.p.stdin.write("quit\n")
    sim.p.stdin.flush()
    check(sim.p.wait(timeout=10) == 0, "quit ends drivesim with status 0")
    check(not os.path.lexists(link), "the link is gone after the end")
    with open(log) as f:
        lines = f.read().splitlines()
    check(any(tcp + " unit 255 fn 3 wire 0x0301 address 0x0301 count 1 fault exception 2" in l
              for l in lines), "the log names the fault")
    check(any("rtu:%s:2 unit 2 fn 3 wire 0x0E0A address 0x0E0B count 1" % link in l for l in lines),
          "the log has the RTU wire address")

    # The form scripts/run uses: a model per station, no default; SIGTERM ends it.
    # "--log -" prints the requests, with faults for writes only.
    sim = Server(["--tcp", "%s:%d=%s" % (host, port, model), "--rtu", link, "--slave", "1=" + model,
                  "--log", "-", "--fault", "exception 20 at 0x382 on write"])
    rc, out = client("rtu:%s:1" % link, "read", "0x303")
    check(rc == 0 and out.startswith("258 (0x0102)"), "rtu read 0x303: " + out)
    line = sim.wait_for("address 0x0303")
    check(line.endswith("fn 3 wire 0x0302 address 0x0303 count 1"), "the read is printed: " + line)
    rc, out = client(tcp, "read", "0x382")
    check(rc == 0, "a read where only writes fail: " + out)
    rc, out = client(tcp, "write", "0x382", "3")
    check(rc == 1, "the write gets exception 20: " + out)
    line = sim.wait_for("fn 6")
    check(line.endswith("address 0x0382 value 3 fault exception 20 at 0x0382 on write"),
          "the write is printed with its fault: " + line)
    # A parameter refuses a value outside its range (Start Freq: 10 to 1000).
    rc, out = client(tcp, "write", "0x2113", "5")
    check(rc == 1 and "Illegal data value" in out, "out of range: exception 3: " + out)
    rc, out = client(tcp, "write", "0x2113", "500")
    check(rc == 0, "within range: " + out)
    rc, out = client(tcp, "read", "0x2113")
    check(out.startswith("500 "), "the value written is served: " + out)
    sim.p.terminate()
    check(sim.p.wait(timeout=10) == 0, "SIGTERM ends drivesim with status 0")

    # --no-range-check takes every value.
    sim = Server(["--model", model, "--tcp", "%s:%d" % (host, port), "--no-range-check"])
    rc, out = client(tcp, "write", "0x2113", "5")
    check(rc == 0, "--no-range-check takes 5: " + out)
    rc, out = client(tcp, "write", "0x2113", "-1")
    check(rc == 0, "a negative value goes out as its word: " + out)
    rc, out = client(tcp, "read", "0x2113")
    check(out.startswith("65535 "), "-1 is served as 0xFFFF: " + out)
    # A value a register cannot hold is refused before anything is sent.
    for value in ("65536", "-32769", "70000"):
        rc, out = client(tcp, "write", "0x2113", value)
        check(rc == 2 and "-32768 to 65535" in out, "client write %s: %s" % (value, out))
    rc, out = client(tcp, "read", "0x2113")
    check(out.startswith("65535 "), "the refused writes sent nothing: " + out)
    sim.p.terminate()
    check(sim.p.wait(timeout=10) == 0, "SIGTERM ends drivesim with status 0")

    # The control socket: the same commands from other processes.
    sock = os.path.join(tmp, "sim.sock")
    sim = Server(["--model", model, "--tcp", "%s:%d" % (host, port), "--ctl", sock])
    check(oct(os.stat(sock).st_mode & 0o777) == "0o600", "the socket is the user's alone")
    rc, out = ctl(sock, "set", "tcp:" + host, "0x331", "5")
    check(rc == 0 and out == tcp + " 0x0331 = 5 (0x0005)\n", "ctl set: %d %r" % (rc, out))
    rc, out = ctl(sock, "fault tcp:%s trip 5" % host)
    check(rc == 0 and out == "fault set\n", "ctl trip, the line as one word: %d %r" % (rc, out))
    rc, out = client(tcp, "read", "0x330")
    check(out.startswith("5 "), "the trip code is served: " + out)
    rc, out = client(tcp, "read", "0x305")
    check(rc == 0 and int(out.split()[0]) & 0x8000, "the status word has the trip bit: " + out)
    rc, out = ctl(sock, "silence", "at", "0x99999")
    check(rc == 1 and out.startswith("error:"), "an error answer gives status 1: %d %r" % (rc, out))
    # A client that connects and sends nothing holds nobody up; a line without
    # its line break still runs; a line without end is refused, not buffered.
    idle = socket.socket(socket.AF_UNIX)
    idle.connect(sock)
    rc, out = ctl(sock, "get", "0x331")
    check(rc == 0 and "= 5 " in out, "ctl beside an idle connection: %r" % out)
    with socket.socket(socket.AF_UNIX) as s:
        s.connect(sock)
        s.sendall(b"get 0x330")
        s.shutdown(socket.SHUT_WR)
        check(b"= 5 " in recv_all(s), "a last line without its line break runs")
    with socket.socket(socket.AF_UNIX) as s:
        s.connect(sock)
        try:
            s.sendall(b"x" * 200000)
        except OSError:
            pass  # closed by the simulator while sending
        check(b"error: a line longer than" in recv_all(s), "an endless line is refused")
    idle.close()
    second = subprocess.run([drivesim, "--model", model, "--tcp", "%s:0" % host, "--ctl", sock],
                            capture_output=True, text=True, timeout=20)
    check(second.returncode == 1 and "another simulator" in second.stderr,
          "a second simulator on a live socket is refused: " + second.stderr)
    rc, out = ctl(sock, "quit")
    check(rc == 0 and sim.p.wait(timeout=10) == 0, "ctl quit ends drivesim with status 0")
    check(not os.path.lexists(sock), "the socket is gone after the end")
    rc, out = ctl(sock, "counts")
    check(rc == 1 and "cannot reach" in out, "no simulator: status 1: " + out)
    # A socket left by a killed simulator is taken over; any other file is kept.
    sim = Server(["--model", model, "--tcp", "%s:%d" % (host, port), "--ctl", sock])
    sim.p.kill()
    sim.p.wait(timeout=10)
    check(os.path.exists(sock), "a killed simulator leaves its socket")
    sim = Server(["--model", model, "--tcp", "%s:%d" % (host, port), "--ctl", sock])
    rc, out = ctl(sock, "counts")
    check(rc == 0 and out.startswith(tcp + " requests"), "the stale socket is replaced: " + out)
    sim.p.terminate()
    check(sim.p.wait(timeout=10) == 0 and not os.path.lexists(sock), "SIGTERM removes the socket")
    with open(sock, "w") as f:
        f.write("keep")
    r = subprocess.run([drivesim, "--model", model, "--tcp", "%s:%d" % (host, port), "--ctl", sock],
                       capture_output=True, text=True, timeout=20)
    check(r.returncode == 1 and "not a socket" in r.stderr, "a file at the path: " + r.stderr)
    with open(sock) as f:
        check(f.read() == "keep", "the file at the path is kept")
    os.unlink(sock)
    rc, out = ctl(sock)
    check(rc == 2, "ctl without a line: " + out)

    # Refusals.
    r = subprocess.run([drivesim, "--tcp", "%s:%d" % (host, port)], capture_output=True, text=True,
                       timeout=20)
    check(r.returncode == 1 and "no model" in r.stderr, "a station without a model: " + r.stderr)
    r = subprocess.run([drivesim, "--model", model, "--slave", "1"], capture_output=True, text=True,
                       timeout=20)
    check(r.returncode == 2, "--slave before --rtu: " + r.stderr)
    rc, out = client("udp:1.2.3.4:5", "read", "0x300")
    check(rc == 2, "a bad client target: " + out)

    if failures:
        sys.exit(1)
    print("ok")


main()
