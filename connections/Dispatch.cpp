/*
 * Names the channels and stations of the three buses and passes driver calls on to the table
 * installed for a bus. Each call in dispatch first asks usable for the table and returns 1 without
 * reaching a driver when it gets none; otherwise the driver's own result comes back.
 */
#include "corvane/connections/Dispatch.h"

#include "corvane/connections/DriverTable.h"

namespace corvane::connections {
namespace {

// The position is the bus number: 0 for TCP, 1 for RTU and 2 for 485.
constexpr std::string_view kChannels[] = {"TCP_CH", "RTU_CH", "485_CH"};

// The table of the bus when the call can go out: a known bus, records to
// pass and the export present.
template <class Record, class Fn>
const DriverTable* usable(int bus, int count, Record* records, Fn DriverTable::*member)
{
    if (count < 1 || !records)
        return nullptr;
    // The table is fetched once and handed back, so the entry checked here is the entry called,
    // even if another table is installed meanwhile.
    const DriverTable* table = driverTable(bus);
    return table && table->*member ? table : nullptr;
}

} // namespace

std::string_view channelName(int bus)
{
    return bus >= 0 && bus < 3 ? kChannels[bus] : std::string_view();
}

// An unknown name gives -1, for which driverTable has no table, so later dispatch calls with it
// return 1.
int busOfChannel(std::string_view channel)
{
    for (int bus = 0; bus < 3; ++bus) {
        if (channel == kChannels[bus])
            return bus;
    }
    return -1;
}

std::string tcpStationKey(std::string_view ip)
{
    std::string key = "TCP_";
    key += ip;
    return key;
}

// Bus 1 with number 5 gives "RTU_5". Other buses give an empty string.
std::string serialStationKey(int bus, int number)
{
    const char* prefix = bus == 1 ? "RTU_" : bus == 2 ? "485_" : nullptr;
    if (!prefix)
        return {};
    return prefix + std::to_string(number);
}

namespace dispatch {

int GetValue(int bus, int count, S_POINT_VAL* records)
{
    const DriverTable* t = usable(bus, count, records, &DriverTable::GetValue);
    return t ? t->GetValue(count, records) : 1;
}

int SetValue(int bus, int count, S_POINT_VAL* records, int timeoutMs)
{
    // Zero and negative time-outs take the plain SetValue.
    if (timeoutMs > 0) {
        const DriverTable* t = usable(bus, count, records, &DriverTable::SetValueEX);
        return t ? t->SetValueEX(count, records, timeoutMs) : 1;
    }
    const DriverTable* t = usable(bus, count, records, &DriverTable::SetValue);
    return t ? t->SetValue(count, records) : 1;
}

int AddMonitoring(int bus, int count, S_POINT* points)
{
    const DriverTable* t = usable(bus, count, points, &DriverTable::AddMonitoring);
    return t ? t->AddMonitoring(count, points) : 1;
}

int DelMonitoring(int bus, int count, S_POINT* points)
{
    const DriverTable* t = usable(bus, count, points, &DriverTable::DelMonitoring);
    return t ? t->DelMonitoring(count, points) : 1;
}

int GetMonitorValue(int bus, int count, S_POINT_VAL* records)
{
    const DriverTable* t = usable(bus, count, records, &DriverTable::GetMonitorValue);
    return t ? t->GetMonitorValue(count, records) : 1;
}

int GetStaStatus(int bus, int count, S_POINT* points)
{
    const DriverTable* t = usable(bus, count, points, &DriverTable::GetStaStatus);
    return t ? t->GetStaStatus(count, points) : 1;
}

} // namespace dispatch
} // namespace corvane::connections
