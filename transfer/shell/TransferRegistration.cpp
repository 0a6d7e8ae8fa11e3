// The transfers' registration with the program.
#include "corvane/transfer/TransferRegistration.h"

#include "corvane/connections/ProgramServices.h"
#include "corvane/parmviews/ParmKeypadView.h"
#include "corvane/shell/HalvexApp.h"
#include "corvane/shell/MainFrame.h"
#include "corvane/shell/ShellHooks.h"
#include "corvane/shell/TemplateRegistry.h"
#include "corvane/transfer/DlgCompareParm.h"
#include "corvane/transfer/DlgConvertRK2ToRK4.h"
#include "corvane/transfer/DlgUpDownload.h"
#include "corvane/transfer/ResultListDlg.h"
#include "corvane/transfer/TransferFrame.h"
#include "hxParmMan.h"

#include <QApplication>
#include <QCursor>
#include <QPixmap>
#include <QPointer>

#include <memory>

namespace corvane::transfer {

namespace {

// An empty language text selects the fallback, which is read as UTF-8.
QString text(std::string_view section, std::string_view key, const char *fallback)
{
    const std::string t = connections::programServices().GetLanguageText(section, key);
    return t.empty() ? QString::fromUtf8(fallback) : QString::fromStdString(t);
}

// The running program's frame and keypad view, as the dialogs see them.
class ProgramTransferFrame final : public ITransferFrame
{
public:
    // The frame is held through a QPointer and may go away first, after which the methods fall
    // back to neutral answers. The program object is a plain reference and must outlive this
    // adapter.
    ProgramTransferFrame(shell::CMainFrame &frame, shell::CHalvexApp &app)
        : m_frame(&frame), m_app(app)
    {
    }

    QWidget *Window() override { return m_frame.data(); }
    std::string CurrentStationKey() const override
    {
        // Without a frame the station key is empty, and the bus type below is 0.
        return m_frame ? m_frame->m_strCurStationKey.toStdString() : std::string();
    }
    int CurrentBusType() const override { return m_frame ? m_frame->m_nCurBusType : 0; }
    bool MakerFlag() const override { return m_app.MakerGroupVisible(); }
    bool KeypadConnected() const override { return m_frame && m_frame->m_nKeypadConnected != 0; }
    // Copies the keypad view's state into the form the dialogs use. Without a view the result is a
    // default KeypadInfo; with one, bound tells whether the view has a parameter spec. The value
    // table is moved, not copied, as the snapshot is local.
    KeypadInfo KeypadSnapshot() const override
    {
        KeypadInfo info;
        parmviews::CParmKeypadView *view = keypadView();
        if (!view)
            return info;
        parmviews::KeypadData d = view->Snapshot();
        info.bound = d.paraSpec != nullptr;
        info.modelCode = d.modelCode;
        info.version = d.version;
        info.parmTotal = d.parameterTotal;
        info.paraSpec = d.paraSpec;
        info.msgSpec = d.msgSpec;
        info.values = std::move(d.values);
        return info;
    }
    int KeypadGetValue(S_POINT_VAL *request) override
    {
        parmviews::CParmKeypadView *view = keypadView();
        // 1 stands in for the view's own result when there is no keypad view; KeypadSetValue does
        // the same.
        return view ? view->GetValue(request) : 1;
    }
    int KeypadSetValue(S_POINT_VAL *request) override
    {
        parmviews::CParmKeypadView *view = keypadView();
        return view ? view->SetValue(request) : 1;
    }
    // Splits the flat index into group and code within the group: with 100 codes per group, say,
    // index 1205 would be group 12, code 5. Only nValue of the entry is passed on, and without a
    // view the call does nothing.
    void KeypadStore(int index, S_PARM_VALUE entry) override
    {
        if (parmviews::CParmKeypadView *view = keypadView())
            view->StoreParmValue(index / parm::CodesPerGroup, index % parm::CodesPerGroup,
                                 entry.nValue);
    }
    // The three progress calls go through the frame's Post functions and are dropped when the
    // frame is gone.
    void ProgressRange(int lower, int upper) override
    {
        if (shell::CMainFrame *f = m_frame.data())
            f->PostProgressRange(lower, upper);
    }
    void ProgressPos(int pos) override
    {
        if (shell::CMainFrame *f = m_frame.data())
            f->PostProgressPos(pos);
    }
    void ProgressShow(bool visible) override
    {
        if (shell::CMainFrame *f = m_frame.data())
            f->PostProgressShow(visible);
    }
    std::string ModelName(int code) const override { return m_app.GetModelName(code); }

private:
    // Looked up afresh on each call, so no pointer to a closed view is kept. Null when there is no
    // such view or it is of another type, which callers must test.
    parmviews::CParmKeypadView *keypadView() const
    {
        return qobject_cast<parmviews::CParmKeypadView *>(
            m_app.Templates().View(shell::ViewKind::ParmKeypad));
    }

