#include "corvane/shell/MainFrame.h"

#include "corvane/appdir.h"
#include "corvane/connections/CommConfig.h"
#include "corvane/connections/ParmOnlineInfo.h"
#include "corvane/connections/ParmOnlineMap.h"
#include "corvane/connections/ProgramServices.h"
#include "corvane/explorer/ExplorerPane.h"
#include "corvane/lang/LangIni.h"
#include "corvane/menus/ControlMenu.h"
#include "corvane/parameters/ParmFileStore.h"
#include "corvane/parameters/ParmUserStore.h"
#include "corvane/respak/ResourceLoader.h"
#include "corvane/connections/Dispatch.h"
#include "corvane/shell/DlgCommonConfig.h"
#include "corvane/shell/EventLogDlg.h"
#include "corvane/shell/ShellHooks.h"
#include "corvane/shell/TemplateRegistry.h"
#include "WaitCursor.h"

#include <QAction>
#include <QApplication>
#include <QBitmap>
#include <QCloseEvent>
#include <QDialog>
#include <QDockWidget>
#include <QEvent>
#include <QFile>
#include <QLabel>
#include <QLoggingCategory>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QSettings>
#include <QSignalBlocker>
#include <QSplashScreen>
#include <QStatusBar>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>

#include <hxdatafile/hxDataFileReader.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace corvane::shell {
namespace {

Q_LOGGING_CATEGORY(lcFrame, "corvane.shell", QtWarningMsg)

// Tooltip colours of the command bars: white on RGB(63, 80, 132). Toolbar
// captions a little smaller, so that the twelve main buttons fit the
// window's width.
constexpr char kBuiltInStyle[] =
    "QToolTip { background-color: rgb(63, 80, 132); color: white; border: 1px solid white; }\n"
    "QToolBar > QToolButton { font-size: 8pt; padding: 1px; }\n";

// Interval at which a close that waits for a modal dialog looks again.
constexpr int kCloseRetryMs = 10;

// The toolbar buttons show no tooltip. An action without a tooltip of its
// own offers its text as one, so the buttons' tooltip events are dropped.
class NoToolTip : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::ToolTip) {
            event->accept();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

// Asks the frame's enable rules again whenever a menu is about to show, so
// that every menu (the menu bar's, the run-time menus, pop-ups) offers the
// states of that moment.
class MenuShowWatch : public QObject
{
public:
    MenuShowWatch(CMainFrame &frame)
        : QObject(&frame)
        , m_frame(frame)
    {
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && qobject_cast<QMenu *>(watched))
            m_frame.UpdateCommandStates();
        return QObject::eventFilter(watched, event);
    }

private:
    CMainFrame &m_frame;
};

// A station number typed or shown as text, read as the C library reads a
// decimal number: blanks, a sign and the leading digits (at most nine); 0
// when there are none.
int leadingNumber(const QString &text)
{
    const QString t = text.trimmed();
    qsizetype at = 0;
    const bool negative = at < t.size() && t[at] == QLatin1Char('-');
    if (at < t.size() && (t[at] == QLatin1Char('-') || t[at] == QLatin1Char('+')))
        ++at;
    int number = 0;
    for (int digits = 0; at < t.size() && digits < 9; ++at, ++digits) {
        const char16_t c = t[at].unicode();
        if (c < u'0' || c > u'9')
            break;
        number = number * 10 + (c - u'0');
    }
    return negative ? -number : number;
}

// What the explorer tree needs of the frame and the program object.
class FrameExplorerHost final : public explorer::IExplorerHost
{
public:
    FrameExplorerHost(CMainFrame &frame, IFrameHost &host, const respak::ResourceLoader &resources)
        : m_frame(frame)
        , m_host(host)
        , m_resources(resources)
    {
    }

    const lang::CLangIni &Texts() const override { return m_host.Texts(); }
    connections::CCommConfig *Config() override { return m_host.StationConfig(); }
    connections::CParmOnlineMap *Registry() override { return &m_frame.Registry(); }
    parameters::CParmFileStore *FileStore() override { return &m_frame.FileStore(); }
    CTemplateRegistry *Views() override { return m_host.ViewRegistry(); }
    const respak::ResourceLoader *Resources() const override { return &m_resources; }
    int FindModelId(std::string_view modelName) const override
    {
        return connections::programServices().FindModelId(modelName);
    }
    bool MakerGroupVisible() const override { return m_host.MakerGroupVisible(); }
    bool CommunicationPaused() const override
    {
        return m_host.Flags().communicationPaused.load();
    }
    bool KeypadConnected() const override { return m_frame.m_nKeypadConnected != 0; }

    explorer::CurrentStation GetCurrentStation() const override
    {
        return {m_frame.m_nCurBusType, m_frame.m_nCurStationNo, m_frame.m_strCurIp,
                m_frame.m_strCurStationKey};
    }
    void SetCurrentStation(const explorer::CurrentStation &station) override
    {
        m_frame.m_nCurBusType = station.busType;
        m_frame.m_nCurStationNo = station.stationNo;
        m_frame.m_strCurIp = station.ip;
        m_frame.m_strCurStationKey = station.key;
        m_frame.UpdateCommandStates();
    }
    void SetFrameTitle(const QString &text) override { m_frame.SetFrameTitle(text); }
    QString ProductName() const override { return m_resources.string(57344); }
    void SetNodeChosen(bool parmFileNode, bool userGroupNode) override
    {
        m_frame.m_bParmFileChosen = parmFileNode;
        m_frame.m_bUserGroupChosen = userGroupNode;
    }
    void RaisePane(int paneId) override { m_frame.ShowPane(paneId); }
    bool IsCommandEnabled(int id) const override { return m_frame.IsCommandEnabled(id); }
    bool DispatchCommand(int id) override { return m_frame.DispatchCommand(id); }

private:
    CMainFrame &m_frame;
    IFrameHost &m_host;
    const respak::ResourceLoader &m_resources;
};

} // namespace

CViewSubWindow::CViewSubWindow(QWidget *parent)
    : QMdiSubWindow(parent)
{
}

bool CViewSubWindow::focusNextPrevChild(bool)
{
    return false;
}

CMainFrame::CMainFrame(const respak::ResourceLoader &resources, IFrameHost &host, QWidget *parent)
    : QMainWindow(parent)
    , m_resources(resources)
    , m_host(host)
    , m_fileStore(std::make_unique<parameters::CParmFileStore>(
          [&host](int code, const std::string &name) { host.SetModelName(code, name); }))
    , m_userStore(std::make_unique<parameters::CParmUserStore>())
    , m_registry(std::make_unique<connections::CParmOnlineMap>())
{
    m_noToolTip = new NoToolTip(this);
    m_tripTimer = new QTimer(this);
    m_tripTimer->setSingleShot(true);
    m_tripTimer->setObjectName(QStringLiteral("tripScanTimer"));
    connect(m_tripTimer, &QTimer::timeout, this, [this] {
        if (m_tripScanHandler)
            m_tripScanHandler();
    });
    m_tripScanHandler = [this] { OnTripTimer(); };
    LoadSkin();
}

