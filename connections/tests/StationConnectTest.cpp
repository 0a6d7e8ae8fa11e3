// Connecting, adding and deleting stations and the identity check, on the
// recording fake driver table, with the real registry loading the staged
// sample data files.
#include "StationFixture.h"

#include "corvane/testkit/ScriptedPrompt.h"

#include <gmock/gmock.h>

#include <algorithm>

namespace corvane::connections::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// The bus constant is the index, so the order must stay TCP, RTU, ZP485. Tests also cut the prefix
// off with substr(3), so a prefix of another length would break those comparisons.
const char* const kPrefixes[] = {"MT_", "MR_", "ZP_"};

std::string keyOf(int bus, int number) // number: last IP byte on TCP
{
    return bus == BusTcp ? tcpStationKey("127.0.0." + std::to_string(number))
                         : serialStationKey(bus, number);
}

std::string eventLine(int bus, int number, std::string_view word)
{
    // For example, RTU station 3 with the word "Delete" gives "Modbus-RTU Station(No:3) Delete".
    // The text has no "event:" tag, so callers add it when they compare with Log() and leave it
    // off when they compare with Events().
    const std::string id = bus == BusTcp ? "127.0.0." + std::to_string(number)
                                         : std::to_string(number);
    const char* head = bus == BusTcp   ? "Modbus-TCP Station(IP:"
                       : bus == BusRtu ? "Modbus-RTU Station(No:"
                                       : "ZP485 Station(No:";
    return head + id + ") " + std::string(word);
}

// The tests reach the configuration in two ways. add() goes through AddStation, which talks to the
// drive at once, while listed() only puts a record in the list and leaves connecting to a later
// call. Loops over the buses share one configuration, registry and driver, so they clear the log,
// the flags and the recorded calls before the step they check.
class StationTest : public FakeFixture {
protected:
    // Adds a new station of the bus; the record stays with the caller on
    // failure.
    int add(int bus, int number)
    {
        // The new record replaces whatever the member held, so a record left over from an earlier
        // failed add is freed here. After the call a null member means the list took ownership,
        // and a non-null one means the add failed.
        if (bus == BusTcp) {
            tcp = tcpRecord("127.0.0." + std::to_string(number));
            return config.AddStation(bus, tcp);
        }
        serial = serialRecord(bus, number);
        return config.AddStation(bus, serial);
    }

    // Appends a configured record to the bus's list, as a load would.
    void listed(int bus, int number, bool identity = true)
    {
        // The record goes to the tail, whereas AddStation puts new stations at the head. Tests
        // that check the order of log lines or of connecting depend on this difference.
        config.Modify([&](CCommConfig::Data& d) {
            if (bus == BusTcp) {
                auto r = tcpRecord("127.0.0." + std::to_string(number));
                // Without an identity the model and version fields stay as tcpRecord made them,
                // like a station that has not yet been connected.
                if (identity)
                    configured(*r);
                d.tcpStations.push_back(std::move(r));
            } else {
                auto r = serialRecord(bus, number);
                if (identity)
                    configured(*r);
                (bus == BusRtu ? d.rtuStations : d.zp485Stations).push_back(std::move(r));
            }
        });
    }

    // The code version of the first record of the bus's list.
    std::string firstCodeVersion(int bus) const
    {
        // The text is turned into a string of its own inside the callback, so nothing pointing
        // into the shared data leaves Read. The list must hold at least one record, because
        // front() on an empty one is undefined.
        return config.Read([bus](const CCommConfig::Data& d) {
            if (bus == BusTcp)
                return std::string(text::field(d.tcpStations.front()->codeVer));
            const auto& list = bus == BusRtu ? d.rtuStations : d.zp485Stations;
            return std::string(text::field(list.front()->codeVer));
        });
    }

    int connectList(int bus)
    {
        // A null record asks for the whole list of the bus. Passing a record instead connects just
        // that station, as the step-by-step test does.
        return bus == BusTcp   ? config.ConnectTcpStations(nullptr)
               : bus == BusRtu ? config.ConnectRtuStations(nullptr)
                               : config.Connect485Stations(nullptr);
    }

    std::vector<std::string> prefixed(int bus, std::vector<std::string> names)
    {
        // The end marker gets the prefix as well, so "..." becomes "MT_...", and that is the form
        // the step test looks for.
        for (std::string& n : names)
            n = kPrefixes[bus] + n;
        return names;
    }

    // These hold the record of the latest add() on either kind of bus, so a test can see
    // afterwards who owns it.
    std::unique_ptr<_S_TCP_STN> tcp;
    std::unique_ptr<_S_SRL_STN> serial;
};

