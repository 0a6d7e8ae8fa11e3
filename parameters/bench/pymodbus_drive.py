"""A drive served by pymodbus in place of drivesim, for a second opinion on
the program's Modbus TCP requests.

    python3 pymodbus_drive.py HOST REGISTERS

REGISTERS holds one "ADDRESS VALUE" pair a line (decimal): the holding
registers by program address, which on Modbus TCP is the address on the
wire. Every other address answers exception 2. The server listens on a free
port of HOST, answers any unit id, and prints "port N" once it accepts
connections. Commands on standard input: "get ADDRESS" prints
"ADDRESS = VALUE" (or "ADDRESS = none"); "writes" prints every register
write received so far, in order, one "write ADDRESS VALUE" a line, then
"end"; the end of input ends the server.
"""
import asyncio
import logging
import sys
import threading

from pymodbus.datastore import ModbusServerContext, ModbusSlaveContext, ModbusSparseDataBlock
from pymodbus.server.async_io import ModbusTcpServer


class RecordingBlock(ModbusSparseDataBlock):
    """The registers, keeping every write a client makes, in order."""

    def __init__(self, values):
        super().__init__(values)
        self.writes = []
        self.lock = threading.Lock()

    def setValues(self, address, values, use_as_default=False):
        if hasattr(self, "writes") and not isinstance(values, dict):
            with self.lock:
                for i, v in enumerate(values if isinstance(values, list) else [values]):
                    self.writes.append((address + i, v))
        super().setValues(address, values, use_as_default)


def read_registers(path):
    values = {}
    with open(path) as f:
        for line in f:
            words = line.split()
            if len(words) == 2:
                values[int(words[0])] = int(words[1])
    return values


async def serve(host, block):
    # zero_mode: a request for address A is answered from entry A of the
    # block; without it pymodbus answers from entry A + 1.
    slave = ModbusSlaveContext(hr=block, zero_mode=True)
    context = ModbusServerContext(slaves=slave, single=True)
    server = ModbusTcpServer(context, address=(host, 0), allow_reuse_address=True)
    task = asyncio.create_task(server.serve_forever())
    await server.serving
    print("port", server.server.sockets[0].getsockname()[1], flush=True)

    loop = asyncio.get_running_loop()
    ended = loop.create_future()

    def commands():
        for line in sys.stdin:
            words = line.split()
            if len(words) == 2 and words[0] == "get":
                address = int(words[1])
                value = block.values.get(address)
                print(address, "=", "none" if value is None else value, flush=True)
            elif words == ["writes"]:
                with block.lock:
                    writes = list(block.writes)
                for address, value in writes:
                    print("write", address, value)
                print("end", flush=True)
        loop.call_soon_threadsafe(ended.set_result, None)

    threading.Thread(target=commands, daemon=True).start()
    await ended
    await server.server_close()
    task.cancel()


def main():
    # pymodbus logs every closed connection as an error.
    logging.getLogger("pymodbus").setLevel(logging.CRITICAL)
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    asyncio.run(serve(sys.argv[1], RecordingBlock(read_registers(sys.argv[2]))))


main()
