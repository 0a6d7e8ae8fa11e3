"""Netlane against pymodbus as a second opinion: a pymodbus TCP server, the
drive simulator and a plain libmodbus server (both run by the
netlane_map_peers helper given as the first argument) serve one register
map, each on its own 127.0.0.N. Netlane, called through ctypes, must get the
same results from all three:

    1. reads of the map, 0xFFFF read as 65535, an address outside the map
       answering exception 2 (status 11, value 0);
    2. writes that land as their low 16 bits, and one outside the map;
    3. monitored values and the station status.

Exit status 0 when every check passed.
"""

import asyncio
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.environ.get("CORVANE_SOURCE_DIR", "."),
                                "drivers", "common", "tests"))
import driverlib  # noqa: E402
from driverlib import S_CHANNEL, S_POINT, S_POINT_VAL, S_STATION, check, wait_for  # noqa: E402

LIBRARY = driverlib.library_path("libNetlane.so")
driverlib.run_with_sanitizer_runtime(LIBRARY)

from pymodbus.datastore import (ModbusServerContext, ModbusSlaveContext,  # noqa: E402
                                ModbusSparseDataBlock)
from pymodbus.server.async_io import ModbusTcpServer  # noqa: E402

# Program address -> value. TCP carries the program address itself.
MAP = {0x0300: 0x4B34, 0x0301: 0x0A0D, 0x0302: 0x1113, 0x0305: 0x0300,
       0x1000: 0xFFFF, 0x1A7F: 0x1A7F, 0xFFFF: 0x8000}
HOLE = 0x0400
HOSTS = {"drivesim": "127.0.0.44", "libmodbus": "127.0.0.45", "pymodbus": "127.0.0.46"}


def start_pymodbus(host):
    """A pymodbus server of MAP on host, any free port, on a loop thread of
    its own: the loop thread, the server, its slave context and its port.
    Addresses outside MAP answer exception 2."""
    # pymodbus looks register A up at A + 1 of its blocks.
    block = ModbusSparseDataBlock({address + 1: value for address, value in MAP.items()})
    slave = ModbusSlaveContext(hr=block)
    context = ModbusServerContext(slaves=slave, single=True)
    loops = driverlib.LoopThread()

    async def make():
        return ModbusTcpServer(context, address=(host, 0), loop=asyncio.get_running_loop())

    server = loops.run(make())
    loops.spawn(server.serve_forever())

    async def serving():
        await server.serving
        return server.server.sockets[0].getsockname()[1]

    return loops, server, slave, loops.run(serving())


def main():
    helper = subprocess.Popen([sys.argv[1], HOSTS["drivesim"], HOSTS["libmodbus"]]
                              + ["%d=%d" % item for item in MAP.items()],
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    words = helper.stdout.readline().split()
    if len(words) != 3 or words[0] != "PORTS":
        print("FAILED: the helper did not start:", words, flush=True)
        return 1
    loops, server, slave, pymodbus_port = start_pymodbus(HOSTS["pymodbus"])
    ports = {"drivesim": int(words[1]), "libmodbus": int(words[2]), "pymodbus": pymodbus_port}
    peers = list(HOSTS)

    lib = driverlib.load(LIBRARY, "MT_")
    check(lib.MT_DLLInit() == 0, "MT_DLLInit")
    channel = S_CHANNEL(channelName=b"TCP_CH", protocol=0, responseTimeoutMs=300, retryCount=3)
    check(lib.MT_SaveChannelInfo(b"TCP_CH", channel) == 0, "MT_SaveChannelInfo")

    def name(peer):
        return b"TCP_" + peer.encode()

    for peer in peers:
        station = S_STATION(channelName=b"TCP_CH", stationName=name(peer), protocol=0,
                            address=HOSTS[peer].encode(), tcpPort=ports[peer], slaveAddress=1)
        check(lib.MT_SaveStation(b"", station) == 0, "MT_SaveStation " + peer)

    def items(address, value=-1):
        array = (S_POINT_VAL * len(peers))()
        for i, peer in enumerate(peers):
            array[i] = S_POINT_VAL(stationName=name(peer), registerAddress=address, dataType=1,
                                   value=value)
        return array

    def results(array):
        return {peer: (array[i].status, array[i].error, array[i].value)
                for i, peer in enumerate(peers)}

    def same(what, got, expected):
        """Every peer gave `expected`."""
        for peer in peers:
            check(got[peer] == expected, "%s from %s: %s, not %s" % (what, peer, got[peer], expected))

    # 1. Reads, in one call to every peer at once.
    for address in sorted(MAP) + [HOLE]:
        array = items(address)
        check(lib.MT_GetValue(len(peers), array) == 0, "MT_GetValue 0x%x" % address)
        expected = (0, 0, MAP[address]) if address in MAP else (11, 1, 0)
        same("read of 0x%x" % address, results(array), expected)

    # 2. Writes carry the low 16 bits; the read back agrees everywhere.
    for value, stored in ((-1, 0xFFFF), (70000, 0x1170), (1234, 1234)):
        array = items(0x0302, value)
        check(lib.MT_SetValue(len(peers), array) == 0, "MT_SetValue %d" % value)
        same("write of %d" % value, results(array), (0, 0, value))
        array = items(0x0302)
        lib.MT_GetValue(len(peers), array)
        same("read back of %d" % value, results(array), (0, 0, stored))
    check(slave.getValues(3, 0x0302, 1)[0] == 1234, "pymodbus holds the last write")
    array = items(HOLE, 5)
    lib.MT_SetValue(len(peers), array)
    same("write outside the map", results(array), (11, 1, 5))

    # 3. Monitoring: the copy-outs and the station status agree.
    points = (S_POINT * (2 * len(peers)))()
    for i, peer in enumerate(peers):
        points[2 * i] = S_POINT(stationName=name(peer), registerAddress=0x0301, dataType=1)
        points[2 * i + 1] = S_POINT(stationName=name(peer), registerAddress=HOLE, dataType=1)
    check(lib.MT_AddMonitoring(len(points), points) == 0, "MT_AddMonitoring")

    def monitored(address):
        array = items(address)
        lib.MT_GetMonitorValue(len(peers), array)
        return results(array)

    check(wait_for(lambda: all(r == (0, 0, 0x0A0D) for r in monitored(0x0301).values())),
          "monitored 0x301: %s" % monitored(0x0301))
    check(wait_for(lambda: all(r[0] == 11 for r in monitored(HOLE).values())),
          "monitored hole: %s" % monitored(HOLE))
    same("monitored hole", monitored(HOLE), (11, 1, 0))
    status = (S_POINT * len(peers))()
    for i, peer in enumerate(peers):
        status[i] = S_POINT(stationName=name(peer))
    lib.MT_GetStaStatus(len(peers), status)
    for i, peer in enumerate(peers):
        check((status[i].result, status[i].registerAddress, status[i].dataType) == (0, 0, 0),
              "station status of %s" % peer)

    check(lib.MT_DLLExit() == 0, "MT_DLLExit")
    loops.run(server.shutdown())
    loops.stop()
    helper.stdin.close()
    helper.wait(10)
    check(helper.returncode == 0, "helper exit status %s" % helper.returncode)
    return driverlib.finish()


if __name__ == "__main__":
    sys.exit(main())