TEST_F(StationTest, AddedStationIsListedRegisteredAndLogged)
{
    for (int bus : {BusTcp, BusRtu, BusZp485}) {
        SCOPED_TRACE(bus);
        const std::string key = keyOf(bus, 11);
        // The registers must be filled before the add, because AddStation reads the identity from
        // the drive during the call.
        answeringDrive(key);
        services.ClearLog();
        clearChangeFlags();

        ASSERT_EQ(add(bus, 11), 0);
        // AddStation takes the pointer by reference and empties it on success, so a null member is
        // the sign that ownership moved.
        EXPECT_TRUE(bus == BusTcp ? tcp == nullptr : serial == nullptr) << "the list owns it";
        EXPECT_TRUE(bus == BusTcp ? config.IsTcpStationListed(bus, "127.0.0.11")
                                  : config.IsSerialStationListed(bus, 11));
        EXPECT_TRUE(listChanged(bus));
        ASSERT_NE(registry.Lookup(key), nullptr);
        // The new drive's identity went into the configuration.
        config.Read([&](const CCommConfig::Data& d) {
            // The added record carried no identity, so these texts can only come from the drive:
            // register value 103 is read as decimal digits and gives "1.03", while 0x0102 is read
            // as hexadecimal digits and gives "1.02".
            const auto check = [](const auto& r) {
                EXPECT_EQ(text::field(r.modelName), "RK4");
                EXPECT_EQ(text::field(r.codeVer), "1.03");
                EXPECT_EQ(text::field(r.dataFileVer), "1.02");
            };
            if (bus == BusTcp)
                check(*d.tcpStations.front());
            else
                check(*(bus == BusRtu ? d.rtuStations : d.zp485Stations).front());
        });
        // The permanent points were registered with the library at once.
        for (int address : {0x305, 0x383, 0x384})
            EXPECT_TRUE(driver.isMonitored(key, address)) << address;
        // The explorer is told with the bus index plus 2, the overview with the plain index. For
        // RTU that gives "explorer:3" and "overview:1", and the event line comes last.
        EXPECT_THAT(services.Log(),
                    ElementsAre("explorer:" + std::to_string(bus + 2),
                                "overview:" + std::to_string(bus),
                                "event:" + eventLine(bus, 11, "Add")));
    }
}

TEST_F(StationTest, NewStationsGoToTheHeadOfTheList)
{
    answeringDrive(keyOf(BusTcp, 1));
    answeringDrive(keyOf(BusTcp, 2));
    ASSERT_EQ(add(BusTcp, 1), 0);
    ASSERT_EQ(add(BusTcp, 2), 0);
    config.Read([](const CCommConfig::Data& d) {
        ASSERT_EQ(d.tcpStations.size(), 2u);
        EXPECT_EQ(text::field(d.tcpStations.front()->stationIp), "127.0.0.2");
    });
}

TEST_F(StationTest, FailedAddLeavesTheRecordWithTheCaller)
{
    for (int bus : {BusTcp, BusRtu, BusZp485}) {
        SCOPED_TRACE(bus);
        // The library accepts the station but the drive does not answer, so the add fails after
        // the station was saved. It must then be taken out of the library again, which the isSaved
        // check below confirms.
        driver.setSilent(keyOf(bus, 9), true);
        services.ClearLog();
        EXPECT_NE(add(bus, 9), 0);
        EXPECT_TRUE(bus == BusTcp ? tcp != nullptr : serial != nullptr);
        EXPECT_EQ(listSize(bus), 0u);
        EXPECT_EQ(registry.GetCount(), 0);
        EXPECT_FALSE(driver.isSaved(keyOf(bus, 9)));
        // The overview gets no notice here, unlike after a successful add, since the list did not
        // change.
        EXPECT_THAT(services.Log(), ElementsAre("explorer:" + std::to_string(bus + 2),
                                                "event:" + eventLine(bus, 9, "Add Fail(Comm. Fail)")));
    }
}

TEST_F(StationTest, SerialAddWithoutComPortMakesNoLibraryCall)
{
    for (int bus : {BusRtu, BusZp485}) {
        // The drive would answer, so only the empty port can cause the failure. It has to be
        // noticed before SaveStation, or the list of recorded calls would not be empty.
        setComPort(bus, "");
        answeringDrive(keyOf(bus, 3));
        services.ClearLog();
        EXPECT_EQ(add(bus, 3), 1);
        EXPECT_THAT(driver.names(), IsEmpty());
        EXPECT_THAT(services.Events(), ElementsAre(eventLine(bus, 3, "Add Fail(Comm. Fail)")));
    }
}

TEST_F(StationTest, AddRefusesNullAndMismatchedRecords)
{
    std::unique_ptr<_S_TCP_STN> noTcp;
    std::unique_ptr<_S_SRL_STN> noSerial;
    EXPECT_EQ(config.AddStation(BusTcp, noTcp), 1);
    EXPECT_EQ(config.AddStation(BusRtu, noSerial), 1);
    auto t = tcpRecord("127.0.0.5");
    auto s = serialRecord(BusRtu, 5);
    // The record type picks the overload and the bus number must agree with it; 3 is past the last
    // bus. These refusals differ from a failed connection in that they write nothing to the log,
    // and the caller keeps the record.
    EXPECT_EQ(config.AddStation(BusRtu, t), 1);
    EXPECT_EQ(config.AddStation(BusTcp, s), 1);
    EXPECT_EQ(config.AddStation(3, s), 1);
    EXPECT_NE(t, nullptr);
    EXPECT_NE(s, nullptr);
    EXPECT_THAT(driver.names(), IsEmpty());
    EXPECT_THAT(services.Log(), IsEmpty());
}

