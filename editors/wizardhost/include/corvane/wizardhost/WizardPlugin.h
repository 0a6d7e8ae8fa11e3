// The setup-wizard plug-in of a drive model: "Wizard_<model>.so" in the
// program folder, loaded once by absolute path and asked for ShowWizardEx.
//
// The model name must be a safe file-name part ([A-Za-z0-9_-]+); the file
// is the exact name, else the one that matches it without case. Nothing
// else is searched: no working folder, no LD_LIBRARY_PATH. The module is
// opened with RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE and closed by the
// destructor; NODELETE keeps its code mapped (Qt keeps pointers into it),
// so a later load of the same plug-in finds its language table as the last
// call left it. GUI thread only.
#pragma once

#include "corvane/wizard/WizardApi.h"

#include <QLoggingCategory>

#include <functional>
#include <string>
#include <string_view>

namespace corvane::wizardhost {

// The host's trace lines ("corvane.wizard"), off by default.
Q_DECLARE_LOGGING_CATEGORY(lcWizard)

class CWizardPlugin {
public:
    enum class LoadResult { Loaded, NotLoadable, NoExport };

    CWizardPlugin() = default;
    ~CWizardPlugin();
    CWizardPlugin(const CWizardPlugin&) = delete;
    CWizardPlugin& operator=(const CWizardPlugin&) = delete;

    // Loads the model's plug-in unless one is loaded already (then only the
    // export decides). NotLoadable: an unsafe name, no such file, or a file
    // that does not open as a module (a trace line says why).
    LoadResult Load(std::string_view modelName);
    bool IsLoaded() const { return m_handle != nullptr; }
    bool HasEntry() const { return m_entry != nullptr; }

    // ShowWizardEx of the loaded plug-in; 1 without one.
    int Show(const S_PARA_SPEC* paraSpec, const S_MSG_SPEC* msgSpec, S_PARM_VALUE* values,
             const std::string& language) const;

    // The absolute path the model's plug-in would be loaded from; empty for
    // an unsafe name or when the program folder holds no such file.
    static std::string LibraryPath(std::string_view modelName);

    // Tests: told each path just before it is opened (empty: nobody).
    static void SetOpenObserver(std::function<void(const std::string& path)> observer);

private:
    void* m_handle = nullptr;
    ShowWizardExFn m_entry = nullptr;
};

} // namespace corvane::wizardhost
