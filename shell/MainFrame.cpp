#include "corvane/shell/MainFrame.h"

#include "corvane/appdir.h"
#include "corvane/connections/ParmOnlineMap.h"
#include "corvane/parameters/ParmFileStore.h"
#include "corvane/respak/ResourceLoader.h"
#include "corvane/shell/EventLogDlg.h"

#include <QAction>
#include <QApplication>
#include <QBitmap>
#include <QCloseEvent>
#include <QDialog>
#include <QDockWidget>
#include <QFile>
#include <QLabel>
#include <QLoggingCategory>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QSettings>
#include <QSplashScreen>
#include <QStatusBar>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <chrono>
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
    , m_registry(std::make_unique<connections::CParmOnlineMap>())
{
    m_tripTimer = new QTimer(this);
    m_tripTimer->setSingleShot(true);
    m_tripTimer->setObjectName(QStringLiteral("tripScanTimer"));
    connect(m_tripTimer, &QTimer::timeout, this, [this] {
        if (m_tripScanHandler)
            m_tripScanHandler();
    });
    LoadSkin();
}

CMainFrame::~CMainFrame() = default;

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
    // 1. Splash, magenta transparent, at most 2 s; hidden once the frame is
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
    m_explorerDock->setWidget(new QWidget(m_explorerDock));
    addDockWidget(Qt::LeftDockWidgetArea, m_explorerDock);
    resizeDocks({m_explorerDock}, {270}, Qt::Horizontal);

    // 8. Title.
    setWindowTitle(m_resources.string(57344));

    // 9.
    closeSplash();

    // 10-12.
    CreateDocks();
    CreateStatusBar();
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
    // The trip history and the result list fill their panes themselves.
    m_tripDock->setWidget(new QWidget(m_tripDock));
    m_resultDock->setWidget(new QWidget(m_resultDock));
    m_eventDock->raise();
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
    action->setEnabled(m_handlers.count(id) != 0);
    connect(action, &QAction::triggered, this, [this, id] { DispatchCommand(id); });
    m_actions.emplace(id, action);
    return action;
}

void CMainFrame::SetCommandHandler(int id, CommandHandler handler)
{
    const bool enabled = static_cast<bool>(handler);
    if (enabled)
        m_handlers[id] = std::move(handler);
    else
        m_handlers.erase(id);
    CommandAction(id)->setEnabled(enabled);
}

bool CMainFrame::DispatchCommand(int id)
{
    auto it = m_handlers.find(id);
    if (it == m_handlers.end())
        return false;
    // A copy: the handler may replace itself.
    const CommandHandler handler = it->second;
    handler(id);
    return true;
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
// calls of all threads.
void CMainFrame::Post(std::function<void()> call)
{
    {
        std::lock_guard lock(m_postedMutex);
        m_posted.push_back(std::move(call));
    }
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

} // namespace corvane::shell