CMainFrame::~CMainFrame()
{
    // No rule is asked while the frame comes apart: the signals of its
    // children (the view area, the tree) still reach it meanwhile.
    m_destroying = true;
    delete m_menuWatch;
    m_menuWatch = nullptr;
    if (m_mdiArea)
        disconnect(m_mdiArea, nullptr, this, nullptr);
    if (m_explorerPane)
        disconnect(m_explorerPane->Tree(), nullptr, this, nullptr);
    // The views and dialogs go first, while the registry and the stores
    // they may read are still there: the views, the graph dialog, the report
    // window, the tree, the panes' contents, then the other dialogs of the
    // frame.
    if (m_mdiArea) {
        // No view becomes the active one while the others go.
        const QSignalBlocker quiet(m_mdiArea);
        for (QMdiSubWindow *sub : m_mdiArea->subWindowList())
            delete sub;
    }
    m_graphDialog.reset();
    m_reportWindow.reset();
    if (m_explorerPane) {
        explorer::RemoveShellHooks();
        delete m_explorerPane;
        m_explorerPane = nullptr;
    }
    for (CPaneSlot *slot : {m_tripSlot, m_resultSlot}) {
        if (slot)
            delete slot->ExistingContent();
    }
    QList<QPointer<QWidget>> windows;
    for (QObject *child : children()) {
        auto *widget = qobject_cast<QWidget *>(child);
        if (widget && widget->isWindow() && !qobject_cast<QDockWidget *>(widget)
            && !qobject_cast<QToolBar *>(widget))
            windows << widget;
    }
    for (const QPointer<QWidget> &window : windows)
        delete window.data();
    m_registry.reset();
    m_fileStore.reset();
}

void CMainFrame::LoadSkin()
{
    QString sheet = QString::fromLatin1(kBuiltInStyle);
    QFile skin(QString::fromStdString(appdir::join(appdir::programFolder(), "PN7Skin.qss")));
    if (skin.open(QIODevice::ReadOnly))
        sheet += QString::fromUtf8(skin.readAll());
    setStyleSheet(sheet);
}

bool CMainFrame::Create()
{
    // Splash, magenta transparent, at most 2 s; hidden once the frame is
    // built.
    QSplashScreen *splash = nullptr;
    const QImage splashImage = m_resources.bitmap(IdSplashBitmap);
    if (!splashImage.isNull()) {
        // The window leaves out the magenta pixels.
        splash = new QSplashScreen(QPixmap::fromImage(splashImage));
        splash->setMask(QBitmap::fromImage(
            splashImage.createMaskFromColor(qRgb(255, 0, 255), Qt::MaskOutColor)));
        splash->setAttribute(Qt::WA_DeleteOnClose);
        splash->show();
        QTimer::singleShot(2000, splash, &QWidget::close);
    }
    auto closeSplash = [&splash] {
        if (splash)
            splash->close();
        splash = nullptr;
    };

    resize(1024, 768);
    setDockOptions(QMainWindow::AnimatedDocks | QMainWindow::AllowTabbedDocks);

    // View area: one tab per view.
    m_mdiArea = new QMdiArea(this);
    m_mdiArea->setViewMode(QMdiArea::TabbedView);
    m_mdiArea->setDocumentMode(true);
    m_mdiArea->setTabsMovable(true);
    setCentralWidget(m_mdiArea);

    // 5-6. Menu bar and toolbars.
    if (!m_resources.menu(108)) {
        closeSplash();
        return false;
    }
    CreateMenus();
    // The control toolbar follows the main toolbar; with the captions under
    // the icons both do not fit one row of a 1024 pixel window, so it starts
    // the next row rather than hiding its buttons behind an extension arrow.
    bool barsMade =
        CreateToolBar(m_mainToolBar, QStringLiteral("mainToolBar"), IdMainToolbar,
                      IdMainToolbarImages);
    if (barsMade) {
        addToolBarBreak(Qt::TopToolBarArea);
        barsMade = CreateToolBar(m_controlToolBar, QStringLiteral("controlToolBar"),
                                 IdControlToolbar, IdControlToolbarImages);
    }
    if (!barsMade) {
        closeSplash();
        return false;
    }
    m_mainToolBar->setWindowTitle(m_resources.string(12));
    m_controlToolBar->setWindowTitle(QStringLiteral("Control Bar"));
    for (QAction *action : m_controlToolBar->actions()) {
        if (QWidget *button = m_controlToolBar->widgetForAction(action))
            button->setFixedSize(60, 36);
    }

    // 3, 7. The explorer dock on the left: fixed in place.
    m_explorerDock = new QDockWidget(QStringLiteral("DRIVE EXPLORER"), this);
    m_explorerDock->setObjectName(QStringLiteral("pane6"));
    m_explorerDock->setFeatures(QDockWidget::NoDockWidgetFeatures);
    m_explorerHost = std::make_unique<FrameExplorerHost>(*this, m_host, m_resources);
    m_explorerPane = new explorer::CExplorerPane(*m_explorerHost, m_explorerDock);
    m_explorerDock->setWidget(m_explorerPane);
    explorer::InstallShellHooks(*m_explorerPane);
    addDockWidget(Qt::LeftDockWidgetArea, m_explorerDock);
    resizeDocks({m_explorerDock}, {270}, Qt::Horizontal);

    // Title; the caption also names the current view's document.
    m_strTitle = m_resources.string(57344);
    UpdateFrameTitle();
    connect(m_mdiArea, &QMdiArea::subWindowActivated, this, [this](QMdiSubWindow *) {
        FollowCurrentSubWindow(m_mdiArea->currentSubWindow());
        UpdateCommandStates();
    });
    // The rules follow the explorer's selection (after the tree's own
    // selection handling, which is connected first).
    connect(m_explorerPane->Tree(), &QTreeWidget::currentItemChanged, this,
            [this] { UpdateCommandStates(); });
    m_menuWatch = new MenuShowWatch(*this);
    qApp->installEventFilter(m_menuWatch);

    // 9.
    closeSplash();

    // 10-12.
    CreateDocks();
    CreateStatusBar();
    RegisterFrameOwnCommands();
    return true;
}

void CMainFrame::CreateMenus()
{
    const respak::Menu menu = *m_resources.menu(108);
    QMenuBar *bar = menuBar();
    for (int i = 0; i < TopMenuCount; ++i) {
        const QString title = i < menu.entries.size() ? menu.entries.at(i).text : QString();
        m_topMenus[i] = bar->addMenu(title);
        // The placeholder command of each top-level menu; the run-time menu
        // of its group fills the menu.
        m_topMenus[i]->menuAction()->setData(IdFirstMenuPlaceholder + i);
        m_topMenus[i]->setObjectName(QStringLiteral("menu%1").arg(i));
        new menus::CControlMenu(*this, m_topMenus[i], i);
    }
}

