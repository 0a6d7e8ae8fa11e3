// wizard_probe: runs a wizard plug-in's ShowWizardEx on a model's data file
// with a value table made as the wizard host makes it, drives the dialog
// from a script, and prints the result and the table (test infrastructure).
//
//   wizard_probe --plugin PATH --model M --version V --code-version C
//                --language L [--language L2 ...] --script FILE
//                [--null-spec | --null-table | --no-qapp] [--repeat N]
//
// Call r of --repeat uses the r-th --language (the last for the rest).
// Prints "result N" and "title T" (the dialog's caption) per call, then "g,c value" per parameter with
// " (default D)" where the value differs, and "addresses unchanged" or
// "address changed g,c". Script failures go to stderr, exit status 1.
#include "corvane/wizardscript/WizardScript.h"
#include "hxdatafile/hxDataFileReader.h"

#include <QApplication>
#include <QFile>

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

using ShowWizardExFn = int (*)(const S_PARA_SPEC*, const S_MSG_SPEC*, S_PARM_VALUE*, const char*);

struct Options {
    std::string plugin, model, version, codeVersion, language = "English", script;
    bool nullSpec = false, nullTable = false, noQApp = false;
    int repeat = 1;
    // Each --language after the first is the language of the next call; the
    // last one stays for the rest.
    std::vector<std::string> languages;
};

int usage(const char* why)
{
    std::cerr << "wizard_probe: " << why << "\n"
              << "usage: wizard_probe --plugin PATH --model M --version V --code-version C "
                 "--language L [--language L2 ...] --script FILE [--null-spec|--null-table|--no-qapp] [--repeat N]\n";
    return 2;
}

} // namespace

int main(int argc, char* argv[])
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const auto value = [&](std::string& out) {
            if (i + 1 >= argc)
                return false;
            out = argv[++i];
            return true;
        };
        std::string n;
        if (a == "--plugin" ? !value(o.plugin) : a == "--model" ? !value(o.model)
            : a == "--version" ? !value(o.version) : a == "--code-version" ? !value(o.codeVersion)
            : a == "--language" ? !(value(o.language) && (o.languages.push_back(o.language), true))
            : a == "--script" ? !value(o.script) : false)
            return usage(("missing value of " + a).c_str());
        if (a == "--null-spec")
            o.nullSpec = true;
        else if (a == "--null-table")
            o.nullTable = true;
        else if (a == "--no-qapp")
            o.noQApp = true;
        else if (a == "--repeat") {
            if (!value(n) || (o.repeat = std::atoi(n.c_str())) < 1)
                return usage("--repeat needs a count of at least 1");
        } else if (a.rfind("--", 0) == 0 && a != "--plugin" && a != "--model" && a != "--version" &&
                   a != "--code-version" && a != "--language" && a != "--script")
            return usage(("unknown option " + a).c_str());
    }
    if (o.plugin.empty() || o.model.empty() || o.version.empty() || o.codeVersion.empty())
        return usage("--plugin, --model, --version and --code-version are needed");

    // Qt takes options of its own from the command line (-plugin among
    // them): it gets the program name only.
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    std::unique_ptr<QApplication> app;
    if (!o.noQApp)
        app = std::make_unique<QApplication>(qtArgc, qtArgv);

    if (SetDataFile_Ver(o.model.c_str(), o.version.c_str(), o.codeVersion.c_str()) != 0) {
        std::cerr << "wizard_probe: no data file for " << o.model << " " << o.version << "\n";
        return 2;
    }
    const S_PARA_SPEC* spec = GetParaSpec(o.model.c_str(), o.version.c_str(), o.codeVersion.c_str());
    const S_MSG_SPEC* msg = GetMessageSpec(o.model.c_str(), o.version.c_str(), o.codeVersion.c_str());
    S_DEVICE_INFO device{};
    GetDeviceInfo(o.model.c_str(), o.version.c_str(), o.codeVersion.c_str(), &device);
    if (!spec)
        return 2;

    // The table as the host makes it: defaults at the device's addresses.
    std::vector<S_PARM_VALUE> table(static_cast<std::size_t>(spec->nGroup) * 100, S_PARM_VALUE{0, 0});
    for (int g = 0; g < spec->nGroup; ++g)
        for (int i = 0; i < spec->pGroup[g].nParam; ++i) {
            const S_PARA_INFO& p = spec->pGroup[g].pParam[i];
            if (p.nCode >= 0 && p.nCode < 100)
                table[g * 100 + p.nCode] = {(g << 8) + p.nCode + device.nAddrBase, p.nDefault};
        }
    const std::vector<S_PARM_VALUE> before = table;

    void* handle = ::dlopen(o.plugin.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle) {
        std::cerr << "wizard_probe: " << ::dlerror() << "\n";
        return 2;
    }
    auto entry = reinterpret_cast<ShowWizardExFn>(::dlsym(handle, "ShowWizardEx"));
    if (!entry)
        return usage("the plug-in has no ShowWizardEx");

    QString scriptText;
    if (!o.script.empty()) {
        QFile f(QString::fromStdString(o.script));
        if (!f.open(QIODevice::ReadOnly))
            return usage("cannot read the script");
        scriptText = QString::fromUtf8(f.readAll());
    }
    int status = 0;
    for (int r = 0; r < o.repeat; ++r) {
        std::unique_ptr<corvane::wizardscript::WizardScript> script;
        if (app) {
            script = std::make_unique<corvane::wizardscript::WizardScript>(scriptText);
            for (const QString& e : script->Errors())
                std::cerr << "script: " << e.toStdString() << "\n";
            script->Start();
        }
        const std::string& language =
            o.languages.empty() ? o.language : o.languages[std::min<std::size_t>(r, o.languages.size() - 1)];
        const int result = entry(o.nullSpec ? nullptr : spec, msg, o.nullTable ? nullptr : table.data(),
                                 language.c_str());
        std::printf("result %d\n", result);
        if (script && !script->Title().isEmpty())
            std::printf("title %s\n", script->Title().toUtf8().constData());
        if (script) {
            for (const QString& f : script->Failures()) {
                std::fprintf(stderr, "script: %s\n", f.toUtf8().constData());
                status = 1;
            }
            if (!script->Errors().isEmpty())
                status = 1;
        }
    }
    bool addressChanged = false;
    for (int g = 0; g < spec->nGroup; ++g)
        for (int i = 0; i < spec->pGroup[g].nParam; ++i) {
            const S_PARA_INFO& p = spec->pGroup[g].pParam[i];
            if (p.nCode < 0 || p.nCode >= 100)
                continue;
            const S_PARM_VALUE& e = table[g * 100 + p.nCode];
            if (e.nValue != p.nDefault)
                std::printf("%d,%d %d (default %d)\n", g, p.nCode, e.nValue, p.nDefault);
            else
                std::printf("%d,%d %d\n", g, p.nCode, e.nValue);
        }
    for (std::size_t i = 0; i < table.size(); ++i)
        if (table[i].nAddr != before[i].nAddr) {
            std::printf("address changed %zu,%zu\n", i / 100, i % 100);
            addressChanged = true;
        }
    if (!addressChanged)
        std::printf("addresses unchanged\n");
    std::fflush(stdout);
    return status;
}
