/*
 * Runs the report window around one shared sheet: m_builder fills m_sheet, m_view shows it, and
 * the export and print commands hand that same sheet to a writer or to ReportPrinter. ShowReport
 * copies the current selection into the builder and then refreshes, so a later refresh or Show
 * Diff toggle rebuilds from the copied values without asking for the selection again. Toolbar
 * actions and run-time menu items both enter through OnReportMenu. Changes to a sheet on display
 * are bracketed by BeginChange and FinishSheet. Company, department, user and Show Diff live in
 * the builder while the window exists and are loaded from and saved to the settings file.
 */
#include "DlgReportView.h"

#include "DlgReportHeader.h"
#include "ReportPrinter.h"
#include "ReportSheetView.h"

#include "corvane/connections/ProgramServices.h"
#include "corvane/lang/LangIni.h"
#include "corvane/menus/ControlMenu.h"
#include "corvane/prompt.h"
#include "corvane/report/HtmlWriter.h"
#include "corvane/report/ReportExport.h"
#include "corvane/report/ReportSettings.h"
#include "corvane/report/XlsWriter.h"
#include "corvane/respak/ResourceLoader.h"

#include <QAction>
#include <QApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QSettings>
#include <QToolBar>
#include <QVBoxLayout>

#include <system_error>