    // Becomes null by itself when the frame is destroyed.
    QPointer<shell::CMainFrame> m_frame;
    shell::CHalvexApp &m_app;
};

// Owns the adapter; installTransferFrame is handed only a raw pointer to it, so it has to be
// uninstalled before this is reset.
std::unique_ptr<ProgramTransferFrame> g_programFrame;
// The program object whose station lists the compare dialog offers.
shell::CHalvexApp *g_app = nullptr;

} // namespace

// Result 0 gives three lines, the two paths and the success text; any other result gives five,
// with two hints on what to check. The paths and texts go in through one arg call, so a "%1"
// inside a file name is not taken for a placeholder.
QString ConvertOutcomeText(int result, const QString &source, const QString &target)
{
    if (result == 0)
        return QStringLiteral("RK2 Path : %1\nRK4 Path : %2\n%3")
            .arg(source, target, text("Message", "Main02", "Convert Success"));
    return QStringLiteral("RK2 Path : %1\nRK4 Path : %2\n%3\n%4\n%5")
        .arg(source, target, text("Message", "Main03", "Convert Fail"),
             text("Message", "Main04", "Check RK2 File"),
             text("Message", "Main05", "Check RK4 DataFile Ver 1.00 Code Ver 1.00"));
}

void OnUpload(shell::CMainFrame &frame)
{
    CDlgUpDownload dlg(&frame, CDlgUpDownload::Upload);
    dlg.exec();
}

void OnDownload(shell::CMainFrame &frame)
{
    CDlgUpDownload dlg(&frame, CDlgUpDownload::Download);
    dlg.exec();
}

// Until RegisterTransferCommands has set g_app the dialog gets a null configuration and offers no
// stations.
void OnCompare(shell::CMainFrame &frame)
{
    CDlgCompareParm dlg(&frame, g_app ? &g_app->CommConfig() : nullptr);
    dlg.exec();
}

// Asks for the two paths, converts, opens the new file on success, and reports the outcome either
// way. The dialog writes straight into the frame's two path members.
void OnConvertParmFile(shell::CMainFrame &frame)
{
    // Emptied first so that paths from an earlier conversion cannot pass the test after exec().
    frame.m_strOldModelPath.clear();
    frame.m_strConvertedPath.clear();
    CDlgConvertRK2ToRK4 dlg(frame.m_strOldModelPath, frame.m_strConvertedPath, &frame);
    if (dlg.exec() != QDialog::Accepted || frame.m_strOldModelPath.isEmpty()
        || frame.m_strConvertedPath.isEmpty())
        return;
    const QString source = frame.m_strOldModelPath;
    const QString target = frame.m_strConvertedPath;
    QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    // The conversion blocks until it is done, hence the wait cursor. The temporary byte arrays
    // live to the end of this statement, which keeps both pointers valid during the call. The
    // cursor is restored before the message box appears.
    const int rc = ConvertParmFile(source.toUtf8().constData(), target.toUtf8().constData());
    QApplication::restoreOverrideCursor();
    if (rc == 0)
        frame.OpenParmFile(target);
    connections::askUser(ConvertOutcomeText(rc, source, target).toStdString(), PromptButtons::Ok,
                         rc == 0 ? PromptIcon::Information : PromptIcon::Warning);
}

// Installs the adapter through which the dialogs and the result list reach the frame, then binds
// the menu, button and run ids to their handlers. The adapter and g_app are single globals, so a
// later call replaces those of an earlier one.
void RegisterTransferCommands(shell::CMainFrame &frame, shell::CHalvexApp &app)
{
    g_app = &app;
    g_programFrame = std::make_unique<ProgramTransferFrame>(frame, app);
    installTransferFrame(g_programFrame.get());
    // Uninstalls first and deletes second, so the installed pointer never refers to a deleted
    // adapter.
    QObject::connect(&frame, &QObject::destroyed, [] {
        installTransferFrame(nullptr);
        g_programFrame.reset();
    });

    shell::CMainFrame *f = &frame;
    // Upload and download carry this rule because they work on the current station. Comparing and
    // converting get no rule here.
    auto stationCurrent = [f] { return f->IsStationCurrent(); };
    for (int id : {IdUpload, IdUploadButton, IdRunUpload}) {
        frame.SetCommandHandler(id, [f](int) { OnUpload(*f); });
        frame.SetCommandRule(id, stationCurrent);
    }
    for (int id : {IdDownload, IdDownloadButton, IdRunDownload}) {
        frame.SetCommandHandler(id, [f](int) { OnDownload(*f); });
        frame.SetCommandRule(id, stationCurrent);
    }
    for (int id : {IdCompare, IdCompareButton, IdRunCompare})
        frame.SetCommandHandler(id, [f](int) { OnCompare(*f); });
    for (int id : {IdConvertParmFile, IdRunConvertParmFile})
        frame.SetCommandHandler(id, [f](int) { OnConvertParmFile(*f); });
}

// Only fills in the shell's hooks; the list and the commands come into being when the shell calls
// them. The lambdas keep a pointer to the program object, which must therefore outlive the hooks.
void registerTransfer(shell::CHalvexApp &app)
{
    shell::CHalvexApp *a = &app;
    shell::shellHooks().resultList.create = [a](QWidget *slot) -> QWidget * {
        // An empty image gives a null pixmap, and the list then shows its rows without a picture.
        QPixmap picture = QPixmap::fromImage(a->Resources().bitmap(382));
        return new CResultListDlg(slot, picture);
    };
    shell::shellHooks().resultList.applyLanguage = [](QWidget &content) {
        // The pane's content arrives as a plain widget; anything but a result list is left alone.
        if (auto *list = qobject_cast<CResultListDlg *>(&content))
            list->ApplyLanguage();
    };
    // Added to the list, so frame commands registered by others stay, whereas the two result list
    // hooks above are overwritten.
    shell::shellHooks().frameCommands.push_back(
        [a](shell::CMainFrame &frame) { RegisterTransferCommands(frame, *a); });
}

} // namespace corvane::transfer