// The one-station connect with a failure at each step: the calls made and
// whether the library was left holding the station.
TEST_F(StationTest, ConnectStepsInOrderWithAFailureAtEachStep)
{
    struct Case {
        const char* what;
        std::function<void(FakeDriver&, const std::string& key)> inject;
        std::vector<std::string> calls; // without prefix; "..." ends a prefix match
        bool connected;
    };
    // The call lists show where each check sits. Codes 0 and 16 are turned down straight after the
    // model read, but code 12, which has no name in the fixture, fails only after both versions
    // are read too. Code version 205 means 2.05, for which no file is staged. A refused save needs
    // no DelStation, as the library holds nothing; the later failures all undo the save.
    const Case cases[] = {
        {"save refused",
         [](FakeDriver& d, const std::string&) { d.setResult(BusTcp, "SaveStation", 1); },
         {"SaveStation"}, false},
        {"model read fails",
         [](FakeDriver& d, const std::string& k) { d.failRegister(k, 0x300, DRIVER_STATUS_EXCEPTION_2); },
         {"SaveStation", "GetValue", "DelStation"}, false},
        {"model code 0", [](FakeDriver& d, const std::string& k) { d.setRegister(k, 0x300, 0); },
         {"SaveStation", "GetValue", "DelStation"}, false},
        {"model code 16", [](FakeDriver& d, const std::string& k) { d.setRegister(k, 0x300, 16); },
         {"SaveStation", "GetValue", "DelStation"}, false},
        {"code version read fails",
         [](FakeDriver& d, const std::string& k) { d.failRegister(k, 0xE0B, DRIVER_STATUS_TIMEOUT); },
         {"SaveStation", "GetValue", "GetValue", "DelStation"}, false},
        {"data-file version read fails",
         [](FakeDriver& d, const std::string& k) { d.failRegister(k, 0x303, DRIVER_STATUS_BAD_REPLY); },
         {"SaveStation", "GetValue", "GetValue", "GetValue", "DelStation"}, false},
        {"model not in the map", [](FakeDriver& d, const std::string& k) { d.setRegister(k, 0x300, 12); },
         {"SaveStation", "GetValue", "GetValue", "GetValue", "DelStation"}, false},
        {"no data file for the code version",
         [](FakeDriver& d, const std::string& k) { d.setRegister(k, 0xE0B, 205); },
         {"SaveStation", "GetValue", "GetValue", "GetValue", "DelStation"}, false},
        {"connected", [](FakeDriver&, const std::string&) {},
         {"SaveStation", "GetValue", "GetValue", "GetValue", "..."}, true},
    };
    registry.SetQuiet(true);
    int ip = 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string address = "127.0.0." + std::to_string(++ip);
        const std::string key = tcpStationKey(address);
        answeringDrive(key);
        // A result set with setResult belongs to the bus, not to a station, so the refusal of the
        // first case would last into the others. The reset has to come before inject, which may
        // set the refusal again.
        driver.setResult(BusTcp, "SaveStation", 0);
        c.inject(driver, key);
        driver.clearCalls();
        auto r = tcpRecord(address);
        const int result = config.ConnectTcpStations(r.get());
        EXPECT_EQ(result == 0, c.connected) << result;
        EXPECT_EQ(registry.Lookup(key) != nullptr, c.connected);
        EXPECT_EQ(driver.isSaved(key), c.connected);

        std::vector<std::string> names = driver.names(BusTcp);
        std::vector<std::string> expected = prefixed(BusTcp, c.calls);
        // For the connected case only the first four calls are compared, since loading the data
        // file may be followed by others. The size check keeps resize from padding a short list
        // with empty names, and DelStation is counted before the tail is cut off, so an undo
        // anywhere in the sequence is still noticed.
        if (expected.back() == "MT_...") {
            expected.pop_back();
            ASSERT_GE(names.size(), expected.size());
            EXPECT_EQ(std::count(names.begin(), names.end(), "MT_DelStation"), 0);
            names.resize(expected.size());
        }
        EXPECT_EQ(names, expected);
        // The three identity reads, in their order.
        const auto calls = driver.calls();
        const int identityReads[] = {0x300, 0xE0B, 0x303};
        // Call 0 is SaveStation, so the reads start at index 1. The loop ends at the first call
        // that is not a GetValue, which lets cases that fail early check just the reads they made.
        for (std::size_t i = 1; i < calls.size() && i <= 3 && calls[i].name == "MT_GetValue"; ++i)
            EXPECT_EQ(calls[i].addresses, std::vector<int>{identityReads[i - 1]});
        EXPECT_EQ(calls.at(0).stationRecord.protocol, 0);
        EXPECT_EQ(text::field(calls.at(0).stationRecord.stationName), key);
        EXPECT_EQ(text::field(calls.at(0).stationRecord.address), address);
        EXPECT_EQ(calls.at(0).stationRecord.tcpPort, 502);
    }
}

