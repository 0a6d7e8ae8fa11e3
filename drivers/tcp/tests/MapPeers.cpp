// Serves one register map from two peers for the pymodbus comparison script:
// a drive simulator station and a plain libmodbus server, each on its own
// host of 127.0.0.0/8.
//
//     netlane_map_peers SIM_HOST MODBUS_HOST ADDRESS=VALUE...
//
// Addresses and values are decimal program addresses. Every address outside
// the map answers exception 2 on both. Prints "PORTS <simulator> <libmodbus>"
// once both listen, then serves until standard input ends.
#include "corvane/drivesim/Simulator.h"
#include "corvane/testkit/ModbusServer.h"

#include <charconv>
#include <iostream>
#include <map>
#include <string>
#include <string_view>

namespace {

bool number(std::string_view text, int& out)
{
    const auto r = std::from_chars(text.data(), text.data() + text.size(), out);
    return r.ec == std::errc() && r.ptr == text.data() + text.size() && out >= 0 && out <= 0xFFFF;
}

} // namespace

int main(int argc, char** argv)
{
    namespace ds = corvane::drivesim;
    namespace tk = corvane::testkit;
    if (argc < 4) {
        std::cerr << "usage: netlane_map_peers SIM_HOST MODBUS_HOST ADDRESS=VALUE...\n";
        return 2;
    }
    std::map<int, int> map;
    for (int i = 3; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const auto eq = arg.find('=');
        int address = 0;
        int value = 0;
        if (eq == std::string_view::npos || !number(arg.substr(0, eq), address)
            || !number(arg.substr(eq + 1), value)) {
            std::cerr << "netlane_map_peers: not ADDRESS=VALUE: " << arg << "\n";
            return 2;
        }
        map[address] = value;
    }

    ds::StationImage image;
    for (auto [address, value] : map)
        image.set(std::uint16_t(address), value);
    ds::Simulator sim;
    ds::Station& station = sim.addTcp(argv[1], 0, image);

    auto server = tk::ModbusServer::tcp(argv[2]);
    int next = 0; // the first address not yet covered
    for (auto [address, value] : map) {
        server->set(std::uint16_t(address), std::uint16_t(value));
        if (address > next)
            server->addFault(tk::ModbusFault::exception(2).addresses(std::uint16_t(next),
                                                                     std::uint16_t(address - 1)));
        next = address + 1;
    }
    if (next <= 0xFFFF)
        server->addFault(tk::ModbusFault::exception(2).addresses(std::uint16_t(next), 0xFFFF));

    std::cout << "PORTS " << station.port() << " " << server->port() << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    server->stop();
    sim.stop();
    return 0;
}
