// A program object for main-frame tests: the flags, the event list and
// empty language texts, and the resource library loaded from the build.
#pragma once

#include "corvane/shell/EvtObject.h"
#include "corvane/shell/MainFrame.h"

#include <corvane/lang/LangIni.h>
#include <corvane/respak/ResourceLoader.h>

#include <functional>

class FrameTestHost : public corvane::shell::IFrameHost
{
public:
    corvane::connections::ProgramFlags flags;
    corvane::shell::CEventList events;
    corvane::lang::CLangIni texts;
    std::function<int()> onStopMonitoring;
    std::function<int()> onExitDrivers;

    corvane::connections::ProgramFlags &Flags() override { return flags; }
    int StopMonitoringThread() override { return onStopMonitoring ? onStopMonitoring() : 1; }
    int ExitDrivers() override { return onExitDrivers ? onExitDrivers() : 0; }
    corvane::shell::CEventList &Events() override { return events; }
    const corvane::lang::CLangIni &Texts() const override { return texts; }
};

// The resource library of this build tree.
inline const corvane::respak::ResourceLoader &testResources()
{
    static corvane::respak::ResourceLoader *loader = [] {
        auto *l = new corvane::respak::ResourceLoader;
        l->load(QStringLiteral(RESPAK_FILE));
        return l;
    }();
    return *loader;
}
