// The MR_ exports: each one call of the driver core, on the one Library of
// this shared library with the RTU transport.
#include "Serlane.h"

#include "corvane/drivers/DriverCore.h"
#include "corvane/rtu/RtuExports.h"
#include "corvane/rtu/RtuTransport.h"

namespace {

using corvane::drivers::Library;

// Made on first use and never destroyed: no static destructor may tear the
// tree down under a running worker.
Library& lib()
{
    static Library* const library = [] {
        corvane::drivers::BusTraits traits;
        traits.prefix = "MR";
        traits.layout = corvane::drivers::Layout::PortChannels;
        traits.workerCount = 4;
        traits.protocol = DRIVER_PROTOCOL_MODBUS_RTU;
        traits.waitTimeoutMs = 60000;
        return new Library(traits, corvane::rtu::rtuTransportFactory("MR"));
    }();
    return *library;
}

} // namespace

CORVANE_RTU_EXPORTS(MR, lib())