namespace corvane::report {

Q_LOGGING_CATEGORY(lcReport, "corvane.report", QtWarningMsg)

namespace {

// The wait cursor for a scope, also when the scope is left by an exception.
struct WaitCursor {
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    // Qt keeps override cursors on a stack, so each set needs exactly one restore. A copy would
    // restore a second time and take away a cursor set by someone else.
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;
};

std::string utf8(const QString &text)
{
    // Both conversions use UTF-8, so a text keeps its non-ASCII letters on the way from Qt to the
    // builder and back through qs().
    return text.toStdString();
}

QString qs(const std::string &text)
{
    return QString::fromStdString(text);
}

// A process-wide counter of prints: the jobs are "<product> Report0",
// "<product> Report1", and so on.
int g_printCount = 0;

} // namespace

CDlgReportView::CDlgReportView(ReportWindowEnvironment env, QWidget *parent)
    : QDialog(parent)
    , m_env(std::move(env))
{
    setObjectName(QStringLiteral("dialog364"));
    setWindowTitle(QStringLiteral("Report"));
    setModal(false);
    setSizeGripEnabled(true);
    setWindowFlags(windowFlags() | Qt::WindowMinMaxButtonsHint);
    resize(724, 628);

    // A text source supplied by the caller wins. The lambda holds the bare pointer, not the
    // window, so the language texts must outlive every copy of it, including the builder's.
    if (!m_env.sources.text && m_env.texts) {
        const lang::CLangIni *texts = m_env.texts;
        m_env.sources.text = [texts](std::string_view section, std::string_view key) {
            return texts->GetString(section, key);
        };
    }
    m_builder.sources() = m_env.sources;

    // The layout must exist before BuildBars, which reaches it through layout() to attach the menu
    // bar and add the toolbar. The view is added afterwards, so it lies below the toolbar, and its
    // stretch of 1 gives it the remaining height.
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    BuildBars();
    m_view = new ReportSheetView(m_sheet, this);
    layout->addWidget(m_view, 1);

    m_header = new CDlgReportHeader(
        Texts(),
        [this](const QString &company, const QString &department, const QString &user) {
            m_bChanged = true;
            m_builder.company = utf8(company);
            m_builder.department = utf8(department);
            m_builder.user = utf8(user);
        },
        this);
    LoadReportSettings();
}

CDlgReportView::~CDlgReportView()
{
    SaveShowDiff();
}

const lang::CLangIni &CDlgReportView::Texts() const
{
    static const lang::CLangIni none; // no language file: every text empty
    return m_env.texts ? *m_env.texts : none;
}

QString CDlgReportView::Text(std::string_view section, std::string_view key,
                             const char *fallback) const
{
    // An empty result counts as "no text", so a fallback also replaces an entry that is
    // deliberately blank. Without a fallback the caller gets the empty text.
    QString text = qs(Texts().GetString(section, key));
    if (text.isEmpty() && fallback)
        text = QString::fromUtf8(fallback);
    return text;
}

void CDlgReportView::BuildBars()
{
    m_menuBar = new QMenuBar(this);
    m_menuBar->setObjectName(QStringLiteral("reportMenuBar"));
    m_menuBar->setNativeMenuBar(false);
    const std::optional<respak::Menu> menu =
        m_env.resources ? m_env.resources->menu(IdMenuBar) : std::nullopt;
    const lang::CLangIni &texts = Texts();
    for (int g = 0; g < 3; ++g) {
        // Without a menu resource, or with fewer than three entries in it, the titles are "0", "1"
        // and "2" until ApplyLanguage sets the captions.
        const QString title = menu && g < menu->entries.size() ? menu->entries.at(g).text
                                                               : QString::number(g);
        m_menus[g] = m_menuBar->addMenu(title);
        m_menus[g]->setObjectName(QStringLiteral("reportMenu%1").arg(g));
        // The menu's own action carries the id of the first entry in its resource submenu. If
        // there is none, the id is 32995 + g, so 32997 for the third menu.
        const int placeholder = menu && g < menu->entries.size()
                                        && !menu->entries.at(g).entries.isEmpty()
                                    ? menu->entries.at(g).entries.at(0).command
                                    : 32995 + g;
        m_menus[g]->menuAction()->setData(placeholder);
        // Show Diff is passed as a function, not a value, so whoever calls it gets the flag as it
        // stands then, including after a toggle or a settings load.
        new menus::CControlMenu_Report(
            m_menus[g], texts, g, [this] { return m_builder.showDiff != 0; },
            [this](int id) { OnReportMenu(id); });
    }
    layout()->setMenuBar(m_menuBar);

    m_toolBar = new QToolBar(this);
    m_toolBar->setObjectName(QStringLiteral("toolbar%1").arg(IdToolbar));
    m_toolBar->setMovable(false);
    m_toolBar->setFloatable(false);
    const auto bar = m_env.resources ? m_env.resources->toolbar(IdToolbar) : std::nullopt;
    const auto images = m_env.resources ? m_env.resources->toolbar(IdToolbarImages) : std::nullopt;
    const QList<int> commands =
        bar ? bar->commands : QList<int>{IdExport, IdPrint, IdRefresh, IdHeader};
    if (bar)
        m_toolBar->setIconSize(bar->imageSize);
    for (qsizetype k = 0; k < commands.size(); ++k) {
        const int id = commands.at(k);
        // The resource string holds two parts separated by a line break: the first line becomes
        // the status tip, everything after it the tool tip. A string without a break leaves the
        // tool tip empty.
        const QString prompt = m_env.resources ? m_env.resources->string(id) : QString();
        const QString tip = prompt.section(QLatin1Char('\n'), 1);
        auto *action = new QAction(tip, m_toolBar);
        action->setObjectName(QStringLiteral("action%1").arg(id));
        action->setData(id);
        action->setToolTip(tip);
        action->setStatusTip(prompt.section(QLatin1Char('\n'), 0, 0));
        if (images) {
            // The image strip is a separate resource with its own command list, so the picture is
            // looked up by command id. Only an id missing from that list falls back to the
            // button's position k.
            const qsizetype index = images->commands.indexOf(id);
            const QImage image = images->image(index >= 0 ? index : k);
            if (!image.isNull())
                action->setIcon(QIcon(QPixmap::fromImage(image)));
        }
        connect(action, &QAction::triggered, this, [this, id] { OnReportMenu(id); });
        m_toolBar->addAction(action);
    }
    // The cast relies on the constructor having installed a QVBoxLayout. Another layout type there
    // would need a change here too.
    static_cast<QVBoxLayout *>(layout())->addWidget(m_toolBar);
}

QMenu *CDlgReportView::Menu(int group) const
{
    return group >= 0 && group < 3 ? m_menus[group] : nullptr;
}

// ---- showing and refreshing ----

void CDlgReportView::ShowReport()
{
    // Without a selection function the defaults apply: kind -1 and empty texts.
    const ReportSelection s = m_env.selection ? m_env.selection() : ReportSelection{};
    m_builder.kind = s.kind;
    m_builder.groupText = utf8(s.item);
    m_builder.userGroupName = utf8(s.userGroup);
    m_builder.filePath = utf8(s.parmFile);
    m_builder.stationKey = utf8(s.stationKey);
    CheckLanguage();
    setWindowTitle(Text("Report_Common", "Title", "Report"));
    RefreshReport();
}

// Destruction runs in reverse order: Finish shows the sheet again first, then the wait cursor
// goes. BeginChange stands before Finish so that the closing call always has an opening one, even
// when the builder throws.
void CDlgReportView::RefreshReport()
{
    const WaitCursor wait;
    m_view->BeginChange();
    // The sheet is shown again whatever happens on the way.
    struct Finish {
        CDlgReportView *window;
        ~Finish() { window->FinishSheet(); }
    } finish{this};
    // SelectSource comes first because its outcome decides about the table: when sourceReady is
    // false, the sheet gets its format and header block but no table.
    m_builder.SelectSource();
    m_builder.FormatSheet(m_sheet);
    m_builder.WriteHeaderBlock(m_sheet, true);
    if (m_builder.sourceReady)
        m_builder.BuildTable(m_sheet);
}

void CDlgReportView::FinishSheet()
{
    m_view->EndChange();
}

void CDlgReportView::OnHeader()
{
    m_header->m_strDate = qs(m_builder.date);
    m_header->m_strModelName = qs(m_builder.modelName);
    m_header->m_strModelVersion = qs(m_builder.modelVersion);
    m_header->m_strNodeName = qs(m_builder.nodeName);
    m_header->m_strMode = qs(m_builder.modeText);
    m_header->m_strCompanyIn = qs(m_builder.company);
    m_header->m_strDepartmentIn = qs(m_builder.department);
    m_header->m_strUserIn = qs(m_builder.user);
    // The flag is cleared just before the dialog runs, and the callback given to m_header in the
    // constructor sets it. An accepted dialog that never called back therefore rewrites neither
    // the sheet nor the settings.
    m_bChanged = false;
    if (m_header->exec() != QDialog::Accepted || !m_bChanged)
        return;
    m_view->BeginChange();
    m_builder.WriteHeaderBlock(m_sheet, false);
    FinishSheet();
    SaveReportSettings();
}

// ---- commands ----

void CDlgReportView::OnCommand(int id)
{
    switch (id) {
    case IdExport:
        OnExport();
        break;
    case IdPrint:
        OnPrint();
        break;
    case IdRefresh:
        RefreshReport();
        break;
    case IdHeader:
        OnHeader();
        break;
    case IdClose:
        reject();
        break;
    default:
        break;
    }
}

void CDlgReportView::OnReportMenu(int id)
{
    // Ids outside 900 to 910 are the toolbar's fixed commands and go on to OnCommand, which
    // ignores those it does not know.
    if (id < IdFirstMenuItem || id > IdLastMenuItem) {
        OnCommand(id);
        return;
    }
    // Each menu owns a block of four ids. For example, 909 - 900 = 9 gives group 2, item 1, which
    // is Show Diff; 902 gives group 0, item 2, which matches no branch.
    const int group = (id - IdFirstMenuItem) / 4;
    const int item = (id - IdFirstMenuItem) % 4;
    if (group == 0 && item == 0)
        OnExport();
    else if (group == 0 && item == 1)
        OnPrint();
    else if (group == 0 && item == 3)
        reject();
    else if (group == 1 && item == 0)
        RefreshReport();
    else if (group == 2 && item == 0)
        OnHeader();
    else if (group == 2 && item == 1) {
        // Any nonzero value counts as on, so a stored 5 becomes 0 here, and the next toggle makes
        // it 1. The table has to be rebuilt for the new flag to reach the sheet.
        m_builder.showDiff = m_builder.showDiff ? 0 : 1;
        RefreshReport();
    }
}

void CDlgReportView::reject()
{
    // The base class is not called, so no dialog result is set and no finished or rejected signal
    // is sent. The sheet and the builder keep their content for the next showing.
    hide();
}

void CDlgReportView::keyPressEvent(QKeyEvent *event)
{
    // QDialog would press the default button on Return or Enter and call reject() on Escape.
    // Accepting the keys here stops both, so they leave the window open when they reach it.
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
        event->accept();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

// ---- language ----

void CDlgReportView::CheckLanguage()
{
    // The last name starts empty, so an empty current name counts as unchanged and the captions
    // from BuildBars stay. "English" and "ENGLISH" are also the same language here.
    const QString current = m_env.languageName ? m_env.languageName() : QString();
    if (current.compare(m_strLastLanguage, Qt::CaseInsensitive) == 0)
        return;
    m_strLastLanguage = current;
    ApplyLanguage();
}

void CDlgReportView::ApplyLanguage()
{
    // Texts are found by position: the first menu takes key "0", the second "1". Reordering the
    // menus or toolbar buttons therefore means reordering the language entries as well.
    int index = 0;
    for (QAction *action : m_menuBar->actions()) {
        action->setText(Text("Report Menu", std::to_string(index)));
        action->setToolTip(QString());
        ++index;
    }
    index = 0;
    for (QAction *action : m_toolBar->actions()) {
        // Separators do not use up a number, so the keys count buttons only.
        if (action->isSeparator())
            continue;
        action->setToolTip(Text("Report Tooltip", std::to_string(index)));
        ++index;
    }
}

// ---- settings ----

void CDlgReportView::LoadReportSettings()
{
    const ReportSettings settings = loadReportSettings(m_env.settingsPath);
    m_builder.company = settings.company;
    m_builder.department = settings.department;
    m_builder.user = settings.user;
    m_builder.showDiff = settings.showDiff;
    // Remembers the value as loaded, which SaveShowDiff compares with at the end. Toggling twice
    // from 1 gives 0 and then 1 again, and nothing is written.
    m_showDiffRead = settings.showDiff;
}

void CDlgReportView::SaveReportSettings()
{
    if (!saveReportTexts(m_env.settingsPath, m_builder.company, m_builder.department,
                         m_builder.user))
        qCWarning(lcReport) << "the report texts could not be written to"
                            << QString::fromStdString(m_env.settingsPath.string());
}

void CDlgReportView::SaveShowDiff()
{
    // A flag that still has the value read would be written back as it
    // stands; leaving the file alone keeps a run that never touched the
    // report from making or changing hxConfig.ini.
    if (m_builder.showDiff == m_showDiffRead)
        return;
    // This runs from the destructor, so a failure is only logged and no box is opened while the
    // window is going away.
    if (!saveShowDiff(m_env.settingsPath, m_builder.showDiff))
        qCWarning(lcReport) << "Show Diff could not be written to"
                            << QString::fromStdString(m_env.settingsPath.string());
}

// ---- export and print ----

void CDlgReportView::OnExport()
{
    FileRequest request;
    request.title = utf8(Text("Report_Common", "ExportTitle", "Export Report File"));
    request.filter = utf8(QStringLiteral("%1 (*.xls)|*.xls|%2 (*.htm)|*.htm||")
                              .arg(Text("Report_Common", "Excel", "Excel File"),
                                   Text("Report_Common", "HTML", "HTML File")));
    // The program reads these two profile values and never writes them.
    const QSettings profile;
    request.startFolder = utf8(profile.value(QStringLiteral("Main/ReportExport File Dir")).toString());
    int index = profile.value(QStringLiteral("Main/ReportFile Filter Index"), 0).toInt();
    // Filter numbers count from 1, in the order of the filter text: 1 is .xls, 2 is .htm. A
    // missing value reads as 0 and, like a 3, becomes 1.
    if (index <= 0 || index > 2)
        index = 1;
    request.filterIndex = index;
    request.overwritePrompt = true;

    const std::optional<SavedFile> chosen = prompt().saveFileWithFilter(this, request);
    if (!chosen || chosen->path.empty())
        return;
    const ExportTarget target = exportTarget(chosen->filterIndex, chosen->path);
    // The dialog asked about the name as typed; a name that gained an
    // extension is asked about here.
    if (target.path != chosen->path) {
        // With an error code exists() does not throw; a failed check returns false, so no question
        // is asked and the write goes ahead and reports any failure itself.
        std::error_code ec;
        if (std::filesystem::exists(std::filesystem::path(target.path), ec)) {
            const std::string question =
                target.path + " already exists.\nDo you want to replace it?";
            if (connections::askUser(question, PromptButtons::YesNo, PromptIcon::Warning)
                != PromptAnswer::Yes)
                return;
        }
    }
    WriteExport(target.format, target.path);
}

bool CDlgReportView::WriteExport(int format, const std::string &path)
{
    WriteResult result;
    {
        // The inner scope ends the wait cursor before the error box below can open. Any format
        // other than ExportHtm is written as .xls.
        const WaitCursor wait;
        result = format == ExportHtm ? HtmlWriter::write(m_sheet, path)
                                     : XlsWriter::write(m_sheet, path);
    }
    if (result.ok)
        return true;
    const std::string error =
        result.error.empty() ? "The report could not be written to " + path + "." : result.error;
    qCWarning(lcReport) << "export failed:" << QString::fromStdString(error);
    connections::askUser(error, PromptButtons::Ok, PromptIcon::Error);
    return false;
}

void CDlgReportView::OnPrint()
{
    const QString product = m_env.resources ? m_env.resources->string(IdProductName) : QString();
    // The number is taken before printing starts, so a failed job uses one up too, and all report
    // windows of the process share the count.
    const QString job = QStringLiteral("%1 Report%2").arg(product).arg(g_printCount++);
    ReportPrinter printer;
    // The result can be dropped because print() shows its own message box on each path that
    // returns false.
    printer.print(m_sheet, job, Text("Message", "ReportMsg01"), this);
}

} // namespace corvane::report
