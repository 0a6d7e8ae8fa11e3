"""A pymodbus serial server with one slave (7) serving every register, the
wire address 0xFFFF of the port scan's probe included, behind a byte relay
between two pseudo-terminals. Prints "ready <path>" with the side the program
opens, then relays until standard input closes.
"""

import os
import select
import sys
import threading
import tty

sys.path.insert(0, os.path.join(os.environ.get("CORVANE_SOURCE_DIR", "."),
                                "drivers", "common", "tests"))
import driverlib  # noqa: E402

from pymodbus.datastore import (ModbusSequentialDataBlock, ModbusServerContext,  # noqa: E402
                                ModbusSlaveContext)
from pymodbus.framer.rtu_framer import ModbusRtuFramer  # noqa: E402
from pymodbus.server.async_io import ModbusSerialServer  # noqa: E402

SLAVE = 7


def raw_pty():
    master, slave = os.openpty()
    tty.setraw(slave)
    tty.setraw(master)
    return master, slave, os.ttyname(slave)


def main():
    driver_master, driver_idle, driver_path = raw_pty()
    server_master, server_idle, server_path = raw_pty()
    # pymodbus adds one to the wire address: 0xFFFF is register 0x10000.
    slaves = {SLAVE: ModbusSlaveContext(hr=ModbusSequentialDataBlock(0, [11] * 0x10001))}
    context = ModbusServerContext(slaves=slaves, single=False)
    loops = driverlib.LoopThread()

    async def start():
        server = ModbusSerialServer(context, ModbusRtuFramer, port=server_path, baudrate=19200,
                                    ignore_missing_slaves=True)
        await server.start()
        return server

    loops.run(start())
    running = [True]

    def relay():
        while running[0]:
            readable, _, _ = select.select([driver_master, server_master], [], [], 0.05)
            if driver_master in readable:
                os.write(server_master, os.read(driver_master, 512))
            if server_master in readable:
                os.write(driver_master, os.read(server_master, 512))

    thread = threading.Thread(target=relay, daemon=True)
    thread.start()
    print("ready " + driver_path, flush=True)
    sys.stdin.read()
    running[0] = False
    thread.join()
    loops.stop()
    os._exit(0)


if __name__ == "__main__":
    main()
