// The dispatchers, the channel registration and the drive search on the
// recording fake driver table.
#include "StationFixture.h"

#include <gmock/gmock.h>

#include <cstring>
#include <functional>

namespace corvane::connections::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Adds nothing to the fixture but the suite's name. The tests preset results on driver, act
// through dispatch or config, then compare the calls that driver recorded.
class DispatchTest : public FakeFixture {};

// Runs every operation on the three buses. The preset 7 must come back unchanged, which shows that
// the dispatcher hands on the driver's result, and the one recorded name shows that no other
// export was touched.
TEST_F(DispatchTest, EachBusReachesItsOwnExport)
{
    struct Op {
        const char* exportName;
        std::function<int(int bus)> call;
    };
    S_POINT_VAL value{};
    S_POINT point{};
    // SetValue is listed twice because its time-out selects the export: 0 leads to SetValue, 10000
    // to SetValueEX.
    const Op ops[] = {
        {"GetValue", [&](int bus) { return dispatch::GetValue(bus, 1, &value); }},
        {"SetValue", [&](int bus) { return dispatch::SetValue(bus, 1, &value, 0); }},
        {"SetValueEX", [&](int bus) { return dispatch::SetValue(bus, 1, &value, 10000); }},
        {"AddMonitoring", [&](int bus) { return dispatch::AddMonitoring(bus, 1, &point); }},
        {"DelMonitoring", [&](int bus) { return dispatch::DelMonitoring(bus, 1, &point); }},
        {"GetMonitorValue", [&](int bus) { return dispatch::GetMonitorValue(bus, 1, &value); }},
        {"GetStaStatus", [&](int bus) { return dispatch::GetStaStatus(bus, 1, &point); }},
    };
    // Indexed by bus number, so the order matters: bus 1 with GetValue must be recorded as
    // MR_GetValue.
    const char* prefixes[] = {"MT_", "MR_", "ZP_"};
    for (int bus = 0; bus < 3; ++bus) {
        for (const Op& op : ops) {
            driver.clearCalls();
            driver.setResult(bus, op.exportName, 7);
            EXPECT_EQ(op.call(bus), 7) << bus << " " << op.exportName;
            EXPECT_THAT(driver.names(), ElementsAre(std::string(prefixes[bus]) + op.exportName));
        }
    }
}

// A time-out of zero or below takes the plain form, and a positive one takes the EX form and is
// passed on. The calls with 0 and -5 are therefore both recorded as MT_SetValue, the one with
// 10000 as MT_SetValueEX.
TEST_F(DispatchTest, SetValueTimeOutPicksThePlainOrTheExForm)
{
    answeringDrive("TCP_127.0.0.11");
    S_POINT_VAL v{};
    setText(v.stationName, "TCP_127.0.0.11");
    v.registerAddress = 0x382;
    v.dataType = 1;
    v.value = 3;
    EXPECT_EQ(dispatch::SetValue(BusTcp, 1, &v, 0), 0);
    EXPECT_EQ(dispatch::SetValue(BusTcp, 1, &v, -5), 0);
    EXPECT_EQ(dispatch::SetValue(BusTcp, 1, &v, 10000), 0);
    const auto calls = driver.calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].name, "MT_SetValue");
    EXPECT_EQ(calls[1].name, "MT_SetValue");
    EXPECT_EQ(calls[2].name, "MT_SetValueEX");
    EXPECT_EQ(calls[2].timeoutMs, 10000);
    EXPECT_EQ(calls[2].values, std::vector<int>{3});
}

