// Test doubles of the editors' surroundings: the Qt application, a grid
// owner, an application page, a recording driver, a few parameter records
// held in memory, and the shipped English texts through fake services.
#pragma once

#include "FakeServices.h"

#include "corvane/controls/HxGrid.h"
#include "corvane/controls/NumericEdit.h"
#include "corvane/lang/LangIni.h"
#include "corvane/parmeditor/ParmEditor.h"
#include "corvane/parmeditor/ParmEditorDiagram.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace corvane::parmeditor::testing {

// The one application of the test binary (offscreen platform), made on
// first use and destroyed after the last test, so that Qt's own clean-up
// runs.
inline QApplication *&appInstance()
{
    static QApplication *instance = nullptr;
    return instance;
}

inline QApplication &app()
{
    static int argc = 1;
    static char name[] = "parmeditor_test";
    static char *argv[] = {name, nullptr};
    if (!appInstance())
        appInstance() = new QApplication(argc, argv);
    return *appInstance();
}

class AppEnvironment : public ::testing::Environment
{
public:
    void TearDown() override
    {
        delete appInstance();
        appInstance() = nullptr;
    }
};

inline ::testing::Environment *const kAppEnvironment =
    ::testing::AddGlobalTestEnvironment(new AppEnvironment);

// The shipped English language file, as the program loads it.
inline const lang::CLangIni &englishTexts()
{
    static lang::CLangIni *ini = [] {
        auto *l = new lang::CLangIni;
        const char *source = std::getenv("CORVANE_SOURCE_DIR");
        l->SetFileName(std::string(source ? source : ".") + "/shell/lang/English.ini");
        l->Load();
        return l;
    }();
    return *ini;
}

template <std::size_t N>
void putText(char (&field)[N], const char *text)
{
    std::strncpy(field, text, N - 1);
    field[N - 1] = '\0';
}

// A grid owner of the editor: a six-column grid whose rows the test adds,
// the shown group, the station and the display mode; it records every row
// text the editor hands back. The keypad link goes to `keypad`.
class TestOwner : public IParmEditorOwner
{
    // The application exists before the grid.
    struct AppFirst {
        AppFirst() { app(); }
    } m_appFirst;

public:
    TestOwner()
    {
        grid.SetCols(6);
        grid.SetRows(1);
    }

    // A row of the grid: group name, code, and the default's text.
    int addRow(const QString &group, int code, const QString &defaultText = QString())
    {
        const int row = grid.Rows();
        grid.SetRows(row + 1);
        grid.SetTextMatrix(row, 0, group);
        grid.SetTextMatrix(row, 1, QString::number(code));
        grid.SetTextMatrix(row, 4, defaultText);
        return row;
    }

    controls::CHxGrid *EditorGrid() override { return &grid; }
    int SetCurrentValueText(int row, const QString &text) override
    {
        texts.push_back({row, text});
        grid.SetTextMatrix(row, 3, text);
        return 0;
    }
    int ShownGroup() const override { return shownGroup; }
    parm::StationContext EditorStation() const override { return station; }
    int RpmDisplayMode() const override { return rpmMode; }
    int KeypadGetValue(S_POINT_VAL &request) override
    {
        return keypad ? keypad->GetValue(-1, request) : 1;
    }
    int KeypadSetValue(S_POINT_VAL &request) override
    {
        return keypad ? keypad->SetValue(-1, request, 0) : 1;
    }

    controls::CHxGrid grid;
    parm::StationContext station;
    int shownGroup = -1;
    int rpmMode = 0;
    IParmRequestDriver *keypad = nullptr;
    std::vector<std::pair<int, QString>> texts;
};

// An application page: the clicked object's text, repaints and switch-panel
// refreshes.
class TestPage : public IParmEditorPage
{
public:
    void SetObjectValueText(const QString &text) override { objectText = text; }
    void RepaintObject() override { ++repaints; }
    void RefreshSwitchPanels(int group, int code) override { refreshes.push_back({group, code}); }

    QString objectText;
    int repaints = 0;
    std::vector<std::pair<int, int>> refreshes;
};