bool CMainFrame::CreateToolBar(QToolBar *&bar, const QString &objectName, int barId, int imagesId)
{
    const auto commands = m_resources.toolbar(barId);
    const auto images = m_resources.toolbar(imagesId);
    if (!commands || !images)
        return false;
    bar = new QToolBar(this);
    bar->setObjectName(objectName);
    bar->setMovable(false);
    bar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    bar->setIconSize(barId == IdMainToolbar ? images->imageSize : commands->imageSize);
    for (qsizetype k = 0; k < commands->commands.size(); ++k) {
        const int id = commands->commands.at(k);
        QAction *action = CommandAction(id);
        // The large image of the same command, by its place in the image bar.
        const qsizetype imageIndex = images->commands.indexOf(id);
        const QImage image = images->image(imageIndex >= 0 ? imageIndex : k);
        if (!image.isNull())
            action->setIcon(QIcon(QPixmap::fromImage(image)));
        bar->addAction(action);
        if (QWidget *button = bar->widgetForAction(action))
            button->installEventFilter(m_noToolTip);
    }
    addToolBar(Qt::TopToolBarArea, bar);
    return true;
}

void CMainFrame::CreateDocks()
{
    auto makePane = [this](int id) {
        auto *dock = new QDockWidget(this);
        dock->setObjectName(QStringLiteral("pane%1").arg(id));
        dock->setFeatures(QDockWidget::DockWidgetMovable | QDockWidget::DockWidgetFloatable);
        addDockWidget(Qt::BottomDockWidgetArea, dock);
        return dock;
    };
    m_eventDock = makePane(IdEventPane);
    m_tripDock = makePane(IdTripPane);
    m_resultDock = makePane(IdResultPane);
    tabifyDockWidget(m_eventDock, m_tripDock);
    tabifyDockWidget(m_tripDock, m_resultDock);
    resizeDocks({m_eventDock}, {280}, Qt::Vertical);

    m_eventLogDlg = new CEventLogDlg(m_host.Events(), m_host.Texts(), m_eventDock);
    const QImage linePicture = m_resources.bitmap(380);
    if (!linePicture.isNull())
        m_eventLogDlg->SetLinePicture(QPixmap::fromImage(linePicture));
    m_eventDock->setWidget(m_eventLogDlg);
    // The trip history and the result list come from the folders that build
    // them; each slot makes its content when its pane is first shown.
    m_tripSlot = new CPaneSlot(m_tripDock);
    m_tripSlot->setObjectName(QStringLiteral("tripHistorySlot"));
    m_tripSlot->SetHooks(shellHooks().tripHistory);
    m_tripDock->setWidget(m_tripSlot);
    m_resultSlot = new CPaneSlot(m_resultDock);
    m_resultSlot->setObjectName(QStringLiteral("resultListSlot"));
    m_resultSlot->SetHooks(shellHooks().resultList);
    m_resultDock->setWidget(m_resultSlot);
    for (auto [dock, slot] :
         {std::pair(m_tripDock, m_tripSlot), std::pair(m_resultDock, m_resultSlot)}) {
        // After the tab change has been laid out.
        connect(dock, &QDockWidget::visibilityChanged, slot, [slot](bool visible) {
            if (visible)
                QMetaObject::invokeMethod(slot, &CPaneSlot::ShowIfInSight, Qt::QueuedConnection);
        });
    }
    m_eventDock->raise();
}

CPaneSlot *CMainFrame::PaneSlot(int id) const
{
    if (id == IdTripPane)
        return m_tripSlot;
    if (id == IdResultPane)
        return m_resultSlot;
    return nullptr;
}

IGraphDialog *CMainFrame::GraphDialog(bool make)
{
    if (!m_graphDialog && make && !m_destroying) {
        if (const auto &create = shellHooks().createGraphDialog)
            m_graphDialog = create(this);
    }
    return m_graphDialog.get();
}

void CMainFrame::OnGraphMonitoring()
{
    WaitCursor wait;
    if (!m_graphDialog) {
        const auto &create = shellHooks().createGraphDialog;
        if (!create || m_destroying) {
            connections::askUser("Error Creating Dialog Object", PromptButtons::Ok, PromptIcon::Error);
            return;
        }
        m_nGraphFirstShow = 1;
        m_graphDialog = create(this);
        if (!m_graphDialog) {
            connections::askUser("Error creating Dialog", PromptButtons::Ok, PromptIcon::Error);
            return;
        }
    }
    QWidget *window = m_graphDialog->Widget();
    if (window->isVisible()) {
        window->hide();
        return;
    }
    window->show();
    m_graphDialog->RefreshLanguage();
    if (m_graphDialog->SavedMonitorRun()) {
        m_graphDialog->SetMonitorRun(1, m_nGraphFirstShow);
        m_graphDialog->SetRecordRun(m_graphDialog->SavedRecordRun());
        m_nGraphFirstShow = 0;
    } else {
        m_graphDialog->SetMonitorRun(0, m_nGraphFirstShow);
    }
}

IReportWindow *CMainFrame::ReportWindow(bool make)
{
    if (!m_reportWindow && make && !m_destroying) {
        if (const auto &create = shellHooks().createReportWindow)
            m_reportWindow = create(this);
    }
    return m_reportWindow.get();
}

void CMainFrame::OnReport()
{
    const WaitCursor wait;
    IReportWindow *report = ReportWindow();
    if (!report) {
        const bool failed = static_cast<bool>(shellHooks().createReportWindow);
        qCWarning(lcShell) << "the report window could not be made";
        connections::askUser(failed ? "Error creating Report Dialog" : "Error Creating Dialog Object",
                             PromptButtons::Ok, PromptIcon::Error);
        return;
    }
    report->ShowReport();
    if (QWidget *window = report->Widget()) {
        window->show();
        window->raise();
    }
}

bool CMainFrame::ResolveReportSource()
{
    if (!m_explorerPane)
        return false;
    ReportWindow();
    m_strReportItem.clear();
    m_strReportUserGroup.clear();
    m_strReportParmFile.clear();
    m_nReportKind = -1;
    const QTreeWidgetItem *node = m_explorerPane->Tree()->currentItem();
    if (!node)
        return false;
    const auto select = [this](int kind, const QString &item, const QString &group,
                               const QString &file) {
        m_nReportKind = kind;
        m_strReportItem = item;
        m_strReportUserGroup = group;
        m_strReportParmFile = file;
        return true;
    };
    const QString all = QStringLiteral("ALL");
    const QString text = node->text(0);
    const QString parmNode = m_explorerPane->TreeDriveTitle(1);
    const QString keypadNode = m_explorerPane->TreeTitle(8);
    if (text == parmNode)
        return select(0, all, {}, {});
    if (text == keypadNode)
        return select(3, all, {}, {});
    const QTreeWidgetItem *parent = node->parent();
    if (!parent)
        return false;
    const QString parentText = parent->text(0);
    if (parentText == m_explorerPane->TreeDriveTitle(2))
        return select(2, {}, text, {});
    if (parentText == parmNode)
        return select(0, text, {}, {});
    if (m_explorerPane->IsParmFilesNode(parent))
        return select(1, all, {}, text);
    if (parentText == keypadNode)
        return select(3, text, {}, {});
    if (m_explorerPane->IsParmFilesNode(parent->parent()))
        return select(1, text, {}, parentText);
    return false;
}

