// The explorer's fixtures for tests: a program folder with the data files of
// RK4 (code 11), SEQ (code 6) and TEV (code 15) and the pages of application
// App1 of RK4 1.00; a language file of distinctive texts; a host that
// records every Show call, title, pane and command; a user-group store and
// a keypad link that the tests steer.
#pragma once

#include "FakeServices.h"

#include "corvane/connections/CommConfig.h"
#include "corvane/connections/ParmOnlineMap.h"
#include "corvane/explorer/ExplorerInterfaces.h"
#include "corvane/explorer/ExplorerPane.h"
#include "corvane/lang/LangIni.h"
#include "corvane/parameters/ParmFileStore.h"
#include "corvane/respak/ResourceLoader.h"
#include "corvane/shell/TemplateRegistry.h"
#include "corvane/testkit/TempProgramFolder.h"
#include "corvane/text.h"

#include <QMdiArea>
#include <QStringList>
#include <QTreeWidget>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace explorer_test {

using namespace corvane;
using connections::CCommConfig;

// Distinctive texts: no fixed node text equals a shipped one, and the
// pairs TT 9 / TDT 3 and TT 10 / TDT 4 are equal, as the shipped files have
// them (DistinctEditorTitles.ini makes them differ).
inline constexpr const char *kLanguage =
    "[Tree Title]\n0=Plant\n1=All Drives\n2=Net Bus\n3=Serial Bus\n4=Open Files\n"
    "5=Trips Pane\n6=Events Pane\n7=Results Pane\n8=Hand Keypad\n9=Timer Events\n"
    "10=Step Sequence\n"
    "[Tree Drive Title]\n0=App Pages\n1=Param Groups\n2=My Groups\n3=Timer Events\n"
    "4=Step Sequence\n"
    "[Serial Station]\nTitle02=Addr\n"
    "[Popup Menu]\nAddTcp=+Net\nAddRtu=+Serial\nAdd485=+485\nAdd=+Drive\nDel=-Drive\n"
    "SaveParmFile=File Save\nDelParmFile=File Close\nSaveUserFile=Group Save\n"
    "DelUserFile=Group Close\n";

// The program folder, made once per test binary.
inline testkit::TempProgramFolder &programFolder()
{
    // The lambda runs on the first call, and later calls return the same folder. The object is
    // created with new and is not deleted, so its destructor does not run at exit. What one test
    // writes into the folder stays there for the tests after it.
    static testkit::TempProgramFolder *home = [] {
        auto *h = new testkit::TempProgramFolder;
        h->link("DataFile/RK4");
        h->link("DataFile/SEQ");
        h->link("DataFile/TEV");
        // Main.drw and main.drw differ in letter case alone, so they are two pages only where the
        // file system is case-sensitive.
        for (const char *page : {"Main.drw", "main.drw", "Page2.drw"})
            h->write(std::string("App/RK4/1.00/App1/") + page, "page\n");
        // This file and the one below sit beside the pages but have the wrong extension or the
        // wrong folder, so a page listing that ignores either point shows an extra entry.
        h->write("App/RK4/1.00/App1/notes.txt", "not a page\n");
        h->write("App/RK4/1.00/App1/sub/Inner.drw", "in a subfolder\n");
        h->write("Lang/Test.ini", kLanguage);
        // The same, with drive titles 3 and 4 unlike the editor nodes' texts.
        std::string distinct = kLanguage;
        const std::string_view editors = "3=Timer Events\n4=Step Sequence\n";
        // The inner find gives the offset of the drive section, and the search for the two lines
        // starts there. The lines must match kLanguage exactly: if its wording changes, find
        // returns npos and replace throws std::out_of_range.
        distinct.replace(distinct.find(editors, distinct.find("[Tree Drive Title]")),
                         editors.size(), "3=Clock Table\n4=Step Table\n");
        h->write("Lang/DistinctEditorTitles.ini", distinct);
        return h;
    }();
    return *home;
}

inline std::string langPath(const char *name)
{
    return (programFolder().path() / "Lang" / name).string();
}

