"""Serlane against pymodbus as a second opinion: RTU slaves 1, 2 and 10 of
one pymodbus serial server, behind a byte relay between two pseudo-terminals
that can silence any slave. Serlane is called through ctypes.

    1. every slave gives its own values, and a write lands;
    2. monitoring follows each slave; one silent slave goes into error while
       the others keep reading;
    3. all silent: every station in error; all answering again: full
       recovery without saving anything again.

Exit status 0 when every check passed.
"""

import os
import select
import sys
import threading
import tty

sys.path.insert(0, os.path.join(os.environ.get("CORVANE_SOURCE_DIR", "."),
                                "drivers", "common", "tests"))
import driverlib  # noqa: E402
from driverlib import S_CHANNEL, S_POINT, S_POINT_VAL, S_STATION, check, wait_for  # noqa: E402

LIBRARY = driverlib.library_path("libSerlane.so")
driverlib.run_with_sanitizer_runtime(LIBRARY)

from pymodbus.datastore import (ModbusSequentialDataBlock, ModbusServerContext,  # noqa: E402
                                ModbusSlaveContext)
from pymodbus.framer.rtu_framer import ModbusRtuFramer  # noqa: E402
from pymodbus.server.async_io import ModbusSerialServer  # noqa: E402

CHANNEL = b"RTU_CH"
SLAVES = (1, 2, 10)


class Relay:
    """Joins the driver's pseudo-terminal to pymodbus's. Requests (8 bytes
    each) addressed to a silenced slave are dropped."""

    def __init__(self, driver_master, server_master):
        self.a = driver_master
        self.b = server_master
        self.silenced = set()
        self.lock = threading.Lock()
        self.pending = b""
        self.running = True
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def silence(self, slaves):
        with self.lock:
            self.silenced = set(slaves)

    def run(self):
        while self.running:
            readable, _, _ = select.select([self.a, self.b], [], [], 0.05)
            if self.a in readable:
                self.pending += os.read(self.a, 512)
                while len(self.pending) >= 8:
                    frame, self.pending = self.pending[:8], self.pending[8:]
                    with self.lock:
                        drop = frame[0] in self.silenced
                    if not drop:
                        os.write(self.b, frame)
            if self.b in readable:
                os.write(self.a, os.read(self.b, 512))

    def stop(self):
        self.running = False
        self.thread.join()


def raw_pty():
    master, slave = os.openpty()
    tty.setraw(slave)
    tty.setraw(master)
    return master, slave, os.ttyname(slave)


def start_server(context, device):
    """A pymodbus serial server on device, on a loop thread of its own;
    the loop thread and the server."""
    loops = driverlib.LoopThread()

    async def start():
        server = ModbusSerialServer(context, ModbusRtuFramer, port=device, baudrate=19200,
                                    ignore_missing_slaves=True)
        await server.start()
        return server

    return loops, loops.run(start())