TEST_F(StationTest, SerialStationRecordCarriesItsSlaveAddress)
{
    for (int bus : {BusRtu, BusZp485}) {
        answeringDrive(keyOf(bus, 42));
        driver.clearCalls();
        ASSERT_EQ(add(bus, 42), 0);
        const DriverCall save = driver.calls().at(0);
        EXPECT_EQ(save.name, std::string(kPrefixes[bus]) + "SaveStation");
        EXPECT_EQ(save.channel, channelName(bus));
        EXPECT_EQ(text::field(save.stationRecord.channelName), channelName(bus));
        EXPECT_EQ(text::field(save.stationRecord.stationName), keyOf(bus, 42));
        // The protocol field holds the bus index, 1 for RTU and 2 for ZP485, and the slave address
        // is the station number itself.
        EXPECT_EQ(save.stationRecord.protocol, bus);
        EXPECT_EQ(save.stationRecord.slaveAddress, 42);
    }
}

// The start-up connect of a whole list, one record per case and bus. Only
// a connected record may change the list; a failed one stays as it was
// loaded, except a ZP485 station its library refuses.
TEST_F(StationTest, WholeListConnectKeepsOrDropsEachKindOfRecord)
{
    // The values are added to 30 to make the station number, so Live is station 30 and NoDataFile
    // is 34. That keeps the kinds on separate keys; only NoDrive sets its own number.
    enum Kind { Live, Dead, SaveRefused, NoPort, NoDataFile, NoDrive };
    struct Case {
        Kind kind;
        int bus;
        bool kept;
        int number = 0; // 0: 30 + kind
    };
    const Case cases[] = {
        {Live, BusTcp, true},          {Live, BusRtu, true},          {Live, BusZp485, true},
        {Dead, BusTcp, true},          {Dead, BusRtu, true},          {Dead, BusZp485, true},
        {SaveRefused, BusTcp, true},   {SaveRefused, BusRtu, true},   {SaveRefused, BusZp485, false},
        {NoPort, BusRtu, true},        {NoPort, BusZp485, true},
        {NoDataFile, BusTcp, true},    {NoDataFile, BusRtu, true},    {NoDataFile, BusZp485, true},
        {NoDrive, BusTcp, true, 259},  {NoDrive, BusRtu, true, 259},  {NoDrive, BusZp485, true, 259},
        {NoDrive, BusRtu, true, -1},   {NoDrive, BusZp485, true, -1},
    };
    registry.SetQuiet(true);
    for (const Case& c : cases) {
        // A number of 0 in the table already means the default, so -1 stands for station 0. The
        // other bad number, 259, is too large for a slave address and for the last part of an IP
        // address.
        const int number = c.number == 0 ? 30 + c.kind : c.number < 0 ? 0 : c.number;
        SCOPED_TRACE(::testing::Message() << "kind " << c.kind << " bus " << c.bus << " no "
                                          << number);
        const std::string key = keyOf(c.bus, number);
        // A drive whose code version 2.05 has no data file, or the sample one.
        answeringDrive(key, kRk4Code, c.kind == NoDataFile ? 205 : kRk4CodeVersion);
        driver.setSilent(key, c.kind == Dead);
        driver.setResult(c.bus, "SaveStation", c.kind == SaveRefused ? 1 : 0);
        // setComPort treats every bus but RTU as ZP485, so on a TCP case this writes the ZP485
        // port. That does no harm to the results, because each serial case sets its own port here
        // before connecting.
        setComPort(c.bus, c.kind == NoPort ? "" : "COM5");
        // The list must hold just this one record: the connect returns the result of the last
        // record, and the code version is read from the first.
        config.ClearStationList(c.bus);
        listed(c.bus, number);
        // The flags are cleared after the list was prepared, so a flag found later was set by the
        // connect.
        clearChangeFlags();
        services.ClearLog();
        driver.clearCalls();

        const int result = connectList(c.bus);
        EXPECT_EQ(result == 0, c.kind == Live) << result;
        EXPECT_EQ(listSize(c.bus), c.kept ? 1u : 0u);
        EXPECT_EQ(listChanged(c.bus), !c.kept);
        EXPECT_EQ(registry.Lookup(key) != nullptr, c.kind == Live);
        EXPECT_EQ(driver.isSaved(key), c.kind == Live);
        if (c.kept) {
            // No notice; the registry's quiet note on the missing file only.
            if (c.kind == NoDataFile) {
                EXPECT_THAT(services.Log(), ElementsAre("event:RK4_2_05.INV : There is no data "
                                                        "file for connected inverter"));
            } else {
                EXPECT_THAT(services.Log(), IsEmpty());
            }
            // In the NoDataFile case the drive reports 2.05, so finding "1.03" shows that a failed
            // connect does not write the drive's version into the record.
            EXPECT_EQ(firstCodeVersion(c.bus), "1.03") << "the record as loaded";
        } else {
            // Only the refused ZP485 station comes here. Dropping it is a change to the list, so
            // the explorer and the overview are told and the change flag is set, but no event line
            // is written.
            EXPECT_THAT(services.Log(), ElementsAre("explorer:" + std::to_string(c.bus + 2),
                                                    "overview:" + std::to_string(c.bus)));
        }
        if (c.kind == NoPort || c.kind == NoDrive) {
            EXPECT_THAT(driver.names(), IsEmpty());
        }
        // The registry and the bus result outlast a case. A station left registered or a refusal
        // left standing would spoil the next case.
        registry.RemoveAll();
        driver.setResult(c.bus, "SaveStation", 0);
    }
}

