// The parameter report window: one report as a sheet, with a menu bar of
// three run-time menus, a toolbar (export, print, refresh, header) and the
// sheet filling the rest.
//
// The main frame makes it once, hidden, and then re-targets it with
// ShowReport() and shows it; closing only hides it. The report's content is
// the ReportBuilder's (the source, the header block and the tables); the
// window runs the refresh, the header dialog, the Show Diff toggle, the
// export to .xls or .htm and the print, and keeps the [REPORT] settings:
// read when the window is made, the texts written after each accepted
// change in the header dialog and Show Diff written when the window goes.
//
// Commands: the toolbar's actions carry 32955 (export), 32956 (print),
// 32958 (refresh) and 32954 (header); the menus' items 900 + 4 g + i go
// through OnReportMenu (900 export, 901 print, 903 close, 904 refresh, 908
// header, 909 Show Diff; the rest of 900-910 does nothing).
//
// GUI thread only.
#pragma once

#include "corvane/report/ReportBuilder.h"
#include "corvane/report/ReportSheet.h"
#include "corvane/shell/ShellHooks.h"

#include <QDialog>
#include <QLoggingCategory>
#include <QString>

#include <filesystem>
#include <functional>

class QAction;
class QMenu;
class QMenuBar;
class QToolBar;

namespace corvane::lang {
class CLangIni;
}
namespace corvane::respak {
class ResourceLoader;
}

namespace corvane::report {

Q_DECLARE_LOGGING_CATEGORY(lcReport) // "corvane.report"

class CDlgReportHeader;
class ReportSheetView;

// The main frame's report selection and current station key.
struct ReportSelection {
    int kind = -1;
    QString item;      // a group name or "ALL"
    QString userGroup;
    QString parmFile;
    QString stationKey;
};

// What the window needs of the program.
struct ReportWindowEnvironment {
    // The language texts and the resource library; both outlive the window.
    const lang::CLangIni *texts = nullptr;
    const respak::ResourceLoader *resources = nullptr;
    // Read at each ShowReport.
    std::function<ReportSelection()> selection;
    // The main frame's current language name.
    std::function<QString()> languageName;
    // The builder's view of the program; `text` is taken from `texts` when
    // unset.
    ReportSources sources;
    // hxConfig.ini, whose [REPORT] section holds the settings.
    std::filesystem::path settingsPath;
};

class CDlgReportView final : public QDialog, public shell::IReportWindow
{
    Q_OBJECT

public:
    enum : int {
        IdHeader = 32954,
        IdExport = 32955,
        IdPrint = 32956,
        IdClose = 32957,
        IdRefresh = 32958,
        IdMenuBar = 392,
        IdToolbar = 554,
        IdToolbarImages = 555,
        IdFirstMenuItem = 900,
        IdLastMenuItem = 910,
        IdProductName = 108,
    };

    // Builds the bars and the sheet, makes the header dialog and reads the
    // [REPORT] settings. `parent` is the main frame.
    CDlgReportView(ReportWindowEnvironment env, QWidget *parent);
    // Writes Show Diff when it differs from the value read.
    ~CDlgReportView() override;

    // IReportWindow
    QWidget *Widget() override { return this; }
    // Copies the selection, applies the language when it changed, sets the
    // caption and refreshes.
    void ShowReport() override;
    // The Show Diff flag as it stands (the value read, or as toggled).
    int Layout() const override { return m_builder.showDiff; }

    // Under the wait cursor and with the sheet's updates off: the source,
    // a fresh sheet, the header block with a new date and, with a source,
    // the table; then FinishSheet.
    void RefreshReport();
    // The sheet shown again, with its spans and widths.
    void FinishSheet();
    // The header dialog; an accepted change rewrites the header block
    // (keeping the date) and writes the texts to [REPORT].
    void OnHeader();
    // The save dialog (the stored folder and filter), then the .xls or
    // .htm file. A name that gained an extension and exists is replaced
    // only after a Yes; a failed write shows a box naming the file and the
    // reason and leaves no file behind.
    void OnExport();
    // Prints the sheet on the default printer as "<product> Report<n>".
    void OnPrint();
    // Every command of the window: the run-time menus' 900 to 910, and the
    // toolbar's ids and 32957 (close) through OnCommand.
    void OnReportMenu(int id);
    void OnCommand(int id);
    // Applies the language texts when the frame's language name differs
    // (letter case aside) from the one applied last.
    void CheckLanguage();
    // Menu captions from "Report Menu", toolbar tool tips from "Report
    // Tooltip".
    void ApplyLanguage();

    // ---- for tests and the screenshot ----
    const ReportSheet &Sheet() const { return m_sheet; }
    ReportBuilder &Builder() { return m_builder; }
    QMenuBar *MenuBar() const { return m_menuBar; }
    QMenu *Menu(int group) const; // 0..2, null otherwise
    QToolBar *ToolBar() const { return m_toolBar; }
    ReportSheetView *SheetView() const { return m_view; }
    CDlgReportHeader *HeaderDialog() const { return m_header; }
    // Set by an accepted change in the header dialog.
    bool HeaderChanged() const { return m_bChanged; }

public slots:
    // Close and Escape only hide the window.
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    const lang::CLangIni &Texts() const;
    QString Text(std::string_view section, std::string_view key,
                 const char *fallback = nullptr) const;
    void BuildBars();
    void LoadReportSettings();
    void SaveReportSettings();
    void SaveShowDiff();
    // Writes the sheet to the target; false (after the box) when it failed.
    bool WriteExport(int format, const std::string &path);

    ReportWindowEnvironment m_env;
    ReportBuilder m_builder;
    ReportSheet m_sheet;
    ReportSheetView *m_view = nullptr;
    QMenuBar *m_menuBar = nullptr;
    QMenu *m_menus[3] = {};
    QToolBar *m_toolBar = nullptr;
    CDlgReportHeader *m_header = nullptr;
    bool m_bChanged = false;
    int m_showDiffRead = 0; // Show Diff as LoadReportSettings read it
    QString m_strLastLanguage;
};

} // namespace corvane::report