def main():
    driver_master, driver_idle, driver_path = raw_pty()
    server_master, server_idle, server_path = raw_pty()

    # Program address A is register A of each block (pymodbus adds one to
    # the wire address, which carries A - 1).
    slaves = {n: ModbusSlaveContext(hr=ModbusSequentialDataBlock(0, [0] * 0x2000))
              for n in SLAVES}
    context = ModbusServerContext(slaves=slaves, single=False)

    def set_register(slave, address, value):
        slaves[slave].setValues(3, address - 1, [value])

    def get_register(slave, address):
        return slaves[slave].getValues(3, address - 1, 1)[0]

    for n in SLAVES:
        set_register(n, 0x0301, 1000 + n)
        set_register(n, 0x0302, 0x1113 + n)
    loops, server = start_server(context, server_path)
    relay = Relay(driver_master, server_master)

    os.environ["CORVANE_COM9"] = driver_path
    lib = driverlib.load(LIBRARY, "MR_")

    check(lib.MR_DLLInit() == 0, "MR_DLLInit")
    channel = S_CHANNEL(channelName=CHANNEL, protocol=1, pollPeriodMs=100, responseTimeoutMs=150,
                        retryCount=3, comPort=b"COM9", baudRate=19200, dataBits=8)
    check(lib.MR_SaveChannel(CHANNEL, channel) == 0, "MR_SaveChannel")
    for n in SLAVES:
        station = S_STATION(channelName=CHANNEL, stationName=b"RTU_%d" % n, protocol=1,
                            slaveAddress=n)
        check(lib.MR_SaveStation(b"", station) == 0, "MR_SaveStation %d" % n)

    def items(address, value=-1):
        array = (S_POINT_VAL * len(SLAVES))()
        for i, n in enumerate(SLAVES):
            array[i] = S_POINT_VAL(channelName=CHANNEL, stationName=b"RTU_%d" % n,
                                   registerAddress=address, dataType=1, value=value)
        return array

    # 1. Each slave's own values; a write of -1 lands as 0xFFFF.
    for address in (0x0301, 0x0302):
        values = items(address)
        check(lib.MR_GetValue(len(SLAVES), values) == 0, "MR_GetValue")
        for i, n in enumerate(SLAVES):
            check(values[i].status == 0 and values[i].error == 0,
                  "slave %d 0x%x: status %d" % (n, address, values[i].status))
            check(values[i].value == get_register(n, address),
                  "slave %d 0x%x: %d" % (n, address, values[i].value))
    write = items(0x0382, -1)
    check(lib.MR_SetValue(1, write) == 0, "MR_SetValue")
    check(write[0].status == 0, "write status %d" % write[0].status)
    check(get_register(1, 0x0382) == 0xFFFF, "write landed as %d" % get_register(1, 0x0382))

    # 2. Monitoring, then one slave silent.
    points = (S_POINT * len(SLAVES))()
    for i, n in enumerate(SLAVES):
        points[i] = S_POINT(channelName=CHANNEL, stationName=b"RTU_%d" % n,
                            registerAddress=0x0301, dataType=1)
    check(lib.MR_AddMonitoring(len(SLAVES), points) == 0, "MR_AddMonitoring")

    def monitored():
        values = items(0x0301)
        lib.MR_GetMonitorValue(len(SLAVES), values)
        return {n: (values[i].status, values[i].value) for i, n in enumerate(SLAVES)}

    def station_error(n):
        point = (S_POINT * 1)(S_POINT(channelName=CHANNEL, stationName=b"RTU_%d" % n))
        lib.MR_GetStaStatus(1, point)
        return point[0].registerAddress

    def all_good():
        return all(status == 0 and value == get_register(n, 0x0301)
                   for n, (status, value) in monitored().items())

    check(wait_for(all_good), "monitoring of every slave: %s" % monitored())
    relay.silence({2})
    check(wait_for(lambda: station_error(2) == 1 and monitored()[2][0] in (9, 100)),
          "silent slave 2 in error: %s" % monitored())
    set_register(1, 0x0301, 4242)
    set_register(10, 0x0301, 4343)
    check(wait_for(lambda: monitored()[1] == (0, 4242) and monitored()[10] == (0, 4343)),
          "slaves 1 and 10 still read: %s" % monitored())
    check(station_error(1) == 0 and station_error(10) == 0, "slaves 1 and 10 out of error")

    # 3. All silent, then all answering again.
    relay.silence(set(SLAVES))
    check(wait_for(lambda: all(station_error(n) == 1 for n in SLAVES), 20),
          "all stations in error: %s" % monitored())
    check(wait_for(lambda: all(s != 0 for s, _ in monitored().values())),
          "no monitored value good while all are silent: %s" % monitored())
    relay.silence(set())
    for n in SLAVES:
        set_register(n, 0x0301, 2000 + n)
    check(wait_for(all_good, 20), "full recovery: %s" % monitored())
    check(all(station_error(n) == 0 for n in SLAVES), "every station out of error")

    check(lib.MR_DLLExit() == 0, "MR_DLLExit")
    relay.stop()
    loops.run(server.shutdown())
    loops.stop()
    for fd in (driver_master, driver_idle, server_master, server_idle):
        os.close(fd)
    return driverlib.finish()


if __name__ == "__main__":
    sys.exit(main())
