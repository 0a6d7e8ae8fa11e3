// Station contexts made from the registry of connected drives.
#include "corvane/parm/ParmServices.h"

#include "corvane/connections/ParmOnlineInfo.h"
#include "corvane/connections/ParmOnlineMap.h"
#include "corvane/connections/ProgramServices.h"
#include "hxdatafile/hxDataFileReader.h"

namespace corvane::parm {

StationContext MakeStationContext(std::shared_ptr<connections::CParmOnlineInfo> record)
{
    StationContext station;
    if (!record)
        return station;
    station.kind = StationKind::Registered;
    station.key = record->GetStationKey();
    station.busType = record->GetChannelType();
    station.channelName = record->GetChannelName();
    station.modelName = record->GetModelName();
    station.dataFileVersion = record->GetDataFileVersion();
    station.codeVersion = record->GetCodeVersion();
    // Only a result of 0 from GetDeviceInfo counts as success. Otherwise hasAddressBase stays
    // false and GetParmAddress gives -1, while the rest of the context is still filled in.
    S_DEVICE_INFO device{};
    if (GetDeviceInfo(station.modelName.c_str(), station.dataFileVersion.c_str(),
                      station.codeVersion.c_str(), &device) == 0) {
        station.hasAddressBase = true;
        station.addressBase = device.nAddrBase;
    }
    station.paraSpec = record->GetParaSpec();
    station.msgSpec = record->GetMessageSpec();
    station.modelCode = record->GetModelNumber();
    station.motor1Poles = record->GetMotor1Poles();
    station.motor2Poles = record->GetMotor2Poles();
    station.values = CParmValueTable(record->GetValueTable(), record->GetValueTableEntries());
    // The move comes last because it empties `record`, which the lines above read through. The
    // context then shares ownership, on which the raw spec and table pointers depend.
    station.record = std::move(record);
    return station;
}

StationContext MakeStationContext(std::string_view key, int busType,
                                  const connections::CParmOnlineMap* registry)
{
    // The empty key and the keypad key never reach the registry, so they need no installed program
    // services.
    if (!key.empty() && key != KeypadKey) {
        if (!registry)
            registry = connections::programServices().Registry();
        if (registry) {
            // For a drive that is found, the busType argument is dropped in favour of the record's
            // channel type.
            if (auto record = registry->Lookup(key))
                return MakeStationContext(std::move(record));
        }
    }
    // Keys without a record end here. Specs and value table stay empty, so lookups through the
    // station's own spec and stores into its table return -1.
    StationContext station;
    station.kind = key.empty()        ? StationKind::None
                   : key == KeypadKey ? StationKind::Keypad
                                      : StationKind::Unknown;
    station.key = std::string(key);
    station.busType = busType;
    station.channelName = GetChannelName(busType);
    return station;
}

} // namespace corvane::parm