void CMainFrame::RegisterReportCommands()
{
    for (int id : {IdReport, IdReportButton, IdMenuReport}) {
        SetCommandHandler(id, [this](int) { OnReport(); });
        SetCommandRule(id, [this] { return ResolveReportSource(); });
    }
}

void CMainFrame::CreateStatusBar()
{
    QStatusBar *bar = statusBar();
    bar->setStyleSheet(QStringLiteral("QStatusBar::item { border: none; }"));

    m_graphModePane = new QLabel(bar);
    m_graphModePane->setObjectName(QStringLiteral("pane%1").arg(IdPaneGraphMode));
    m_graphModePane->setFixedWidth(150);
    QFont font(QStringLiteral("Tahoma"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(14);
    font.setBold(true);
    m_graphModePane->setFont(font);
    QPalette red = m_graphModePane->palette();
    red.setColor(QPalette::WindowText, QColor(255, 0, 0));
    m_graphModePane->setPalette(red);
    bar->addPermanentWidget(m_graphModePane);

    m_statusTextPane = new QLabel(bar);
    m_statusTextPane->setObjectName(QStringLiteral("pane%1").arg(IdPaneStatusText));
    m_statusTextPane->setMinimumWidth(100);
    bar->addPermanentWidget(m_statusTextPane);

    m_progress = new QProgressBar(bar);
    m_progress->setObjectName(QStringLiteral("pane%1").arg(IdPaneProgress));
    m_progress->setFixedWidth(200);
    m_progress->setTextVisible(false);
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    m_progressStep = 1;
    bar->addPermanentWidget(m_progress);
    m_progress->hide();
}

QAction *CMainFrame::CommandAction(int id)
{
    auto it = m_actions.find(id);
    if (it != m_actions.end())
        return it->second;
    auto *action = new QAction(this);
    action->setData(id);
    m_actions.emplace(id, action);
    action->setEnabled(IsCommandEnabled(id));
    connect(action, &QAction::triggered, this, [this, id] { DispatchCommand(id); });
    return action;
}

void CMainFrame::SetCommandHandler(int id, CommandHandler handler)
{
    if (handler)
        m_handlers[id] = std::move(handler);
    else
        m_handlers.erase(id);
    CommandAction(id)->setEnabled(IsCommandEnabled(id));
}

void CMainFrame::SetCommandRule(int id, CommandRule rule)
{
    if (rule)
        m_rules[id] = std::move(rule);
    else
        m_rules.erase(id);
    CommandAction(id)->setEnabled(IsCommandEnabled(id));
}

bool CMainFrame::IsCommandEnabled(int id) const
{
    if (m_handlers.count(id) == 0)
        return false;
    const CommandEntry *entry = findCommand(id);
    if (entry && entry->rule != TableRule::Always && entry->rule != TableRule::Owner)
        return IsCommandEnabled(id, Snapshot());
    return IsCommandEnabled(id, CommandSnapshot{});
}

CommandSnapshot CMainFrame::Snapshot() const
{
    CommandSnapshot s;
    s.stationKey = m_strCurStationKey;
    if (connections::CCommConfig *config = m_host.StationConfig())
        s.commMode = config->Read([](const connections::CCommConfig::Data &d) { return d.commMode; });
    if (IsDriveCurrent() && m_registry) {
        if (const auto info = m_registry->Lookup(m_strCurStationKey.toStdString())) {
            s.registered = true;
            s.modelCode = info->GetModelNumber();
        }
    }
    s.keypadConnected = m_nKeypadConnected != 0;
    s.parmFileNodeChosen = m_bParmFileChosen;
    s.userGroupNodeChosen = m_bUserGroupChosen;
    return s;
}

bool CMainFrame::IsCommandEnabled(int id, const CommandSnapshot &snapshot) const
{
    if (m_handlers.count(id) == 0)
        return false;
    if (const CommandEntry *entry = findCommand(id); entry && !EvaluateRule(entry->rule, snapshot))
        return false;
    const auto rule = m_rules.find(id);
    if (rule == m_rules.end())
        return true;
    // A copy: the rule may replace rules while it runs.
    const CommandRule ask = rule->second;
    return ask();
}

void CMainFrame::UpdateCommandStates()
{
    // A rule that asks for an update, or a state change it causes, does not
    // start another round.
    if (m_destroying || m_updatingCommands)
        return;
    m_updatingCommands = true;
    // The ids first: a rule may make actions (CommandAction) meanwhile.
    std::vector<int> ids;
    ids.reserve(m_actions.size());
    for (const auto &entry : m_actions)
        ids.push_back(entry.first);
    const CommandSnapshot snapshot = Snapshot();
    for (const int id : ids) {
        QAction *action = CommandAction(id);
        const bool enabled = IsCommandEnabled(id, snapshot);
        if (action->isEnabled() != enabled)
            action->setEnabled(enabled);
    }
    m_updatingCommands = false;
}

bool CMainFrame::DispatchCommand(int id)
{
    auto it = m_handlers.find(id);
    if (it == m_handlers.end() || !IsCommandEnabled(id))
        return false;
    // A copy: the handler may replace itself.
    const CommandHandler handler = m_handlers.at(id);
    // The handler may close and delete the frame.
    const QPointer<CMainFrame> self(this);
    handler(id);
    if (self)
        UpdateCommandStates();
    return true;
}

void CMainFrame::RegisterFrameOwnCommands()
{
    for (int id = IdFirstPaneCommand; id <= IdLastPaneCommand; ++id)
        SetCommandHandler(id, [this](int pane) { ShowPane(pane); });
    // The help button runs the program's help command (no help command: it
    // does nothing).
    SetCommandHandler(IdHelpButton, [this](int) { DispatchCommand(IdHelp); });
    RegisterTableCommands();
}

void CMainFrame::RegisterTableCommands()
{
    // The frame's own commands of the table; their enable rules are the
    // table's.
    SetCommandHandler(IdRunForward, [this](int) { OnRunForward(); });
    SetCommandHandler(IdStop, [this](int) { OnStop(); });
    SetCommandHandler(IdRunReverse, [this](int) { OnRunReverse(); });
    SetCommandHandler(IdMenuExit, [this](int) { close(); });
    SetCommandHandler(IdMenuSaveEeprom, [this](int) { SaveToEeprom(); });
    SetCommandHandler(IdMenuCommonConfig, [this](int) { OnCommonConfig(); });
    // The idle update: the toolbar follows states that change without a
    // command (a drive that stops answering, a file that gets modified).
    m_idleTimer = new QTimer(this);
    m_idleTimer->setInterval(IdleUpdateMs);
    connect(m_idleTimer, &QTimer::timeout, this, [this] {
        if (isActiveWindow())
            UpdateCommandStates();
    });
    m_idleTimer->start();
}

void CMainFrame::RegisterFrameCommands()
{
    // A copy: an entry may register further entries for later frames.
    const auto entries = shellHooks().frameCommands;
    for (const auto &registerCommands : entries) {
        if (registerCommands)
            registerCommands(*this);
    }
    UpdateCommandStates();
}

QMenu *CMainFrame::TopMenu(int index) const
{
    return index >= 0 && index < TopMenuCount ? m_topMenus[index] : nullptr;
}

void CMainFrame::SetTopMenuText(int index, const QString &text)
{
    QMenu *menu = TopMenu(index);
    if (!menu)
        return;
    QAction *entry = menu->menuAction();
    entry->setText(text);
    entry->setToolTip(QString());
    entry->setVisible(!text.isEmpty());
    entry->setEnabled(!text.isEmpty());
}

void CMainFrame::SetToolbarButtonText(QToolBar *bar, int index, const QString &text)
{
    if (!bar)
        return;
    int k = 0;
    for (QAction *action : bar->actions()) {
        if (action->isSeparator() || !qobject_cast<QToolButton *>(bar->widgetForAction(action)))
            continue;
        if (k++ == index) {
            action->setText(text);
            action->setToolTip(QString());
            return;
        }
    }
}

QDockWidget *CMainFrame::Pane(int id) const
{
    switch (id) {
    case IdExplorerPane:
        return m_explorerDock;
    case IdEventPane:
        return m_eventDock;
    case IdResultPane:
        return m_resultDock;
    case IdTripPane:
        return m_tripDock;
    default:
        return nullptr;
    }
}

void CMainFrame::ShowPane(int id)
{
    if (id == IdExplorerPane)
        return;
    if (QDockWidget *dock = Pane(id)) {
        dock->show();
        dock->raise();
    }
}

QMdiSubWindow *CMainFrame::AddSubWindow(QWidget *view)
{
    auto *sub = new CViewSubWindow;
    sub->setWidget(view);
    sub->setAttribute(Qt::WA_DeleteOnClose);
    m_mdiArea->addSubWindow(sub);
    return sub;
}

QLabel *CMainFrame::StatusPane(int id) const
{
    if (id == IdPaneGraphMode)
        return m_graphModePane;
    if (id == IdPaneStatusText)
        return m_statusTextPane;
    return nullptr;
}

void CMainFrame::ShowStatusText(const QString &text)
{
    if (m_statusTextPane)
        m_statusTextPane->setText(text);
}

// The posted calls pass through the frame's own lock, so the GUI thread sees
// everything the posting thread wrote; they run in the order of the Post
// calls of all threads. One wake-up of the GUI thread runs every call
// posted before it gets there.
void CMainFrame::Post(std::function<void()> call)
{
    bool wake = false;
    {
        std::lock_guard lock(m_postedMutex);
        wake = m_posted.empty();
        m_posted.push_back(std::move(call));
    }
    if (wake)
        QMetaObject::invokeMethod(this, "takePosted", Qt::QueuedConnection);
}

void CMainFrame::takePosted()
{
    std::vector<std::function<void()>> calls;
    {
        std::lock_guard lock(m_postedMutex);
        calls.swap(m_posted);
    }
    for (auto &call : calls)
        call();
}

void CMainFrame::PostStatusText(QString text)
{
    Post([this, text = std::move(text)] { ShowStatusText(text); });
}

void CMainFrame::PostProgressRange(int lower, int upper)
{
    Post([this, lower, upper] { m_progress->setRange(lower, upper); });
}

void CMainFrame::PostProgressPos(int pos)
{
    Post([this, pos] { m_progress->setValue(pos); });
}

void CMainFrame::PostProgressStep(int step)
{
    Post([this, step] { m_progressStep = step; });
}

void CMainFrame::PostProgressStepIt()
{
    // Past the upper end the bar starts again at the lower end, as the
    // common progress control does.
    Post([this] {
        int next = m_progress->value() + m_progressStep;
        if (next > m_progress->maximum())
            next = m_progress->minimum() + (next - m_progress->maximum());
        m_progress->setValue(next);
    });
}

void CMainFrame::PostProgressShow(bool visible)
{
    Post([this, visible] { m_progress->setVisible(visible); });
}

void CMainFrame::StartTripScanTimer(int periodMs)
{
    m_tripTimer->start(periodMs);
}

void CMainFrame::SetTripScanHandler(std::function<void()> handler)
{
    m_tripScanHandler = std::move(handler);
}

int CMainFrame::OpenParmFile(const QString &path)
{
    return m_fileStore->OpenFile(path.toStdString(), true);
}

int CMainFrame::OpenUserGroup(const QString &path, const QString &title)
{
    const int result = m_userStore->OpenFile(m_strCurStationKey.toStdString(), path.toStdString(),
                                             title.toStdString());
    if (result == 0 && m_explorerPane)
        m_explorerPane->RefreshUserGroupNodes();
    return result;
}

bool CMainFrame::IsDriveCurrent() const
{
    return !m_strCurStationKey.isEmpty() && m_strCurStationKey != QLatin1String("Keypad");
}

bool CMainFrame::IsStationCurrent() const
{
    return !m_strCurStationKey.isEmpty();
}

bool CMainFrame::focusNextPrevChild(bool)
{
    return false;
}

void CMainFrame::closeEvent(QCloseEvent *event)
{
    if (m_closed) {
        event->accept();
        return;
    }
    connections::ProgramFlags &flags = m_host.Flags();
    // First, so that whatever asks the user from now on gets its answer at
    // once.
    flags.closing = true;

    // A modal dialog may run a job that calls the drivers; the close may even
    // arrive inside its event loop. End the dialog through its Cancel path
    // and shut down once it has returned.
    if (QWidget *modal = QApplication::activeModalWidget(); modal && modal != this) {
        event->ignore();
        if (modal == m_rejectedModal.data())
            return; // already cancelling; the pending retry closes
        m_closeLoopLevel = QThread::currentThread()->loopLevel();
        m_rejectedModal = modal;
        qCDebug(lcFrame) << "Close waits for the modal dialog";
        if (auto *dialog = qobject_cast<QDialog *>(modal))
            dialog->reject();
        else
            modal->close();
        QTimer::singleShot(kCloseRetryMs, this, &CMainFrame::RetryCloseWhenModalEnded);
        return;
    }

    QApplication::setOverrideCursor(Qt::WaitCursor);
    qCDebug(lcFrame) << "Stop Monitoring";
    m_host.StopMonitoringThread();
    qCDebug(lcFrame) << "Kill Timer - Trip Monitoring";
    m_tripTimer->stop();
    qCDebug(lcFrame) << "Wait Trip Scan and Monitoring";
    while (flags.tripScanBusy.load() || flags.monitoringActive.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    qCDebug(lcFrame) << "Exit Drivers";
    m_host.ExitDrivers();
    qCDebug(lcFrame) << "Save Layout";
    SaveLayout();
    QApplication::restoreOverrideCursor();

    m_closed = true;
    event->accept();
}

void CMainFrame::RetryCloseWhenModalEnded()
{
    // Wait while the rejected dialog is still up (its job may take a moment
    // to cancel), and while the event loop in which the close arrived (the
    // dialog's exec()) has not returned. Another modal dialog: the next
    // close() rejects that one in turn.
    QWidget *modal = QApplication::activeModalWidget();
    const bool rejectedStillUp = modal && modal == m_rejectedModal.data();
    const bool inSameLoop = !modal && m_closeLoopLevel > 1
                            && QThread::currentThread()->loopLevel() >= m_closeLoopLevel;
    if (rejectedStillUp || inSameLoop) {
        QTimer::singleShot(kCloseRetryMs, this, &CMainFrame::RetryCloseWhenModalEnded);
        return;
    }
    close();
}

void CMainFrame::SaveLayout()
{
    QSettings settings;
    settings.setValue(QStringLiteral("CommandBars"), saveState());
    if (m_explorerDock)
        settings.setValue(QStringLiteral("NormalLayout"), m_explorerDock->saveGeometry());
}

// ---- Title ----

int CMainFrame::SetFrameTitle(const QString &text)
{
    m_strTitle = text;
    UpdateFrameTitle();
    return 0;
}

void CMainFrame::FollowCurrentSubWindow(QMdiSubWindow *sub)
{
    if (sub != m_titledSub) {
        disconnect(m_titledSubTitle);
        m_titledSub = sub;
        if (sub)
            m_titledSubTitle = connect(sub, &QWidget::windowTitleChanged, this,
                                       &CMainFrame::UpdateFrameTitle);
    }
    UpdateFrameTitle();
}

// "<title> - <document>", as a frame of several documents names the one in
// front; the title alone while no view is open. The view keeps being named
// while the focus is outside the view area (currentSubWindow).
void CMainFrame::UpdateFrameTitle()
{
    QString title = m_strTitle;
    while (title.endsWith(QLatin1Char('\n')) || title.endsWith(QLatin1Char('\r')))
        title.chop(1);
    QString document;
    if (m_titledSub) {
        document = m_titledSub->widget() ? m_titledSub->widget()->windowTitle() : QString();
        if (document.isEmpty())
            document = m_titledSub->windowTitle();
    }
    if (title.isEmpty() || document.isEmpty())
        setWindowTitle(title.isEmpty() ? document : title);
    else
        setWindowTitle(title + QStringLiteral(" - ") + document);
}

// ---- Station commands ----

QString CMainFrame::Text(std::string_view section, std::string_view key,
                         const QString &fallback) const
{
    const std::string text = m_host.Texts().GetString(section, key);
    return text.empty() ? fallback : QString::fromStdString(text);
}

bool CMainFrame::Ask(const QString &text, bool withCancel)
{
    const PromptAnswer answer =
        connections::askUser(text.toStdString(),
                             withCancel ? PromptButtons::OkCancel : PromptButtons::Ok,
                             PromptIcon::Warning);
    return answer == PromptAnswer::Ok;
}

void CMainFrame::RegisterStationCommands()
{
    SetCommandHandler(IdDeleteStation, [this](int) { OnDeleteStation(); });
    SetCommandRule(IdDeleteStation, [this] { return IsStationCurrent(); });
    SetCommandHandler(IdMenuDeleteStation, [this](int) { OnDeleteStation(); });
    SetCommandHandler(IdMenuAddRtuStation, [this](int) { OnAddRtuStation(); });
    SetCommandHandler(IdMenuAddTcpStation, [this](int) { OnAddTcpStation(); });
    SetCommandHandler(IdRefreshStatusFields, [this](int) { OnRefreshStatusFields(); });
    // The add commands open the add dialogs, and are offered while some are
    // registered.
    const auto dialogsRegistered = [] { return explorer::addStationDialogs() != nullptr; };
    auto add = [&](int id, void (CMainFrame::*handler)()) {
        SetCommandHandler(id, [this, handler](int) { (this->*handler)(); });
        SetCommandRule(id, dialogsRegistered);
    };
    add(IdAddTcpStation, &CMainFrame::OnAddTcpStation);
    add(IdAddRtuStation, &CMainFrame::OnAddRtuStation);
    add(IdAdd485Station, &CMainFrame::OnAdd485Station);
    // "Add Drive" on a channel node: the bus of the node last right-clicked.
    SetCommandHandler(IdAddStation, [this](int) {
        switch (m_explorerPane ? m_explorerPane->AddBus() : 0) {
        case 2:
            OnAddTcpStation();
            break;
        case 3:
            OnAddRtuStation();
            break;
        case 4:
            OnAdd485Station();
            break;
        default:
            break;
        }
    });
    SetCommandRule(IdAddStation, dialogsRegistered);
    for (int id : {IdSerialConfig, IdToolbarSerialConfig, IdMenuSerialConfig}) {
        SetCommandHandler(id, [this](int) { OnSerialConfig(); });
        SetCommandRule(id, dialogsRegistered);
    }
}

void CMainFrame::RemoveChannelStations(int bus)
{
    if (bus < connections::BusTcp || bus > connections::BusZp485)
        return;
    connections::CCommConfig *config = m_host.StationConfig();
    if (config && config->DeleteAllStations(bus) == 0 && m_explorerPane)
        m_explorerPane->RebuildChannelNodes(bus + 2);
}

void CMainFrame::OnSerialConfig()
{
    explorer::IAddStationDialogs *dialogs = explorer::addStationDialogs();
    if (!dialogs)
        return;
    const explorer::SerialConfigResult result = dialogs->OpenSerialConfig(*this);
    if (!result.accepted)
        return;
    if (result.rtuPortTurnedOff)
        RemoveChannelStations(connections::BusRtu);
    if (result.zp485PortTurnedOff)
        RemoveChannelStations(connections::BusZp485);
}

void registerStationCommands()
{
    shellHooks().frameCommands.push_back(
        [](CMainFrame &frame) { frame.RegisterStationCommands(); });
}

void CMainFrame::OnAddTcpStation()
{
    if (m_host.IsProxyStart()) {
        Ask(Text("Message", "IntegratedMsg01"), false);
        return;
    }
    if (explorer::IAddStationDialogs *dialogs = explorer::addStationDialogs())
        dialogs->OpenTcp(*this);
}

void CMainFrame::OnAddRtuStation()
{
    AddSerialStation(connections::BusRtu);
}

void CMainFrame::OnAdd485Station()
{
    AddSerialStation(connections::BusZp485);
}

void CMainFrame::AddSerialStation(int bus)
{
    if (m_host.IsProxyStart()) {
        Ask(Text("Message", "IntegratedMsg01"), false);
        return;
    }
    connections::CCommConfig *config = m_host.StationConfig();
    if (!config)
        return;
    const bool noPort = config->Read([bus](const connections::CCommConfig::Data &d) {
        const auto &settings = bus == connections::BusRtu ? d.rtuSettings : d.zp485Settings;
        return settings.comPort[0] == '\0';
    });
    if (noPort) {
        const QString message = Text("Message", "Main01", QStringLiteral("Select COM Port"));
        Ask((bus == connections::BusRtu ? QStringLiteral("Modbus-RTU %1")
                                        : QStringLiteral("ZP485 %1"))
                .arg(message),
            false);
        return;
    }
    if (explorer::IAddStationDialogs *dialogs = explorer::addStationDialogs())
        dialogs->OpenSerial(*this, bus, 0);
}

void CMainFrame::OnDeleteStation()
{
    if (m_strCurStationKey == QLatin1String("Keypad")) {
        if (m_nKeypadConnected) {
            m_nKeypadConnected = 0;
            if (m_explorerPane)
                m_explorerPane->RemoveKeypadNode();
        }
        return;
    }
    connections::CCommConfig *config = m_host.StationConfig();
    if (!config)
        return;
    const QString question = Text("Message", "Main06", QStringLiteral("Delete Station?"));
    const int bus = m_nCurBusType;
    QString text;
    switch (bus) {
    case connections::BusTcp:
        text = QStringLiteral("TYPE : Modbus-TCP\nIP : %1\n%2").arg(m_strCurIp, question);
        break;
    case connections::BusRtu:
        text = QStringLiteral("TYPE : Modbus-RTU\nNo. : %1\n%2").arg(m_nCurStationNo).arg(question);
        break;
    case connections::BusZp485:
        text = QStringLiteral("TYPE : ZP485\nNo. : %1\n%2").arg(m_nCurStationNo).arg(question);
        break;
    default:
        return;
    }
    if (!Ask(text, true))
        return;
    const int deleted = bus == connections::BusTcp
                            ? config->DeleteTcpStation(bus, m_strCurIp.toStdString())
                            : config->DeleteSerialStation(bus, m_nCurStationNo);
    if (deleted != 0)
        return;
    if (const auto &deletedHook = shellHooks().stationDeleted)
        deletedHook(m_strCurStationKey);
    if (m_explorerPane)
        m_explorerPane->RebuildChannelNodes(bus + 2);
    if (CTemplateRegistry *views = m_host.ViewRegistry()) {
        if (QWidget *overview = views->View(ViewKind::ConnectionInfo))
            overview->setWindowTitle(Text("Tree Title", "1"));
    }
    m_strCurStationKey.clear();
    UpdateCommandStates();
}

QString CMainFrame::SetCurrentStation(const QString &channel, const QString &address)
{
    // The command states follow the new station once it is set.
    struct UpdateAfter {
        CMainFrame &frame;
        ~UpdateAfter() { frame.UpdateCommandStates(); }
    } updateAfter{*this};
    const QString tcpChannel = Text("Tree Title", "2");
    const QString rtuChannel = Text("Tree Title", "3");
    auto record = [this](const QString &key) { return m_registry->Lookup(key.toStdString()); };
    if (channel == tcpChannel) {
        m_strCurStationKey = QStringLiteral("TCP_%1").arg(address);
        m_nCurBusType = connections::BusTcp;
        m_strCurIp = address;
        if (const auto info = record(m_strCurStationKey))
            return QStringLiteral("%1 IP:%2 MX-%3 V%4")
                .arg(channel, address, QString::fromStdString(info->GetModelName()),
                     QString::fromStdString(info->GetDataFileVersion()));
        return QStringLiteral("%1 IP:%2 MX-RK4 V1.00").arg(channel, address);
    }
    if (channel == rtuChannel) {
        const int number = leadingNumber(address);
        m_strCurStationKey = QStringLiteral("RTU_%1").arg(number);
        m_nCurBusType = connections::BusRtu;
        m_nCurStationNo = number;
        const QString label =
            Text("Message", "MainAppMsg03", QStringLiteral("Station Address"));
        const QString head = channel + QLatin1Char(' ') + label + QLatin1Char(':')
                             + QString::number(number);
        if (const auto info = record(m_strCurStationKey))
            return head + QStringLiteral(" MX-") + QString::fromStdString(info->GetModelName())
                   + QStringLiteral(" V") + QString::fromStdString(info->GetDataFileVersion());
        return head + QStringLiteral(" MX-RK4 V1.00");
    }
    m_strCurStationKey.clear();
    return QString();
}

void CMainFrame::ApplyHzRpmMode(int mode)
{
    connections::CCommConfig *config = m_host.StationConfig();
    if (!config)
        return;
    const bool changed = config->Modify([mode](connections::CCommConfig::Data &d) {
        if (d.hzRpmMode == mode)
            return false;
        d.hzRpmMode = mode;
        d.setChanged(connections::CCommConfig::CommonChanged);
        return true;
    });
    if (!changed)
        return;
    if (const auto &refresh = shellHooks().refreshOnlineGroup)
        refresh();
    if (const auto &refresh = shellHooks().refreshUserGroupView)
        refresh();
}

void CMainFrame::OnRefreshStatusFields()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const QString key =
        shellHooks().onlineViewStationKey ? shellHooks().onlineViewStationKey() : QString();
    const auto info = key.isEmpty() ? nullptr : m_registry->Lookup(key.toStdString());
    const int before[2] = {info ? info->GetMotor1Poles() : 0, info ? info->GetMotor2Poles() : 0};
    m_registry->RefreshStatusFields();
    const bool rpm = m_host.StationConfig()
                     && m_host.StationConfig()->Read(
                            [](const connections::CCommConfig::Data &d) { return d.hzRpmMode; })
                            == 1;
    if (info && rpm
        && (info->GetMotor1Poles() != before[0] || info->GetMotor2Poles() != before[1])) {
        if (const auto &refresh = shellHooks().refreshOnlineGroup)
            refresh();
    }
    QApplication::restoreOverrideCursor();
}

QString CMainFrame::GetStationName(int bus, const QString &key) const
{
    connections::CCommConfig *config = m_host.StationConfig();
    if (!config || key.size() < 5)
        return QString();
    const std::string rest = key.mid(4).toStdString();
    if (bus == connections::BusTcp) {
        return config->Read([&rest](const connections::CCommConfig::Data &d) {
            for (const auto &station : d.tcpStations) {
                if (rest == station->stationIp)
                    return QString::fromLocal8Bit(station->stationName);
            }
            return QString();
        });
    }
    if (bus != connections::BusRtu && bus != connections::BusZp485)
        return QString();
    const int number = leadingNumber(QString::fromStdString(rest));
    if (number <= 0)
        return QString();
    return config->Read([bus, number](const connections::CCommConfig::Data &d) {
        const auto &list = bus == connections::BusRtu ? d.rtuStations : d.zp485Stations;
        for (const auto &station : list) {
            if (station->stationNo == number)
                return QString::fromLocal8Bit(station->stationName);
        }
        return QString();
    });
}

namespace {

void putText(char *field, std::size_t size, const QString &text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::memset(field, 0, size);
    std::memcpy(field, bytes.constData(), std::min<std::size_t>(size - 1, bytes.size()));
}

} // namespace

void CMainFrame::OnRunForward()
{
    RunControl(0);
}

void CMainFrame::OnStop()
{
    RunControl(1);
}

void CMainFrame::OnRunReverse()
{
    RunControl(2);
}

void CMainFrame::RunControl(int which)
{
    if (!IsStationCurrent())
        return;
    const std::string key = m_strCurStationKey.toStdString();
    const auto refuse = [this] {
        Ask(QStringLiteral("Drive : %1\n%2")
                .arg(m_strCurStationKey,
                     Text("Message", "AppMsg01", QStringLiteral("Status is Communicaion Error"))),
            false);
    };
    const auto info = m_registry->GetCommError(key, nullptr) == 0 ? m_registry->Lookup(key) : nullptr;
    if (!info) {
        refuse();
        return;
    }
    const int error = which == 0 ? info->RunForward() : which == 1 ? info->Stop() : info->RunReverse();
    // A command the drive refused or never received is told as a drive that
    // does not answer: the user must not take it for done.
    if (error != 0)
        refuse();
}

void CMainFrame::SaveToEeprom()
{
    const std::string key = m_strCurStationKey.toStdString();
    const auto info = key.empty() ? nullptr : m_registry->Lookup(key);
    if (!info)
        return;
    const QString question = Text("Message", "EEPRomMsg01",
                                  QStringLiteral("Will you save the Keypad parameter to EEPRom?"));
    const PromptAnswer answer = connections::askUser(
        QStringLiteral("Station Name : %1\n%2").arg(m_strCurStationKey, question).toStdString(),
        PromptButtons::YesNo, PromptIcon::Question);
    if (answer != PromptAnswer::Yes)
        return;
    S_DEVICE_INFO device;
    std::memset(&device, 0, sizeof device);
    if (GetDeviceInfo(info->GetModelName().c_str(), info->GetDataFileVersion().c_str(),
                      info->GetCodeVersion().c_str(), &device)
            != 0
        || device.nEepromAddr <= 0)
        return;
    const QString channel = GetChannelName();
    const int bus = m_nCurBusType;
    const auto write = [&](int value) {
        S_POINT_VAL record;
        std::memset(&record, 0, sizeof record);
        putText(record.channelName, sizeof record.channelName, channel);
        putText(record.stationName, sizeof record.stationName, m_strCurStationKey);
        record.registerAddress = device.nEepromAddr;
        record.dataType = 1;
        record.value = value;
        record.error = 1;
        record.status = 9;
        const int result = connections::dispatch::SetValue(bus, 1, &record, 10000);
        return result == 0 && record.rawError == 0 && record.error == 0;
    };
    bool done = false;
    {
        WaitCursor wait;
        done = write(0) && write(1);
    }
    const QString outcome =
        done ? Text("Message", "EEPRomMsg02", QStringLiteral("Writing to EEPRom has completed"))
             : Text("Message", "EEPRomMsg03", QStringLiteral("Writing to EEPRom has failed"));
    connections::askUser(
        QStringLiteral("Station Name : %1\n%2").arg(m_strCurStationKey, outcome).toStdString(),
        PromptButtons::Ok, PromptIcon::Information);
}

void CMainFrame::OnCommonConfig()
{
    connections::CCommConfig *config = m_host.StationConfig();
    if (!config)
        return;
    if (!m_commonConfigDlg)
        m_commonConfigDlg = new CDlgCommonConfig(
            m_host.Texts(), *config, [this] { OnRefreshStatusFields(); }, this);
    if (m_commonConfigDlg->DoModal() != QDialog::Accepted)
        return;
    ApplyCommonSettings(m_commonConfigDlg->CommMode(), m_commonConfigDlg->HzRpmMode());
}

void CMainFrame::ApplyCommonSettings(int commMode, int hzRpmMode)
{
    connections::CCommConfig *config = m_host.StationConfig();
    if (!config)
        return;
    const int before = config->Modify([commMode](connections::CCommConfig::Data &d) {
        const int old = d.commMode;
        if (old != commMode) {
            d.commMode = commMode;
            d.setChanged(connections::CCommConfig::CommonChanged);
        }
        return old;
    });
    // A bus turned off loses its stations; one turned on is started by the
    // next start of the program.
    const int bits[] = {CDlgCommonConfig::ModeTcp, CDlgCommonConfig::ModeRtu,
                        CDlgCommonConfig::ModeZp485};
    for (int bus = 0; bus < 3; ++bus) {
        if ((before & bits[bus]) && !(commMode & bits[bus]))
            RemoveChannelStations(bus);
    }
    ApplyHzRpmMode(hzRpmMode);
    UpdateCommandStates();
}

// ---- Parameter services on the current station ----

parm::StationContext CMainFrame::CurrentStationContext() const
{
    return parm::MakeStationContext(m_strCurStationKey.toStdString(), m_nCurBusType,
                                    m_registry.get());
}

QString CMainFrame::GetChannelName() const
{
    return QString::fromStdString(parm::GetChannelName(m_nCurBusType));
}

int CMainFrame::GetParmAddress(int group, int code) const
{
    return parm::GetParmAddress(CurrentStationContext(), group, code);
}

int CMainFrame::SplitParmAddress(int address, int *group, int *code) const
{
    return parm::SplitParmAddress(CurrentStationContext(), address, group, code);
}

int CMainFrame::StoreParmValue(int group, int code, int value, const parm::CParmValueTable &table,
                               bool valid) const
{
    return parm::StoreParmValue(CurrentStationContext(), group, code, value, table, valid);
}

QString CMainFrame::GetGroupName(int group, const S_PARA_SPEC *spec)
{
    return QString::fromStdString(parm::GetGroupName(group, spec));
}

int CMainFrame::FindGroupNumber(const QString &name, const S_PARA_SPEC *spec)
{
    return parm::FindGroupNumber(name.toStdString(), spec);
}

int CMainFrame::GetParmNumber(const QString &groupName, const QString &code,
                              const S_PARA_SPEC *spec) const
{
    return parm::GetParmNumber(CurrentStationContext(), groupName.toStdString(),
                               code.toStdString(), spec);
}

QString CMainFrame::FormatValue(int value, int count, int type, const S_MSG_SPEC *msg)
{
    return QString::fromStdString(parm::FormatValue(value, count, type, msg));
}

QString CMainFrame::FormatParmValue(int groupIndex, int code, int value, const S_PARA_SPEC *spec,
                                    const S_MSG_SPEC *msg, QString *unit)
{
    // The service leaves the unit as it was when the parameter is not found.
    std::string unitText = unit ? unit->toStdString() : std::string();
    const std::string text =
        parm::FormatParmValue(groupIndex, code, value, spec, msg, unit ? &unitText : nullptr);
    if (unit)
        *unit = QString::fromStdString(unitText);
    return QString::fromStdString(text);
}

} // namespace corvane::shell