TEST_F(DispatchTest, AnotherBusOrNoRecordsIsRefusedWithTheRecordsUntouched)
{
    S_POINT_VAL value;
    S_POINT point;
    // A non-zero fill makes a stray write visible, even one that just clears the record; the
    // copies below are what memcmp checks against at the end.
    std::memset(&value, 0xA5, sizeof value);
    std::memset(&point, 0x5A, sizeof point);
    const S_POINT_VAL valueBefore = value;
    const S_POINT pointBefore = point;
    // The valid buses are 0 to 2, so 3 and -1 are the nearest numbers on either side.
    for (int bus : {3, -1}) {
        EXPECT_EQ(dispatch::GetValue(bus, 1, &value), 1);
        EXPECT_EQ(dispatch::SetValue(bus, 1, &value, 0), 1);
        EXPECT_EQ(dispatch::SetValue(bus, 1, &value, 100), 1);
        EXPECT_EQ(dispatch::AddMonitoring(bus, 1, &point), 1);
        EXPECT_EQ(dispatch::DelMonitoring(bus, 1, &point), 1);
        EXPECT_EQ(dispatch::GetMonitorValue(bus, 1, &value), 1);
        EXPECT_EQ(dispatch::GetStaStatus(bus, 1, &point), 1);
    }
    // A valid bus does not help when the count is 0 or the record pointer is null; the answer is
    // still 1, and the driver must not be reached.
    EXPECT_EQ(dispatch::GetValue(BusTcp, 0, &value), 1);
    EXPECT_EQ(dispatch::GetValue(BusTcp, 1, nullptr), 1);
    EXPECT_EQ(dispatch::GetStaStatus(BusRtu, 0, &point), 1);
    EXPECT_EQ(std::memcmp(&value, &valueBefore, sizeof value), 0);
    EXPECT_EQ(std::memcmp(&point, &pointBefore, sizeof point), 0);
    EXPECT_THAT(driver.names(), IsEmpty());
}

TEST_F(DispatchTest, SearchDriveProbesTheScanChannelOfItsBus)
{
    answeringDrive("RTU_7");
    driver.setRegister("RTU_7", 0, 0x1234);
    answeringDrive("485_7");

    S_SEARCH probes[2];
    // Starts the probes from a recognisable fill, so that the value expected after the search
    // cannot be a leftover zero.
    std::memset(probes, 0x33, sizeof probes);
    EXPECT_EQ(CCommConfig::SearchDrive(BusRtu, 7, 1, probes), 0);
    EXPECT_EQ(probes[0].value, 0x1234);
    // No drive was set up at address 8. The request still goes out to the driver, unlike the three
    // refused searches below, and so counts among the recorded calls.
    EXPECT_EQ(CCommConfig::SearchDrive(BusRtu, 8, 1, probes), 1);
    EXPECT_EQ(CCommConfig::SearchDrive(BusZp485, 7, 1, probes), 0);
    EXPECT_EQ(probes[0].value, kRk4Code);
    EXPECT_EQ(CCommConfig::SearchDrive(BusTcp, 7, 1, probes), 1);
    EXPECT_EQ(CCommConfig::SearchDrive(3, 7, 1, probes), 1);
    EXPECT_EQ(CCommConfig::SearchDrive(BusRtu, 7, 0, probes), 1);

    const auto calls = driver.calls();
    // Six searches leave three calls: TCP, the unknown bus 3 and the probe count 0 are turned away
    // with 1 before the driver is asked.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].name, "MR_SearchINV");
    EXPECT_EQ(calls[0].slave, 7);
    EXPECT_EQ(calls[0].channel, "RTU_CH");
    EXPECT_EQ(calls[0].addresses, std::vector<int>{0});
    EXPECT_EQ(calls[1].slave, 8);
    EXPECT_EQ(calls[2].name, "ZP_SearchINV");
    EXPECT_EQ(calls[2].channel, "485_CH");
    EXPECT_EQ(calls[2].addresses, std::vector<int>{0x300});
}

// A search succeeds when the error flag comes back clear and the first probe has no error. Each
// condition is broken on its own here, with a passing search in between.
TEST_F(DispatchTest, SearchDriveFailsOnAnAnyErrorFlagOrAFirstProbeError)
{
    answeringDrive("RTU_4");
    driver.setRegister("RTU_4", 0, 1);
    S_SEARCH probe{};
    // The library ran the search but left anyError set.
    driver.setResult(BusRtu, "SearchINV", 1);
    EXPECT_EQ(CCommConfig::SearchDrive(BusRtu, 4, 1, &probe), 1);
    driver.setResult(BusRtu, "SearchINV", 0);
    // Same drive and same probe with the flag clear: this shows that the failure above came from
    // the flag and not from the drive.
    EXPECT_EQ(CCommConfig::SearchDrive(BusRtu, 4, 1, &probe), 0);
    // A drive that answers the search without register 0: the flag comes
    // back clear, the first probe in error.
    answeringDrive("RTU_5");
    EXPECT_EQ(CCommConfig::SearchDrive(BusRtu, 5, 1, &probe), 1);
    EXPECT_EQ(probe.error, 1);
}