// One recorded Show call: "<kind>(<number>,<text>)".
inline QString showText(shell::ViewKind kind, const shell::ShowArgs &args)
{
    // Indexed by the numeric value of the view kind. Kinds start at 1, so slot 0 is an unused
    // blank. The order must follow the enum, and a new kind needs its name added here.
    static const char *names[] = {"", "ConnectionInfo", "ParmOnline", "ParmOffline", "NodeDetail",
                                  "ParmUser", "ParmKeypad", "Application", "TimeEvent", "UserSeq"};
    // The caller's text is put in last, so a "%1" inside it stays as it is. Kind 2 with number 3
    // and text "abc" gives "ParmOnline(3,abc)".
    return QStringLiteral("%1(%2,%3)")
        .arg(QLatin1String(names[static_cast<int>(kind)]))
        .arg(args.number)
        .arg(args.text);
}

class TestUserGroups : public explorer::IUserGroupStore {
public:
    // AddParameters keeps the numbers ascending and without duplicates, provided that a test which
    // fills them directly does the same.
    struct Group {
        explorer::UserGroupEntry entry;
        std::vector<int> numbers;
    };
    std::vector<Group> groups;

    void add(const QString &name, int model, const QString &key)
    {
        // A new group starts without numbers. Names and keys are not checked for duplicates; with
        // two equal pairs, AddParameters reaches just the first.
        groups.push_back({{name, model, key}, {}});
    }
    std::vector<explorer::UserGroupEntry> Groups() const override
    {
        std::vector<explorer::UserGroupEntry> out;
        for (const Group &g : groups)
            out.push_back(g.entry);
        return out;
    }
    int AddParameters(const QString &key, const QString &name,
                      const std::vector<int> &numbers) override
    {
        // Key and name must both match. Adding {5, 3, 5} to {3, 7} puts 5 before 7, then skips 3
        // and the second 5, which leaves {3, 5, 7}.
        for (Group &g : groups) {
            if (g.entry.stationKey == key && g.entry.displayName == name) {
                for (int n : numbers) {
                    if (std::find(g.numbers.begin(), g.numbers.end(), n) == g.numbers.end())
                        g.numbers.insert(std::upper_bound(g.numbers.begin(), g.numbers.end(), n), n);
                }
                return 0;
            }
        }
        // No group matched: nothing is created or changed, and the caller sees a nonzero result.
        return 1;
    }
};

// Tests set openWorks, loadResult and spec beforehand, then read calls for the order in which the
// code under test used the link.
class TestKeypadLink : public explorer::IKeypadLink {
public:
    bool openWorks = true;
    int loadResult = 0;
    const S_PARA_SPEC *spec = nullptr; // groups after a good LoadDriveInfo
    bool open = false;
    bool loaded = false;
    QStringList calls;

    bool IsChannelOpen() const override { return open; }
    void OpenChannel() override
    {
        calls << "open";
        // With openWorks false the attempt is still recorded, but the channel reads as closed
        // afterwards.
        open = openWorks;
    }
    int LoadDriveInfo() override
    {
        calls << "load";
        // Zero means success. A failed load after a good one clears the flag again, so Groups goes
        // back to null. The open state is not consulted here.
        loaded = loadResult == 0;
        return loadResult;
    }
    void CloseChannel() override
    {
        calls << "close";
        // Closing leaves loaded alone, so Groups still returns spec after a close.
        open = false;
    }
    const S_PARA_SPEC *Groups() const override { return loaded ? spec : nullptr; }
};