// Address texts that are not four dotted numbers 0 ... 255 never reach the
// library; the others do.
TEST_F(StationTest, OnlyFourDottedNumbersAndARealPortNameATcpDrive)
{
    struct Case {
        const char* ip;
        bool names;
    };
    // Apart from the range, the number of digits counts: "000" is accepted but "0005" is not.
    // Blanks around the address are not trimmed, and a sign or an empty part makes it invalid.
    const Case cases[] = {
        {"127.0.0.5", true},    {"0.0.0.0", true},      {"255.255.255.255", true},
        {"127.000.0.5", true},  {"127.0.0", false},     {"127.0.0.5.1", false},
        {"127.0.0.256", false}, {"127.0.0.x", false},   {" 127.0.0.5", false},
        {"127.0.0.5 ", false},  {"127.0.-1.5", false},  {"127..0.5", false},
        {"", false},            {"drive-7", false},     {"127.0.0.0005", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ip);
        driver.clearCalls();
        tcp = tcpRecord(c.ip);
        // The result does not matter here; the question is only whether the library was called at
        // all. The delete that ends the loop takes out a station that did get added.
        config.AddStation(BusTcp, tcp);
        EXPECT_EQ(!driver.names().empty(), c.names);
        config.DeleteTcpStation(BusTcp, c.ip);
    }
    // Nor a port that names no listener.
    for (int port : {0, -1, 65536}) {
        SCOPED_TRACE(port);
        driver.clearCalls();
        // The values lie just outside the valid ports 1 to 65535, with an address that was
        // accepted above, so the port alone must stop the add before any library call.
        tcp = tcpRecord("127.0.0.5", port);
        EXPECT_NE(config.AddStation(BusTcp, tcp), 0);
        EXPECT_THAT(driver.names(), IsEmpty());
    }
}

TEST_F(StationTest, WholeListConnectWorksThroughTheListAndReturnsTheLast)
{
    EXPECT_EQ(config.ConnectTcpStations(nullptr), 1) << "empty list";
    answeringDrive(keyOf(BusTcp, 1));
    driver.setSilent(keyOf(BusTcp, 2), true);
    answeringDrive(keyOf(BusTcp, 3));
    // Records are appended, so the connect meets them in the order 1, 2, 3. Station 2 fails in the
    // middle, yet the result is 0, because each result replaces the one before and station 3
    // connects.
    listed(BusTcp, 1);
    listed(BusTcp, 2);
    listed(BusTcp, 3);
    EXPECT_EQ(config.ConnectTcpStations(nullptr), 0);
    EXPECT_TRUE(config.IsTcpStationListed(BusTcp, "127.0.0.2")) << "listed, not connected";
    EXPECT_EQ(registry.Keys(), (std::vector<std::string>{"TCP_127.0.0.1", "TCP_127.0.0.3"}));

    // The last one failing gives its result.
    registry.RemoveAll();
    // Station 3 is last in the list, so making it silent turns the whole result into a failure,
    // although station 1 still answers. No record is dropped for it.
    driver.setSilent(keyOf(BusTcp, 3), true);
    EXPECT_NE(config.ConnectTcpStations(nullptr), 0);
    EXPECT_EQ(listSize(BusTcp), 3u);
}

TEST_F(StationTest, WholeListConnectStopsOnceTheProgramCloses)
{
    answeringDrive(keyOf(BusTcp, 1));
    answeringDrive(keyOf(BusTcp, 2));
    listed(BusTcp, 1);
    listed(BusTcp, 2);
    // Both drives would answer, so the flag alone keeps them from being connected. It is set after
    // the records are listed and before the connect starts.
    services.Flags().closing = true;
    config.ConnectTcpStations(nullptr);
    EXPECT_THAT(registry.Keys(), IsEmpty());
    for (const std::string& name : driver.names())
        EXPECT_NE(name.substr(3), "SaveStation") << "no drive is asked once closing";
    EXPECT_EQ(listSize(BusTcp), 2u) << "the records stay listed";
    services.Flags().closing = false;
}

TEST_F(StationTest, RegisteringTheWholeBusIsOneCallWithEveryStationsPoints)
{
    for (int n : {1, 2})
        answeringDrive(keyOf(BusRtu, n));
    answeringDrive(keyOf(BusTcp, 1));
    listed(BusRtu, 1);
    listed(BusRtu, 2);
    listed(BusTcp, 1);
    // Connecting the list loads the stations into the registry but does not register their points
    // with the library, unlike AddStation. The points follow in a separate AddRtuMonitoring call,
    // and clearing the calls here leaves only that one to count.
    ASSERT_EQ(config.ConnectRtuStations(nullptr), 0);
    ASSERT_EQ(config.ConnectTcpStations(nullptr), 0);
    driver.clearCalls();
    EXPECT_EQ(config.AddRtuMonitoring(nullptr), 0);
    const auto calls = driver.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].name, "MR_AddMonitoring");
    EXPECT_EQ(calls[0].count, 6) << "three permanent points of each RTU station, no TCP one";
    EXPECT_TRUE(driver.isMonitored("RTU_2", 0x384));
    EXPECT_FALSE(driver.isMonitored("TCP_127.0.0.1", 0x305));

    // One station alone, and one the registry does not hold.
    driver.clearCalls();
    auto one = serialRecord(BusRtu, 2);
    // Station 77 is not in the registry, so it has no points to register. The call still returns 0
    // and does not reach the library, which is why just one call is recorded for the two requests.
    auto none = serialRecord(BusRtu, 77);
    EXPECT_EQ(config.AddRtuMonitoring(one.get()), 0);
    EXPECT_EQ(config.AddRtuMonitoring(none.get()), 0);
    ASSERT_EQ(driver.calls().size(), 1u);
    EXPECT_EQ(driver.calls()[0].count, 3);
    EXPECT_EQ(driver.calls()[0].station, "RTU_2");
}

