"""A Modbus client for the ModbusServer tests: runs a list of operations
against a TCP server or an RTU line and prints one line per operation:

    <op> ok <elapsed ms> [values...]
    <op> exception <elapsed ms> <code>
    <op> failed <elapsed ms> <text>

Usage:
    modbus_client.py [--timeout S] tcp HOST PORT OP...
    modbus_client.py [--timeout S] rtu DEVICE OP...

Operations (addresses as on the wire, numbers in decimal):
    r:ADDRESS:COUNT:UNIT       read holding registers (function 3)
    w:ADDRESS:VALUE:UNIT       write one register (function 6)
    W:ADDRESS:V1,V2,...:UNIT   write registers (function 16)
    reconnect                  close the connection and open a new one
"""

import sys
import time

from pymodbus.client import ModbusSerialClient, ModbusTcpClient
from pymodbus.framer.rtu_framer import ModbusRtuFramer


def run(client, op):
    if op == "reconnect":
        client.close()
        return ("ok", []) if client.connect() else ("failed", ["cannot connect"])
    kind, address, data, unit = op.split(":")
    address, unit = int(address), int(unit)
    if kind == "r":
        response = client.read_holding_registers(address, int(data), slave=unit)
    elif kind == "w":
        response = client.write_register(address, int(data), slave=unit)
    elif kind == "W":
        values = [int(v) for v in data.split(",")]
        response = client.write_registers(address, values, slave=unit)
    else:
        raise ValueError("unknown operation " + op)
    if response.isError():
        code = getattr(response, "exception_code", None)
        if code is not None:
            return "exception", [code]
        return "failed", [str(response).replace("\n", " ")]
    return "ok", list(getattr(response, "registers", None) or [])


def main(argv):
    timeout = 5.0
    if argv[:1] == ["--timeout"]:
        timeout = float(argv[1])
        argv = argv[2:]
    if argv[0] == "tcp":
        client = ModbusTcpClient(argv[1], port=int(argv[2]), timeout=timeout, retries=0)
        ops = argv[3:]
    else:
        client = ModbusSerialClient(argv[1], framer=ModbusRtuFramer, baudrate=19200,
                                    timeout=timeout, retries=0)
        ops = argv[2:]
    if not client.connect():
        print("cannot connect", file=sys.stderr)
        return 2
    for op in ops:
        start = time.monotonic()
        try:
            result, values = run(client, op)
        except Exception as e:  # every failure is a result the test checks
            result, values = "failed", [type(e).__name__, str(e).replace("\n", " ")]
        elapsed = round((time.monotonic() - start) * 1000)
        print(op, result, elapsed, *values, flush=True)
    client.close()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
