// The application page view: one page of the current drive's application,
// its background and objects, live parameter values, clicks that open the
// diagram parameter editor, and the page read of view kind 2.
//
// Pages live in <program folder>/App/<model>/<code version>/<application>/
// <page>; model, code version and application come from the station's
// configuration record (the first one with the station's IP or number),
// every component is looked up without case, and a component that is
// empty, ".", ".." or holds '/' makes the page missing.
//
// The view binds the key it opened a page for and looks the station's
// record up again at every use, so a deleted station is never painted from
// a stale table and another drive made current meanwhile is never read or
// written through this page. A key no longer registered shows empty
// values, and the page read and clicks are refused.
//
// Threads: everything on the GUI thread except the page read, which runs on
// the transfer worker: it copies the objects and the bound station in one
// blocking call to the GUI thread and posts each object's status, progress
// and result back in order.
#pragma once

#include "corvane/apppage/PageObjects.h"
#include "corvane/drw/Drw.h"
#include "corvane/parm/ParmServices.h"
#include "corvane/parmeditor/ParmEditorDiagram.h"

#include <QImage>
#include <QLoggingCategory>
#include <QScrollArea>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace corvane::connections {
class CParmOnlineMap;
class CParmOnlineInfo;
class CCommConfig;
}
namespace corvane::transfer {
class CDlgReadParm;
}

namespace corvane::apppage {

Q_DECLARE_LOGGING_CATEGORY(lcAppPage) // "corvane.apppage"

inline constexpr int PageWidth = 1024;
inline constexpr int PageHeight = 768;

// What the page view needs of the program.
class IAppPageHost
{
public:
    virtual ~IAppPageHost() = default;
    // ---- GUI thread ----
    virtual QString CurrentStationKey() const = 0;
    virtual int CurrentBusType() const = 0;
    virtual QString CurrentIp() const = 0;
    virtual int CurrentStationNo() const = 0;
    virtual connections::CParmOnlineMap *Registry() const = 0;
    virtual connections::CCommConfig *CommConfig() const = 0;
    virtual bool CommunicationPaused() const = 0;
    // The loaded language file's text; empty when missing.
    virtual QString LanguageText(const QString &section, const QString &key) const = 0;
    // A bitmap of the resource library; null when it has none.
    virtual QImage Bitmap(int id) const = 0;
    // ---- Any thread: the main frame's shared progress bar ----
    virtual void ProgressRange(int lower, int upper) = 0;
    virtual void ProgressPos(int pos) = 0;
    virtual void ProgressShow(bool visible) = 0;
};

// The path of a page below App/ for the station on `bus` with that IP
// (bus 0) or number (buses 1, 2): model, code version, application and page
// from its first configuration record. Empty when the station has no record
// or no application.
QStringList stationPagePath(const connections::CCommConfig &config, int bus, const QString &ip,
                            int stationNo, const QString &page);
// The file of those components below <program folder>/App, each looked up
// without case; empty when a component is unsafe or missing.
QString resolvePageFile(const QStringList &components);

// The page document: the page as read, and its background composed once
// over opaque white. Plain data: loading makes no windows.
class CApplicationDoc
{
public:
    const drw::DrwPage &Page() const { return m_page; }
    // The composed background; null for a page of width or height 0.
    const QImage &Background() const { return m_background; }
    int BackgroundFlag() const { return m_page.backgroundFlag; }
    QString Title() const { return m_strTitle; }
    void SetTitle(const QString &title) { m_strTitle = title; }

    // Reads the file into a fresh page, taken only on success.
    drw::ReadResult LoadPage(const QString &file);
    // The empty white page (no objects, flag 0).
    void RemoveAll();
    // Takes a page as read.
    void TakePage(drw::DrwPage page);
    int LoadCount() const { return m_nLoads; }

private:
    drw::DrwPage m_page;
    QImage m_background;
    QString m_strTitle;
    int m_nLoads = 0;
};

class CPageWidget;

class CApplicationView : public QScrollArea,
                         public parmeditor::IParmEditorPage,
                         public IPageObjectHost
{
    Q_OBJECT

public:
    // The view registers its page read (view kind 2); it ends with the view.
    explicit CApplicationView(IAppPageHost &host, QWidget *parent = nullptr);
    ~CApplicationView() override;

    // The program's page view; null while none is open.
    static CApplicationView *Current();

    // Opens `page` of the current station's application. 0 when a page was
    // loaded, 1 otherwise (an empty name, no application, the same page of
    // the same station again, a missing or damaged page).
    int OpenDiagram(const QString &page);

    // The page read (view kind 2); on the transfer worker. 1 when refused or
    // when the page has no objects, else 0.
    int ReadAllParameters(transfer::CDlgReadParm *dialog);
    // A click on a parameter button: checks, one read, then the editor. 0
    // when the editor ran, else 1.
    int OnParameterClick(CDrawObj &object) override;
    // One read of (group, code) from the bound station into its table: the
    // value; -888 when the model has no such parameter; -999 when the read
    // failed (the entry is emptied).
    int ReadParameter(int group, int code);

    // ---- IParmEditorPage ----
    void SetObjectValueText(const QString &text) override;
    void RepaintObject() override;
    void RefreshSwitchPanels(int group, int code) override;

    // ---- IPageObjectHost ----
    parm::StationContext PageStation() const override { return BoundContext(); }
    void OnLinkClick(const QString &target) override;
    QPixmap ButtonBitmap(bool pressed) const override;

    // ---- State for the program and tests ----
    CApplicationDoc &Document() { return m_doc; }
    QWidget *PageWidget() const;
    const std::vector<std::unique_ptr<CDrawObj>> &Objects() const { return m_objects; }
    QString BoundKey() const { return m_strBoundKey; }
    std::shared_ptr<connections::CParmOnlineInfo> BoundStation() const;
    parm::StationContext BoundContext() const;
    QString LastPagePath() const { return m_strLastPath; }
    parmeditor::CParmEditorDiagram *Editor() const { return m_editor.get(); }
    IAppPageHost &Host() const { return m_host; }
    // Draws the page (background, objects) as the page widget paints it.
    void DrawPage(QPainter &painter, const QRect &clip);

    // How a click runs the editor; the default is the editor's DoModal.
    // Tests replace it to see the call without a modal loop.
    using EditorRunner = void (*)(CApplicationView &view);
    static void SetEditorRunner(EditorRunner runner);

private:
    struct ReadJob;
    struct Snapshot;
    struct ObjectResult;
    Snapshot takeSnapshot() const;
    void showEmptyPage(const QString &title);
    void clearObjects();
    // Repaints the objects bound to (group, code) whose shown value the
    // station's table has changed.
    void updateParameter(const parm::StationContext &station, int group, int code);
    void createObjects();
    QString languageText(const char *key, const char *fallback) const;
    QString communicationErrorText(const QString &key) const;

    IAppPageHost &m_host;
    CApplicationDoc m_doc;
    CPageWidget *m_pPage = nullptr;
    std::vector<std::unique_ptr<CDrawObj>> m_objects;
    std::vector<QString> m_statusHeads; // per object of the page, in page order
    std::unique_ptr<parmeditor::CParmEditorDiagram> m_editor;
    CDrawParameterBtn *m_pClicked = nullptr;
    QString m_strBoundKey;
    QString m_strLastKey;
    QString m_strLastPath; // model/version/application/page of the last load
    mutable QPixmap m_buttonFaces[2];
    std::shared_ptr<ReadJob> m_readJob;
};

} // namespace corvane::apppage