// The view hooks and the store's callback capture this, and services and views hold pointers to
// members, so a host must stay at one address for its whole life.
class TestHost : public explorer::IExplorerHost {
public:
    TestHost()
    {
        // Makes the program folder before the store, the texts and the resources are set up.
        programFolder();
        services.SetRegistry(&registry);
        // Names that the store reports go into services, the same object that FindModelId asks.
        store = std::make_unique<parameters::CParmFileStore>(
            [this](int code, const std::string &name) { services.SetModelName(code, name); });
        LoadTexts("Test.ini");
        resources.load(QStringLiteral(RESPAK_FILE));
        views.SetMdiArea(&area);
        // Registers hooks for each kind from 1 to ViewKindCount. Each hook holds its own copy of
        // kind, so a recorded line names the view that was asked for.
        for (int k = 1; k <= shell::ViewKindCount; ++k) {
            const auto kind = static_cast<shell::ViewKind>(k);
            views.RegisterHooks(kind, {[] { return new QWidget; },
                                       [this, kind](QWidget &, const shell::ShowArgs &args) {
                                           shows << showText(kind, args);
                                           return 0;
                                       }});
        }
        // 0x011 is the TCP bit 0x001 plus the RTU bit 0x010. The 485 bit 0x100 is off, so a test
        // that needs that bus must set the mode itself.
        config.Modify([](CCommConfig::Data &d) { d.commMode = 0x011; });
    }

    void LoadTexts(const char *file)
    {
        // Replaces the whole object, so a reference obtained earlier from Texts is dangling after
        // this call. Users of the old texts must be gone or must fetch them again.
        texts = std::make_unique<lang::CLangIni>();
        texts->SetFileName(langPath(file));
        texts->Load();
    }

    // Stations straight into the lists, as a loaded configuration has them.
    void addTcp(const char *ip, const char *name, const char *model = "RK4",
                const char *code = "1.00", const char *app = "")
    {
        auto r = std::make_unique<connections::_S_TCP_STN>();
        text::setField(r->stationIp, ip, text::FieldPolicy::Terminated);
        text::setField(r->stationName, name, text::FieldPolicy::Terminated);
        text::setField(r->modelName, model, text::FieldPolicy::Terminated);
        text::setField(r->codeVer, code, text::FieldPolicy::Terminated);
        text::setField(r->dataFileVer, code, text::FieldPolicy::Terminated);
        text::setField(r->applicationName, app, text::FieldPolicy::Terminated);
        config.Modify([&](CCommConfig::Data &d) { d.tcpStations.push_back(std::move(r)); });
    }
    void addSerial(int bus, int number, const char *name, const char *model = "RK4")
    {
        auto r = std::make_unique<connections::_S_SRL_STN>();
        r->busType = bus;
        r->stationNo = number;
        text::setField(r->stationName, name, text::FieldPolicy::Terminated);
        text::setField(r->modelName, model, text::FieldPolicy::Terminated);
        // The code version and the data file version differ here, so a result shows which of them
        // was read; addTcp gives both the same value.
        text::setField(r->codeVer, "1.03", text::FieldPolicy::Terminated);
        text::setField(r->dataFileVer, "1.02", text::FieldPolicy::Terminated);
        // Any bus other than BusRtu lands in the 485 list.
        config.Modify([&](CCommConfig::Data &d) {
            (bus == connections::BusRtu ? d.rtuStations : d.zp485Stations).push_back(std::move(r));
        });
    }
    // A registry record with the drive's data file.
    bool registerDrive(const char *key, const char *model, const char *dataVer,
                       const char *codeVer)
    {
        const std::string k(key);
        // rfind with position 0 tests for a prefix: a key such as "TCP_1" goes to channel
        // "TCP_CH", while "RTU_1" and "485_1" both go to "RTU_CH". An AddStation result of 0
        // becomes true.
        return registry.AddStation(k.rfind("TCP", 0) == 0 ? "TCP_CH" : "RTU_CH", k, model,
                                   dataVer, codeVer) == 0;
    }