// ---- Channels ----

TEST_F(DispatchTest, TcpChannelCarriesTheTcpSettings)
{
    // The test changes no setting first, so the numbers expected below are those config holds
    // after the fixture's setup; altering them there means altering them here.
    config.RegisterTcpChannel();
    const auto calls = driver.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].name, "MT_SaveChannelInfo");
    EXPECT_EQ(calls[0].channel, "TCP_CH");
    const S_CHANNEL& c = calls[0].channelRecord;
    EXPECT_EQ(text::field(c.channelName), "TCP_CH");
    EXPECT_EQ(c.protocol, 0);
    EXPECT_EQ(c.pollPeriodMs, 50);
    EXPECT_EQ(c.responseTimeoutMs, 200);
    EXPECT_EQ(c.retryCount, 2);
    EXPECT_EQ(text::field(c.serverAddress), "127.0.0.1");
}

// The registered byte records what was requested, whatever the driver returns. A set COM port
// saves the channel and sets the byte; an empty one deletes a registered channel and clears it.
TEST_F(DispatchTest, SerialChannelsFollowTheComPortAndNotTheLibrarysAnswer)
{
    struct Bus {
        int bus;
        const char* save;
        const char* del;
        const char* channel;
    };
    for (const Bus b : {Bus{BusRtu, "MR_SaveChannel", "MR_DelChannel", "RTU_CH"},
                        Bus{BusZp485, "ZP_SaveChannel", "ZP_DelChannel", "485_CH"}}) {
        SCOPED_TRACE(b.channel);
        const auto registered = [&] {
            return config.Read([&](const CCommConfig::Data& d) {
                return b.bus == BusRtu ? d.rtuRegistered : d.zp485Registered;
            });
        };
        const auto registerChannel = [&] {
            b.bus == BusRtu ? config.RegisterRtuChannel() : config.Register485Channel();
        };
        // Gives these fields values of their own so that the channel record can be checked field
        // by field. Note that flowControl arrives there under another name, rtsControl.
        config.Modify([&](CCommConfig::Data& d) {
            S_SERIAL_SETTINGS& s = b.bus == BusRtu ? d.rtuSettings : d.zp485Settings;
            s.parity = 2;
            s.stopBits = 2;
            s.flowControl = 1;
            s.rtsDelayBeforeMs = 3;
            s.rtsDelayAfterMs = 4;
        });
        driver.clearCalls();
        // The driver is told to answer 1 for the save, yet the byte must still become 1.
        driver.setResult(b.bus, "SaveChannel", 1);
        registerChannel();
        EXPECT_EQ(registered(), 1) << "the byte follows the request";
        // Saved again over the existing channel, without a delete.
        registerChannel();
        auto calls = driver.calls();
        // Two requests, two calls: a delete before the second save would make it three.
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(calls[1].name, b.save);
        const S_CHANNEL& c = calls[1].channelRecord;
        EXPECT_EQ(calls[1].channel, b.channel);
        EXPECT_EQ(text::field(c.channelName), b.channel);
        EXPECT_EQ(c.protocol, b.bus);
        EXPECT_EQ(text::field(c.comPort), b.bus == BusRtu ? "COM5" : "COM6");
        EXPECT_EQ(c.baudRate, 19200);
        EXPECT_EQ(c.parity, 2);
        EXPECT_EQ(c.dataBits, 8);
        EXPECT_EQ(c.stopBits, 2);
        EXPECT_EQ(c.rtsControl, 1);
        EXPECT_EQ(c.rtsDelayBeforeMs, 3);
        EXPECT_EQ(c.rtsDelayAfterMs, 4);
        EXPECT_EQ(c.responseTimeoutMs, 200);
        EXPECT_EQ(c.retryCount, 2);

        // The port turned off: the registered channel goes, once.
        setComPort(b.bus, "");
        driver.clearCalls();
        driver.setResult(b.bus, "DelChannel", 1);
        // The first request deletes the channel and clears the byte although the driver answers 1.
        // The second then finds nothing registered and makes no call, hence the single name
        // expected below.
        registerChannel();
        registerChannel();
        EXPECT_THAT(driver.names(), ElementsAre(b.del));
        EXPECT_EQ(registered(), 0);
    }
}