// ZP485 writes a result per entry; a refused point is marked -1 and never
// polled.
TEST_F(StationTest, RefusedPointsAreMarkedAndNeverPolled)
{
    const std::string key = keyOf(BusZp485, 7);
    answeringDrive(key);
    // The refusal must be in place before the add, since AddStation registers the permanent points
    // during the call and the mark is set from that answer.
    driver.refusePoint(0x383);
    ASSERT_EQ(add(BusZp485, 7), 0);
    const auto info = registry.Lookup(key);
    ASSERT_NE(info, nullptr);
    {
        // The lookup lock is held while the station's points are read and again while it is
        // polled, because the registry shares this object with its other users.
        CParmOnlineMap::LookupLock lock(registry);
        ASSERT_TRUE(info->GetPointValue(0x383).has_value());
        EXPECT_EQ(info->GetPointValue(0x383)->error, -1);
        EXPECT_NE(info->GetPointValue(0x305)->error, -1);
    }
    driver.clearCalls();
    {
        CParmOnlineMap::LookupLock lock(registry);
        EXPECT_EQ(info->PollStatus(), 0);
        info->PollMonitorValues();
    }
    bool polled305 = false;
    for (const DriverCall& c : driver.calls()) {
        if (c.name != "ZP_GetMonitorValue")
            continue;
        // The refused address must be missing from the polled lists, and polled305 proves that
        // polling took place at all. Without it, a poll that asked for nothing would pass as well.
        EXPECT_EQ(std::count(c.addresses.begin(), c.addresses.end(), 0x383), 0);
        polled305 = polled305 || std::count(c.addresses.begin(), c.addresses.end(), 0x305) > 0;
    }
    EXPECT_TRUE(polled305);
    int value = 0;
    EXPECT_EQ(registry.GetMonitorValue(key, 0x383, &value), -1);
}

// ---- Deletes ----

TEST_F(StationTest, DeleteRemovesFromRegistryBeforeTheLibrary)
{
    for (int bus : {BusTcp, BusRtu, BusZp485}) {
        SCOPED_TRACE(bus);
        const std::string key = keyOf(bus, 5);
        answeringDrive(key);
        ASSERT_EQ(add(bus, 5), 0);
        bool libraryDeleteSeen = false;
        // The hook runs inside the driver call, so it sees the registry as it is at the moment of
        // the library delete. By then the station must be gone from the registry, or it could
        // still be looked up after the library has dropped it.
        driver.onCall([&](const DriverCall& call) {
            if (call.name.ends_with("DelStation")) {
                // The checks in the hook count for nothing if it is not reached, so this flag is
                // tested afterwards.
                libraryDeleteSeen = true;
                EXPECT_EQ(registry.Lookup(call.station), nullptr) << "registry first";
                EXPECT_EQ(call.channel, channelName(bus));
                EXPECT_EQ(call.station, key);
            }
        });
        services.ClearLog();
        clearChangeFlags();
        const int result = bus == BusTcp ? config.DeleteTcpStation(bus, "127.0.0.5")
                                         : config.DeleteSerialStation(bus, 5);
        // The hook refers to local variables of this pass through the loop, so it must be removed
        // before they go out of scope.
        driver.onCall(nullptr);
        EXPECT_EQ(result, 0);
        EXPECT_TRUE(libraryDeleteSeen);
        EXPECT_FALSE(driver.isSaved(key));
        EXPECT_EQ(listSize(bus), 0u);
        EXPECT_TRUE(listChanged(bus));
        EXPECT_THAT(services.Log(), ElementsAre("overview:" + std::to_string(bus),
                                                "event:" + eventLine(bus, 5, "Delete")));

        // Not found: only the overview is told.
        services.ClearLog();
        EXPECT_EQ(bus == BusTcp ? config.DeleteTcpStation(bus, "127.0.0.5")
                                : config.DeleteSerialStation(bus, 5),
                  1);
        EXPECT_THAT(services.Log(), ElementsAre("overview:" + std::to_string(bus)));
    }
    services.ClearLog();
    // A bus that does not fit the call, or the unknown bus 3, is refused before any notice. A
    // valid bus with an unknown station still tells the overview, as seen above.
    EXPECT_EQ(config.DeleteTcpStation(BusRtu, "127.0.0.5"), 1);
    EXPECT_EQ(config.DeleteSerialStation(BusTcp, 5), 1);
    EXPECT_EQ(config.DeleteSerialStation(3, 5), 1);
    EXPECT_EQ(config.UnregisterSerialStation(BusTcp, 5), 1);
    EXPECT_THAT(services.Log(), IsEmpty());
}