    // ---- IExplorerHost ----
    const lang::CLangIni &Texts() const override { return *texts; }
    CCommConfig *Config() override { return &config; }
    connections::CParmOnlineMap *Registry() override { return &registry; }
    parameters::CParmFileStore *FileStore() override { return store.get(); }
    shell::CTemplateRegistry *Views() override { return &views; }
    const respak::ResourceLoader *Resources() const override { return &resources; }
    int FindModelId(std::string_view name) const override { return services.FindModelId(name); }
    bool MakerGroupVisible() const override { return maker; }
    bool CommunicationPaused() const override { return paused; }
    bool KeypadConnected() const override { return keypadConnected; }
    explorer::CurrentStation GetCurrentStation() const override { return current; }
    void SetCurrentStation(const explorer::CurrentStation &s) override { current = s; }
    void SetFrameTitle(const QString &text) override { title = text; }
    QString ProductName() const override { return QStringLiteral("Corvane"); }
    void SetNodeChosen(bool parmFile, bool userGroup) override
    {
        parmFileChosen = parmFile;
        userGroupChosen = userGroup;
    }
    void RaisePane(int id) override { panes << id; }
    // A command counts as enabled exactly while handlers has an entry for its id; no other state
    // is asked.
    bool IsCommandEnabled(int id) const override { return handlers.count(id) != 0; }
    bool DispatchCommand(int id) override
    {
        // Recorded before the lookup, so dispatched also lists ids that have no handler and return
        // false.
        dispatched << id;
        const auto it = handlers.find(id);
        if (it == handlers.end())
            return false;
        // The function runs in place inside the map, so a handler must not erase or replace its
        // own entry. An empty function stored there would throw.
        it->second();
        return true;
    }

    connections::testing::FakeServices services;
    CCommConfig config;
    connections::CParmOnlineMap registry;
    std::unique_ptr<parameters::CParmFileStore> store;
    std::unique_ptr<lang::CLangIni> texts;
    respak::ResourceLoader resources;
    // A widget, so a QApplication must exist before a host is constructed. It is declared before
    // views, which points to it and is therefore destroyed first.
    QMdiArea area;
    shell::CTemplateRegistry views;

    bool maker = false;
    bool paused = false;
    bool keypadConnected = false;
    explorer::CurrentStation current;
    QString title;
    bool parmFileChosen = false;
    bool userGroupChosen = false;
    QStringList shows;
    QList<int> panes;
    QList<int> dispatched;
    std::map<int, std::function<void()>> handlers;
};

// The texts of a node's children.
inline QStringList childTexts(const QTreeWidgetItem *node)
{
    QStringList out;
    // A null node gives an empty list, so the result of nodeAt can be passed in unchecked.
    for (int i = 0; node && i < node->childCount(); ++i)
        out << node->child(i)->text(0);
    return out;
}

// The subtree below a node, one line per node: indent, text, "#" image.
inline void dumpInto(const explorer::CExplorerPane &pane, const QTreeWidgetItem *node, int depth,
                     int maxDepth, QStringList &out)
{
    for (int i = 0; node && i < node->childCount(); ++i) {
        const QTreeWidgetItem *c = node->child(i);
        out << QString(depth, QLatin1Char(' ')) + c->text(0) + "#" +
                   QString::number(pane.NodeImage(c));
        // Depth 0 is the direct children, so maxDepth 1 lists those alone and 2 adds their
        // children, indented by one space.
        if (depth + 1 < maxDepth)
            dumpInto(pane, c, depth + 1, maxDepth, out);
    }
}

inline QStringList dump(const explorer::CExplorerPane &pane, const QTreeWidgetItem *node,
                        int maxDepth = 99)
{
    QStringList out;
    dumpInto(pane, node, 0, maxDepth, out);
    return out;
}

// The node at a path of texts from the top level; null when one is missing.
inline QTreeWidgetItem *nodeAt(QTreeWidget *tree, const QStringList &path)
{
    // A null node stands for the top level. An empty path therefore returns null too.
    QTreeWidgetItem *node = nullptr;
    for (const QString &text : path) {
        QTreeWidgetItem *next = nullptr;
        const int n = node ? node->childCount() : tree->topLevelItemCount();
        // Stops at the first match, so among siblings with equal texts the upper one is taken. The
        // path {"Plant", "Net Bus"} looks for Plant at the top level, then for Net Bus among its
        // children.
        for (int i = 0; i < n && !next; ++i) {
            QTreeWidgetItem *c = node ? node->child(i) : tree->topLevelItem(i);
            if (c->text(0) == text)
                next = c;
        }
        if (!next)
            return nullptr;
        node = next;
    }
    return node;
}

} // namespace explorer_test
