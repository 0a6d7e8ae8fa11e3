// The entry of the resource library: registers the compiled resource with Qt.
#include "resources/RespakEntry.h"

#include <QResource>

namespace {

// Registered at the first call and unregistered at exit, so that Qt frees
// what it allocated for the resource. The data lives in this library, which
// the loader never unloads.
struct Registration {
    Registration() : registered(QResource::registerResource(corvane::respak::kResourceData)) {}
    ~Registration()
    {
        if (registered)
            QResource::unregisterResource(corvane::respak::kResourceData);
    }
    const bool registered;
};

} // namespace

extern "C" __attribute__((visibility("default"))) int RespakInit()
{
    static const Registration registration;
    return registration.registered ? corvane::respak::kContentVersion : 0;
}