TEST_F(StationTest, DeleteAllWritesOneLinePerStationAndOneNotice)
{
    for (int n : {1, 2, 3}) {
        answeringDrive(keyOf(BusRtu, n));
        ASSERT_EQ(add(BusRtu, n), 0);
    }
    listed(BusRtu, 9, false); // listed, never connected
    services.ClearLog();
    driver.clearCalls();
    EXPECT_EQ(config.DeleteAllStations(BusRtu), 0);
    EXPECT_EQ(registry.GetCount(), 0);
    EXPECT_EQ(listSize(BusRtu), 0u);
    // Adds go to the head, so stations 1, 2 and 3 stand as 3, 2, 1, with the appended 9 behind
    // them. The event lines follow that order, and the overview is told once at the end.
    EXPECT_THAT(services.Log(), ElementsAre("event:" + eventLine(BusRtu, 3, "Delete"),
                                            "event:" + eventLine(BusRtu, 2, "Delete"),
                                            "event:" + eventLine(BusRtu, 1, "Delete"),
                                            "event:" + eventLine(BusRtu, 9, "Delete"),
                                            "overview:1"));
    // There are four deletes for three connected stations: the library is also asked to drop
    // station 9, which was listed but not connected.
    EXPECT_THAT(driver.names(), ElementsAreArray(std::vector<std::string>(4, "MR_DelStation")));
}

TEST_F(StationTest, DeleteAllOfAnEmptyListOrAnotherBus)
{
    EXPECT_EQ(config.DeleteAllStations(BusZp485), 1);
    EXPECT_EQ(config.DeleteAllStations(3), 1);
    EXPECT_THAT(driver.names(), IsEmpty());
}

// ---- The identity check ----

