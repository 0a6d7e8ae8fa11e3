"""A pymodbus RTU server for one slave on a serial device, as a second
opinion on the ZP485 library's wire.

    pymodbus_server.py DEVICE SLAVE READY_FILE STOP_FILE [REGISTER=VALUE ...]

Registers are numbered as Modbus numbers them, one above the wire address
(the request's register field), which is the program's address. The server
creates READY_FILE once it listens, prints one line "read REGISTER" or
"write REGISTER VALUE" per register it serves, and ends (status 0) when
STOP_FILE appears, or with status 2 after 120 s.
"""

import asyncio
import os
import sys
import time

from pymodbus.datastore import (ModbusSequentialDataBlock, ModbusServerContext,
                                ModbusSlaveContext)
from pymodbus.framer.rtu_framer import ModbusRtuFramer
from pymodbus.server.async_io import ModbusSerialServer


class LoggedBlock(ModbusSequentialDataBlock):
    """Holding registers that print what the server does with them."""

    def getValues(self, address, count=1):
        for register in range(address, address + count):
            print("read %d" % register, flush=True)
        return super().getValues(address, count)

    def setValues(self, address, values):
        if not isinstance(values, list):
            values = [values]
        for i, value in enumerate(values):
            print("write %d %d" % (address + i, value), flush=True)
        super().setValues(address, values)


async def serve(context, device, ready_file, stop_file):
    """Serves on this thread's event loop until the stop file appears."""
    server = ModbusSerialServer(context, ModbusRtuFramer, port=device, baudrate=19200,
                                ignore_missing_slaves=True)
    await server.start()
    with open(ready_file, "w"):
        pass
    end = time.monotonic() + 120
    while not os.path.exists(stop_file):
        if time.monotonic() > end:
            print("no stop file", flush=True)
            return 2
        await asyncio.sleep(0.05)
    await server.shutdown()
    return 0


def main(argv):
    device, slave, ready_file, stop_file = argv[1], int(argv[2]), argv[3], argv[4]
    # The context adds one to the wire address before it reaches the block
    # (zero_mode off): block index = Modbus register number.
    block = LoggedBlock(0, [0] * 0x10000)
    for assignment in argv[5:]:
        register, value = (int(part, 0) for part in assignment.split("="))
        ModbusSequentialDataBlock.setValues(block, register, [value])
    context = ModbusServerContext(slaves={slave: ModbusSlaveContext(hr=block)}, single=False)
    return asyncio.run(serve(context, device, ready_file, stop_file))


if __name__ == "__main__":
    sys.exit(main(sys.argv))