// A driver that answers from its own registers and records every call.
// `result` non-zero refuses the call (the record untouched); `answer` false
// takes the call but leaves the record as it came (an item never
// answered); otherwise error, status and raw error are put in the record.
class StubDriver : public IParmRequestDriver
{
public:
    struct Call {
        bool write = false;
        int bus = 0;
        int address = 0;
        int value = 0;
        int timeoutMs = 0;
        std::string channel;
        std::string station;
    };

    int GetValue(int bus, S_POINT_VAL &request) override { return take(false, bus, request, 0); }
    int SetValue(int bus, S_POINT_VAL &request, int timeoutMs) override
    {
        return take(true, bus, request, timeoutMs);
    }

    std::vector<Call> calls;
    std::map<int, int> registers;
    int result = 0;
    bool answer = true;
    int error = 0;
    int status = 0;
    int rawError = 0;

private:
    int take(bool write, int bus, S_POINT_VAL &request, int timeoutMs)
    {
        calls.push_back({write, bus, request.registerAddress, request.value, timeoutMs,
                         request.channelName, request.stationName});
        if (result != 0)
            return result;
        if (!answer)
            return 0;
        request.error = error;
        request.status = status;
        request.rawError = rawError;
        if (error == 0) {
            if (write)
                registers[request.registerAddress] = request.value;
            else
                request.value = registers[request.registerAddress];
        }
        return 0;
    }
};

// Parameter records held in memory: groups numbered by their position.
class MemorySpec
{
public:
    struct Parm {
        int code;
        const char *name;
        const char *name2;
        int def;
        int max;
        int min;
        int display;
        int decimals;
        const char *unit;
        int attr;
    };

    void addGroup(const char *name, std::vector<Parm> parms, int attr = 0)
    {
        std::vector<S_PARA_INFO> infos;
        for (const Parm &p : parms) {
            S_PARA_INFO info{};
            info.nCode = p.code;
            putText(info.szName, p.name);
            putText(info.szName2, p.name2 ? p.name2 : p.name);
            info.nDefault = p.def;
            info.nMax = p.max;
            info.nMin = p.min;
            info.nDisplay = p.display;
            info.nDecimal = p.decimals;
            putText(info.szUnit, p.unit);
            info.nAttr = p.attr;
            infos.push_back(info);
        }
        m_parms.push_back(std::move(infos));
        S_GROUP_INFO group{};
        group.nGroupNo = int(m_groups.size());
        putText(group.szName, name);
        group.nAttr = attr;
        m_groups.push_back(group);
        relink();
    }

    void addMessage(std::vector<const char *> titles)
    {
        std::vector<std::array<char, 30>> rows;
        for (const char *t : titles) {
            std::array<char, 30> row{};
            std::strncpy(row.data(), t, 29);
            rows.push_back(row);
        }
        m_titles.push_back(std::move(rows));
        relink();
    }

    const S_PARA_SPEC *spec() const { return &m_spec; }
    const S_MSG_SPEC *messages() const { return &m_msg; }

private:
    void relink()
    {
        for (std::size_t i = 0; i < m_groups.size(); ++i) {
            m_groups[i].nParam = int(m_parms[i].size());
            m_groups[i].pParam = m_parms[i].data();
        }
        m_spec.nGroup = int(m_groups.size());
        m_spec.pGroup = m_groups.data();
        m_msgTitles.clear();
        for (auto &rows : m_titles) {
            S_MSG_TITLE t{};
            t.nTitles = int(rows.size());
            t.pTitle = reinterpret_cast<char(*)[30]>(rows.data());
            m_msgTitles.push_back(t);
        }
        m_msg.nMsg = int(m_msgTitles.size());
        m_msg.pMsg = m_msgTitles.data();
    }

    std::deque<std::vector<S_PARA_INFO>> m_parms;
    std::vector<S_GROUP_INFO> m_groups;
    std::deque<std::vector<std::array<char, 30>>> m_titles;
    std::vector<S_MSG_TITLE> m_msgTitles;
    S_PARA_SPEC m_spec{};
    S_MSG_SPEC m_msg{};
};

} // namespace corvane::parmeditor::testing
