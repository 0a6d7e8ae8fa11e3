/*
 * Finds a model's wizard library in the program folder, opens it at most once per object and
 * forwards calls to its entry point. Load has to succeed before Show can reach the plug-in; until
 * then Show returns kResultNotInstalled. Once a handle is held, further Load calls ignore the
 * model name.
 */
#include "corvane/wizardhost/WizardPlugin.h"

#include "corvane/appdir.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <utility>

namespace corvane::wizardhost {

Q_LOGGING_CATEGORY(lcWizard, "corvane.wizard", QtWarningMsg)

namespace {

// One observer shared by all plug-in objects, built on first use; the reference lets
// SetOpenObserver replace it.
std::function<void(const std::string&)>& openObserver()
{
    static std::function<void(const std::string&)> observer;
    return observer;
}

bool isRegularFile(const std::string& path)
{
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

CWizardPlugin::~CWizardPlugin()
{
    if (m_handle)
        ::dlclose(m_handle);
}

std::string CWizardPlugin::LibraryPath(std::string_view modelName)
{
    if (!appdir::isSafeName(modelName))
        return {};
    const std::string& folder = appdir::programFolder();
    if (folder.empty())
        return {};
    const std::string name = "Wizard_" + std::string(modelName) + ".so";
    std::string path = appdir::join(folder, name);
    if (isRegularFile(path))
        return path;
    // The exact spelling failed, so case is ignored: for model "SYN", a file "wizard_syn.so"
    // matches, and its on-disk spelling goes into the path.
    const std::string found = appdir::findNoCase(folder, name);
    if (found.empty())
        return {};
    path = appdir::join(folder, found);
    return isRegularFile(path) ? path : std::string();
}

void CWizardPlugin::SetOpenObserver(std::function<void(const std::string&)> observer)
{
    openObserver() = std::move(observer);
}

CWizardPlugin::LoadResult CWizardPlugin::Load(std::string_view modelName)
{
    if (!m_handle) {
        const std::string path = LibraryPath(modelName);
        if (path.empty()) {
            // A string_view need not end in a null, hence the explicit length.
            qCDebug(lcWizard, "no wizard plug-in for the model \"%.*s\"",
                    static_cast<int>(modelName.size()), modelName.data());
            return LoadResult::NotLoadable;
        }
        if (openObserver())
            openObserver()(path);
        ::dlerror();
        // RTLD_NOW makes unresolved functions fail here instead of during Show; RTLD_NODELETE
        // keeps the code mapped after the destructor's dlclose.
        m_handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        if (!m_handle) {
            const char* why = ::dlerror();
            qCWarning(lcWizard, "cannot load %s: %s", path.c_str(), why ? why : "unknown error");
            return LoadResult::NotLoadable;
        }
        ::dlerror();
        // Without the symbol the handle stays, so the next Load returns NoExport at once; a failed
        // dlopen is retried.
        m_entry = reinterpret_cast<ShowWizardExFn>(::dlsym(m_handle, wizard::kShowWizardExName));
        if (!m_entry) {
            const char* why = ::dlerror();
            qCDebug(lcWizard, "%s has no %s: %s", path.c_str(), wizard::kShowWizardExName,
                    why ? why : "null symbol");
        }
    }
    return m_entry ? LoadResult::Loaded : LoadResult::NoExport;
}

int CWizardPlugin::Show(const S_PARA_SPEC* paraSpec, const S_MSG_SPEC* msgSpec,
                        S_PARM_VALUE* values, const std::string& language) const
{
    if (!m_entry)
        return wizard::kResultNotInstalled;
    return m_entry(paraSpec, msgSpec, values, language.c_str());
}

} // namespace corvane::wizardhost