// On this bus a registered channel is deleted before the scan channel is saved, and the save's
// result is returned.
TEST_F(DispatchTest, ScanChannelOfTheRtuBusIsDeletedAndSavedAgain)
{
    S_SERIAL_SETTINGS scan{};
    setText(scan.comPort, "COM9");
    scan.baudRate = 9600;

    driver.setResult(BusRtu, "SaveChannel", 5);
    // Nothing is registered yet, so no delete comes first. The 5 is handed back to the caller.
    EXPECT_EQ(config.SetScanChannel(BusRtu, scan), 5);
    EXPECT_THAT(driver.names(), ElementsAre("MR_SaveChannel"));
    EXPECT_EQ(driver.calls()[0].channelRecord.protocol, 1);
    EXPECT_EQ(text::field(driver.calls()[0].channelRecord.comPort), "COM9");

    driver.clearCalls();
    driver.setResult(BusRtu, "SaveChannel", 0);
    EXPECT_EQ(config.SetScanChannel(BusRtu, scan), 0);
    // The delete shows that the earlier save left the channel marked as registered despite its
    // result of 5. The order counts too: delete, then save.
    EXPECT_THAT(driver.names(), ElementsAre("MR_DelChannel", "MR_SaveChannel"));
    EXPECT_EQ(config.Read([](const CCommConfig::Data& d) { return d.rtuRegistered; }), 1);
}

TEST_F(DispatchTest, ScanChannelOfTheZp485Bus)
{
    const auto registered = [&] {
        return config.Read([](const CCommConfig::Data& d) { return d.zp485Registered; });
    };
    S_SERIAL_SETTINGS empty{};
    S_SERIAL_SETTINGS port{};
    setText(port.comPort, "COM7");

    // Nothing registered and no port: nothing to do.
    EXPECT_EQ(config.SetScanChannel(BusZp485, empty), 1);
    EXPECT_THAT(driver.names(), IsEmpty());

    // A port: saved without a delete first, also over a registered channel.
    EXPECT_EQ(config.SetScanChannel(BusZp485, port), 0);
    // The second save goes over the registered channel without a delete, where the RTU bus would
    // delete first.
    EXPECT_EQ(config.SetScanChannel(BusZp485, port), 0);
    EXPECT_THAT(driver.names(), ElementsAre("ZP_SaveChannel", "ZP_SaveChannel"));
    EXPECT_EQ(driver.calls()[0].channelRecord.protocol, 2);
    EXPECT_EQ(registered(), 1);

    // No port again: the delete's result.
    driver.clearCalls();
    driver.setResult(BusZp485, "DelChannel", 3);
    // With no port but a registered channel, the call turns into a delete and returns its result,
    // here 3. The byte is cleared even though that result is not 0.
    EXPECT_EQ(config.SetScanChannel(BusZp485, empty), 3);
    EXPECT_THAT(driver.names(), ElementsAre("ZP_DelChannel"));
    EXPECT_EQ(registered(), 0);

    driver.clearCalls();
    // Neither TCP nor an unknown bus has a scan channel to set: both get 1 and no driver call,
    // although the settings name a port.
    EXPECT_EQ(config.SetScanChannel(BusTcp, port), 1);
    EXPECT_EQ(config.SetScanChannel(3, port), 1);
    EXPECT_THAT(driver.names(), IsEmpty());
}

} // namespace
} // namespace corvane::connections::testing