TEST_F(StationTest, IdentityCheckTakesWhatTheDriveReports)
{
    struct Case {
        const char* what;
        const char* model;
        const char* codeVer;
        const char* fileVer;
        int fileRegister;
        const char* fileText; // what the record holds afterwards
        std::vector<std::string> boxes; // fragments, in order
        bool changed;
    };
    // A box is shown for a different model or data-file version that was already filled in. A new
    // record and a changed code version are updated without one, yet still set the change flag.
    // The register 0x0110 gives "1.10", so a record saying "1.16" differs, while 0x011A matches
    // "1.1a" with a small letter.
    const Case cases[] = {
        {"new record", "", "", "", 0x0102, "1.02", {}, true},
        {"all equal", "RK4", "1.03", "1.02", 0x0102, "1.02", {}, false},
        {"other code version", "RK4", "1.01", "1.02", 0x0102, "1.02", {}, true},
        {"other model",
         "RK2", "1.03", "1.02", 0x0102, "1.02",
         {"Different Model with Configuration\nRK2\nChange configuration to\nRK4"}, true},
        {"other model and data-file version",
         "RK2", "1.03", "1.00", 0x0102, "1.02",
         {"Different Model with Configuration\nRK2\nChange configuration to\nRK4",
          "Different Version with Configuration\n1.00\nChange configuration to\n1.02"},
         true},
        // A minor of 16 and more: hexadecimal digits. A record written with
        // decimal digits shows one box and then holds the right text.
        {"decimal-coded earlier", "RK4", "1.03", "1.16", 0x0110, "1.10",
         {"Different Version with Configuration\n1.16\nChange configuration to\n1.10"}, true},
        {"hexadecimal minor", "RK4", "1.03", "1.1a", 0x011A, "1.1a", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string key = keyOf(BusTcp, 40);
        answeringDrive(key);
        driver.setRegister(key, 0x303, c.fileRegister);
        // This is a copy on the stack that is not in the configuration's list. The check works on
        // the record it is handed and still marks the bus's list as changed.
        _S_TCP_STN r = *tcpRecord("127.0.0.40");
        configured(r, c.model, c.codeVer, c.fileVer);
        S_STATION station{};
        setText(station.channelName, "TCP_CH");
        setText(station.stationName, key);
        station.protocol = BusTcp;
        clearChangeFlags();
        {
            testkit::ScriptedPrompt prompts;
            for (const std::string& box : c.boxes)
                prompts.expectMessage(box, PromptAnswer::Ok);
            EXPECT_EQ(config.CheckDriveIdentity(station, &r), 0);
            for (const auto& p : prompts.prompts()) {
                EXPECT_EQ(p.buttons, PromptButtons::Ok);
                EXPECT_TRUE(p.expected) << p.text;
            }
        }
        EXPECT_EQ(text::field(r.modelName), "RK4");
        EXPECT_EQ(text::field(r.codeVer), "1.03");
        EXPECT_EQ(text::field(r.dataFileVer), c.fileText);
        EXPECT_EQ(listChanged(BusTcp), c.changed);
    }
    S_STATION station{};
    // The cast gives the null pointer a record type, which a bare nullptr would not tell the call.
    EXPECT_EQ(config.CheckDriveIdentity(station, static_cast<_S_TCP_STN*>(nullptr)), 1);
}

TEST_F(StationTest, IdentityBoxesAreNotShownWhileClosing)
{
    const std::string key = keyOf(BusTcp, 41);
    answeringDrive(key);
    _S_TCP_STN r = *tcpRecord("127.0.0.41");
    // Both the model and the data-file version differ, which would normally show two boxes. While
    // closing they are left out, but the record is still updated to what the drive reports.
    configured(r, "RK2", "1.03", "1.00");
    S_STATION station{};
    setText(station.stationName, key);
    services.Flags().closing = true;
    testkit::ScriptedPrompt prompts; // any box would fail the test
    EXPECT_EQ(config.CheckDriveIdentity(station, &r), 0);
    EXPECT_THAT(prompts.prompts(), IsEmpty());
    EXPECT_EQ(text::field(r.modelName), "RK4");
}

// ---- Start-up and shut-down of the buses ----

// The configuration, channel and station calls of the start-up, in order.
std::vector<std::string> startupCalls(const FakeDriver& driver)
{
    std::vector<std::string> out;
    for (const std::string& name : driver.names()) {
        for (const char* kept : {"DLLInit", "SaveChannel", "SaveChannelInfo", "SaveStation",
                                 "AddMonitoring", "DelChannel", "DLLExit"}) {
            // The whole rest of the name is compared, so SaveChannelInfo is not also taken for
            // SaveChannel. Identity reads and other calls are left out, which keeps the expected
            // list to the order of the start-up steps.
            if (name.substr(3) == kept)
                out.push_back(name);
        }
    }
    return out;
}

TEST_F(StationTest, StartUpRunsTheBusesInOrder)
{
    for (int bus : {BusTcp, BusRtu, BusZp485}) {
        answeringDrive(keyOf(bus, 1));
        listed(bus, 1);
    }
    EXPECT_EQ(config.InitDrivers(), 0);
    // One bus is taken all the way from library to monitoring before the next begins. TCP
    // describes its channel with SaveChannelInfo, the serial buses with SaveChannel.
    EXPECT_THAT(startupCalls(driver),
                ElementsAre("MT_DLLInit", "MT_SaveChannelInfo", "MT_SaveStation", "MT_AddMonitoring",
                            "MR_DLLInit", "MR_SaveChannel", "MR_SaveStation", "MR_AddMonitoring",
                            "ZP_DLLInit", "ZP_SaveChannel", "ZP_SaveStation", "ZP_AddMonitoring"));
    EXPECT_EQ(registry.GetCount(), 3);
    EXPECT_THAT(services.Traces(), ElementsAre("CCommConfig: MT_DLLInit", "CCommConfig: MR_DLLInit",
                                               "CCommConfig: ZP_DLLInit"));

    driver.clearCalls();
    services.ClearLog();
    EXPECT_EQ(config.ExitDrivers(), 0);
    // The serial buses delete their channel before leaving the library, while TCP has only the
    // exit call. The registered marks then drop to 0, which is why a second ExitDrivers makes no
    // DelChannel call.
    EXPECT_THAT(driver.names(), ElementsAre("MT_DLLExit", "MR_DelChannel", "MR_DLLExit",
                                            "ZP_DelChannel", "ZP_DLLExit"));
    EXPECT_THAT(services.Traces(),
                ElementsAre("CCommConfig: MT_DLLExit", "CCommConfig: MR_DelChannel",
                            "CCommConfig: MR_DLLExit", "CCommConfig: ZP_DelChannel",
                            "CCommConfig: ZP_DLLExit"));
    config.Read([](const CCommConfig::Data& d) {
        EXPECT_EQ(d.rtuRegistered, 0);
        EXPECT_EQ(d.zp485Registered, 0);
    });
    // Nothing registered any more: only the exits.
    driver.clearCalls();
    config.ExitDrivers();
    EXPECT_THAT(driver.names(), ElementsAre("MT_DLLExit", "MR_DLLExit", "ZP_DLLExit"));
}

TEST_F(StationTest, StartUpClearsTheListsOfDisabledBusesAndLeavesFailedLibrariesAlone)
{
    for (int bus : {BusTcp, BusRtu, BusZp485}) {
        answeringDrive(keyOf(bus, 1));
        listed(bus, 1);
    }
    // RTU is left out of the mode, so this bus is disabled, and the ZP485 library is made to fail.
    // The two cases end differently, with TCP as the working bus beside them.
    config.Modify([](CCommConfig::Data& d) { d.commMode = CommModeTcp | CommModeZp485; });
    driver.setResult(BusZp485, "DLLInit", 1);
    clearChangeFlags();
    config.InitDrivers();

    EXPECT_EQ(listSize(BusRtu), 0u);
    EXPECT_TRUE(listChanged(BusRtu));
    // A disabled bus still has its library started and its channel saved, but its list is emptied
    // and marked as changed, so no station call follows.
    EXPECT_THAT(driver.names(BusRtu), ElementsAre("MR_DLLInit", "MR_SaveChannel"));
    EXPECT_EQ(listSize(BusZp485), 1u) << "kept as loaded";
    EXPECT_FALSE(listChanged(BusZp485));
    // After a failed DLLInit nothing more is asked of that library. The stations stay listed and
    // unmarked, because the failure says nothing about the configuration itself.
    EXPECT_THAT(driver.names(BusZp485), ElementsAre("ZP_DLLInit"));
    EXPECT_EQ(registry.Keys(), std::vector<std::string>{keyOf(BusTcp, 1)});
}

} // namespace
} // namespace corvane::connections::testing
