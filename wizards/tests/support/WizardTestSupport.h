// Test support of the wizard dialogs: the Qt application, a program folder
// with the staged data files, a model's records and a value table preset
// with its defaults, a recorded box sink, and the user's ways into a grid
// cell. Pages are written as screenshots when CORVANE_SCREENSHOT_DIR is set.
#pragma once

#include "corvane/controls/HxGrid.h"
#include "corvane/controls/NumericEdit.h"
#include "corvane/testkit/TempProgramFolder.h"
#include "corvane/wizard/WizardFrame.h"
#include "hxdatafile/hxDataFileReader.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace corvane::wizard::testing {

inline QApplication*& appInstance()
{
    static QApplication* instance = nullptr;
    return instance;
}

struct AppEnvironment : ::testing::Environment {
    void TearDown() override
    {
        delete appInstance();
        appInstance() = nullptr;
    }
};
inline ::testing::Environment* const kAppEnvironment = ::testing::AddGlobalTestEnvironment(new AppEnvironment);

// The staged data files of the models, cached once per test binary.
struct Models {
    Models()
    {
        static int argc = 1;
        static char name[] = "wizard_test";
        static char* argv[] = {name, nullptr};
        if (!appInstance())
            appInstance() = new QApplication(argc, argv);
        home.link("DataFile");
        home.link("Lang");
    }
    const S_PARA_SPEC* spec(const char* model)
    {
        return SetDataFile_Ver(model, "1.00", "1.00") == 0 ? GetParaSpec(model, "1.00", "1.00") : nullptr;
    }
    const S_MSG_SPEC* msg(const char* model) { return GetMessageSpec(model, "1.00", "1.00"); }
    testkit::TempProgramFolder home;
};

inline Models& models()
{
    static Models* m = new Models;
    return *m;
}

// A value table of the model's defaults at addresses of base 0x1000.
inline std::vector<S_PARM_VALUE> defaultTable(const S_PARA_SPEC* spec)
{
    std::vector<S_PARM_VALUE> values(static_cast<std::size_t>(spec->nGroup) * 100, S_PARM_VALUE{0, 0});
    for (int g = 0; g < spec->nGroup; ++g)
        for (int i = 0; i < spec->pGroup[g].nParam; ++i) {
            const S_PARA_INFO& p = spec->pGroup[g].pParam[i];
            if (p.nCode >= 0 && p.nCode < 100)
                values[g * 100 + p.nCode] = {0x1000 + g * 256 + p.nCode, p.nDefault};
        }
    return values;
}

// Picks an entry of a drop-down list as the user's click does.
inline void choose(QWidget* combo, int index)
{
    auto* c = qobject_cast<QComboBox*>(combo);
    ASSERT_NE(c, nullptr);
    c->setCurrentIndex(index);
    emit c->activated(index);
}

template <class Dialog, const char* Model>
class WizardFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        spec = models().spec(Model);
        ASSERT_NE(spec, nullptr);
        values = defaultTable(spec);
        SetBoxSink([this](QWidget*, const QString& text) { boxes << text; });
        WizardCall call{spec, models().msg(Model), values.data(), "English"};
        dlg = std::make_unique<Dialog>(call);
        dlg->show();
    }
    void TearDown() override
    {
        dlg.reset();
        SetBoxSink({});
    }

    int value(int g, int c) const { return values[g * 100 + c].nValue; }
    void setValue(int g, int c, int v) { values[g * 100 + c].nValue = v; }

    // Starts the edit of a Value cell the way a double click does.
    void beginEdit(int gridId, int row)
    {
        controls::CHxGrid* grid = dlg->Grid(gridId);
        ASSERT_NE(grid, nullptr) << gridId;
        const QRect cell = grid->visualRect(grid->model()->index(row - 1, 4));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    }

    // Types into the in-cell editor and commits.
    void typeCell(int gridId, int row, const QString& text)
    {
        beginEdit(gridId, row);
        controls::CNumericEdit* edit = dlg->CellEditor();
        ASSERT_TRUE(edit->isVisible()) << "grid " << gridId << " row " << row;
        edit->selectAll();
        QTest::keyClicks(edit, text);
        dlg->CommitEdit();
    }

    void shot(const QString& name)
    {
        const QByteArray dir = qgetenv("CORVANE_SCREENSHOT_DIR");
        if (dir.isEmpty())
            return;
        QDir().mkpath(QString::fromLocal8Bit(dir) + "/wizards");
        dlg->grab().save(QString::fromLocal8Bit(dir) + "/wizards/" + name + ".png");
    }

    // Every page: the visible controls inside the client area, none over
    // another but the group box's contents, no grid with a scroll bar, the
    // step title shown whole.
    void checkLayout(int pages)
    {
        for (int step = 0; step < pages; ++step) {
            dlg->GoToStep(step);
            if (auto* title = dlg->template findChild<QLineEdit*>("id1060")) {
                EXPECT_LE(title->fontMetrics().horizontalAdvance(title->text()), title->contentsRect().width() - 4)
                    << "step " << step + 1 << " title " << title->text().toStdString();
            } else {
                ADD_FAILURE() << "no step title";
            }
            std::vector<QWidget*> shown;
            for (QWidget* w : dlg->template findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
                if (w->isVisible() && w->objectName().startsWith("id") && w->objectName() != "id1042")
                    shown.push_back(w);
            for (QWidget* w : shown) {
                EXPECT_TRUE(QRect(0, 0, 755, 743).contains(w->geometry()))
                    << "step " << step + 1 << " " << w->objectName().toStdString();
                for (QWidget* o : shown) {
                    if (o < w && o->geometry().intersects(w->geometry())) {
                        ADD_FAILURE() << "step " << step + 1 << ": " << w->objectName().toStdString()
                                      << " overlaps " << o->objectName().toStdString();
                    }
                }
            }
            for (controls::CHxGrid* g : dlg->template findChildren<controls::CHxGrid*>()) {
                if (g->isVisible()) {
                    EXPECT_FALSE(g->verticalScrollBar()->isVisible())
                        << "step " << step + 1 << " " << g->objectName().toStdString();
                }
            }
        }
    }

    const S_PARA_SPEC* spec = nullptr;
    std::vector<S_PARM_VALUE> values;
    std::unique_ptr<Dialog> dlg;
    QStringList boxes;
};

} // namespace corvane::wizard::testing
