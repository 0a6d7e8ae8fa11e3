// The compare dialog and its job on the transfer worker.
#include "corvane/transfer/DlgCompareParm.h"

#include "corvane/connections/CommConfig.h"
#include "corvane/connections/Dispatch.h"
#include "corvane/connections/ParmOnlineInfo.h"
#include "corvane/connections/ParmOnlineMap.h"
#include "corvane/connections/ProgramServices.h"
#include "corvane/parameters/ParmFileInfo.h"
#include "corvane/parameters/ParmFileStore.h"
#include "corvane/prompt.h"
#include "corvane/shell/MainFrame.h"
#include "corvane/shell/ShellHooks.h"
#include "corvane/text.h"
#include "corvane/transfer/GuiCalls.h"
#include "corvane/transfer/ResultListDlg.h"
#include "corvane/transfer/TransferFrame.h"
#include "corvane/transfercore/TransferRules.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QCursor>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <system_error>

namespace corvane::transfer {

namespace {

std::string languageText(std::string_view section, std::string_view key)
{
    return connections::programServices().GetLanguageText(section, key);
}

// The lookup runs anew on each call. An empty answer counts as "not found" and yields builtIn,
// read as UTF-8.
QString dialogText(std::string_view key, const char *builtIn = "")
{
    const std::string t = languageText("Dialog Compare", key);
    return t.empty() ? QString::fromUtf8(builtIn) : QString::fromStdString(t);
}

// Unlike dialogText(), this needs no built-in text: a button whose key has no text keeps the
// caption the constructor gave it.
void setIfFound(QAbstractButton *b, std::string_view section, std::string_view key)
{
    const std::string t = languageText(section, key);
    if (!t.empty())
        b->setText(QString::fromStdString(t));
}

} // namespace

// One side of a compare as the job sees it. Of record, file, defaults and keypad exactly one is
// set, by FindDrive(), FindFile(), FindTemplate() or the keypad branch of Compare(), and tableOf
// picks the value table by it. The model and the two versions feed Check(); spec drives the walk
// over the parameters. defaults is a borrowed pointer into the frame's file store, so that
// template has to stay loaded until the list is filled.
struct CDlgCompareParm::Target {
    int model = 0;
    int dataFileVersion = 0;
    int codeVersion = 0;
    const S_PARA_SPEC *spec = nullptr;
    const S_MSG_SPEC *msg = nullptr;
    std::shared_ptr<connections::CParmOnlineInfo> record; // a drive
    std::shared_ptr<parameters::CParmFileInfo> file;      // a parameter file
    const parameters::CParmFileInfo *defaults = nullptr;  // a data-file template
    bool keypad = false;
    QString label;
};

// Builds all controls first, connects them next and fills them last. The texts set here are the
// fallbacks that ApplyLanguage() replaces where a translation exists, so that call has to follow
// the creation of the widgets.
CDlgCompareParm::CDlgCompareParm(shell::CMainFrame *frame, connections::CCommConfig *config,
                                 QWidget *parent)
    : QDialog(parent ? parent : frame), m_frame(frame), m_config(config)
{
    setObjectName(QString::number(IdDialog));
    setWindowTitle(QStringLiteral("Compare Parameter"));
    m_self = this;
    prepareGuiCalls();

    // Object names are the decimal control ids, so a control can be looked up by its id as text.
    auto named = [](QWidget *w, int id) {
        w->setObjectName(QString::number(id));
        return w;
    };
    auto radio = [&](int id) {
        auto *r = new QRadioButton(this);
        named(r, id);
        return r;
    };
    m_pFile1 = radio(IdTarget1File);
    m_pDrive1 = radio(IdTarget1Drive);
    m_pKeypad1 = radio(IdTarget1Keypad);
    m_pFile2 = radio(IdTarget2File);
    m_pDrive2 = radio(IdTarget2Drive);
    m_pDefault2 = radio(IdTarget2Default);
    m_pFile1->setText(QStringLiteral("File"));
    m_pDrive1->setText(QStringLiteral("Drive"));
    m_pKeypad1->setText(QStringLiteral("Keypad"));
    m_pFile2->setText(QStringLiteral("File"));
    m_pDrive2->setText(QStringLiteral("Drive"));
    m_pDefault2->setText(QStringLiteral("Default value"));
    // The button ids are the target kinds themselves, so idClicked hands SetTarget1Kind() a kind
    // without any mapping. The group also keeps its three radios exclusive.
    m_pRadios1 = new QButtonGroup(this);
    m_pRadios1->addButton(m_pFile1, Target1File);
    m_pRadios1->addButton(m_pDrive1, Target1Drive);
    m_pRadios1->addButton(m_pKeypad1, Target1Keypad);
    m_pRadios2 = new QButtonGroup(this);
    m_pRadios2->addButton(m_pFile2, Target2File);
    m_pRadios2->addButton(m_pDrive2, Target2Drive);
    m_pRadios2->addButton(m_pDefault2, Target2Default);
    // Checking a button from code does not emit idClicked, so neither kind setter runs for these
    // two calls.
    m_pFile1->setChecked(true);
    m_pFile2->setChecked(true);

    m_pPath1 = new QLineEdit(this);
    named(m_pPath1, IdPath1);
    m_pPath2 = new QLineEdit(this);
    named(m_pPath2, IdPath2);
    m_pBrowse1 = new QPushButton(QStringLiteral("..."), this);
    named(m_pBrowse1, IdBrowse1);
    m_pBrowse2 = new QPushButton(QStringLiteral("..."), this);
    named(m_pBrowse2, IdBrowse2);
    m_pBus1 = new QComboBox(this);
    named(m_pBus1, IdBus1);
    m_pBus2 = new QComboBox(this);
    named(m_pBus2, IdBus2);
    m_pStation1 = new QComboBox(this);
    named(m_pStation1, IdStation1);
    m_pStation2 = new QComboBox(this);
    named(m_pStation2, IdStation2);
    m_pGroup1 = new QGroupBox(this);
    named(m_pGroup1, IdGroup1);
    m_pGroup2 = new QGroupBox(this);
    named(m_pGroup2, IdGroup2);
    m_pCompare = new QPushButton(QStringLiteral("Compare"), this);
    named(m_pCompare, IdCompare);
    m_pClose = new QPushButton(QStringLiteral("Close"), this);
    named(m_pClose, IdClose);
    m_pCancel = new QPushButton(this);
    named(m_pCancel, IdCancel);
    m_pCancel->hide();
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter in a path field
    // would then press one of them.
    for (QPushButton *b : {m_pBrowse1, m_pBrowse2, m_pCompare, m_pClose, m_pCancel}) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }

    // Lays out one side in three columns: the radios across the top, then path and browse, then
    // bus and station. The path row and the bus row both exist; ShowTargetControls() shows one of
    // them at a time. Installing the layout on the box makes the box the parent of these widgets,
    // which is why EnableControls() has to treat the boxes with care.
    auto side = [](QGroupBox *box, QRadioButton *a, QRadioButton *b, QRadioButton *c,
                   QLineEdit *path, QPushButton *browse, QComboBox *bus, QComboBox *station) {
        auto *g = new QGridLayout(box);
        auto *radios = new QHBoxLayout;
        radios->addWidget(a);
        radios->addWidget(b);
        radios->addWidget(c);
        radios->addStretch(1);
        g->addLayout(radios, 0, 0, 1, 3);
        g->addWidget(path, 1, 0, 1, 2);
        g->addWidget(browse, 1, 2);
        g->addWidget(bus, 2, 0);
        g->addWidget(station, 2, 1, 1, 2);
    };
    side(m_pGroup1, m_pFile1, m_pDrive1, m_pKeypad1, m_pPath1, m_pBrowse1, m_pBus1, m_pStation1);
    side(m_pGroup2, m_pFile2, m_pDrive2, m_pDefault2, m_pPath2, m_pBrowse2, m_pBus2, m_pStation2);
    m_pPath1->setMinimumWidth(320);
    m_pPath2->setMinimumWidth(320);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_pCancel);
    buttons->addStretch(1);
    buttons->addWidget(m_pCompare);
    buttons->addWidget(m_pClose);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_pGroup1);
    layout->addWidget(m_pGroup2);
    layout->addLayout(buttons);

    connect(m_pRadios1, &QButtonGroup::idClicked, this, [this](int id) { SetTarget1Kind(id); });
    connect(m_pRadios2, &QButtonGroup::idClicked, this, [this](int id) { SetTarget2Kind(id); });
    // Shared by both browse buttons. Without a translation the filter reads "Parameter File
    // (*.hxp)|*.hxp||". When no file is chosen the path field keeps its text. The handlers below
    // hold a copy of this lambda, so it may capture nothing local to the constructor.
    auto browse = [this](QLineEdit *edit, const char *key, const char *builtIn) {
        FileRequest request;
        request.title = dialogText(key, builtIn).toStdString();
        request.filter = dialogText("FindTitle", "Parameter File").toStdString() + " (*.hxp)|*.hxp||";
        request.defaultExtension = "hxp";
        if (const auto chosen = prompt().openFile(this, request))
            edit->setText(QString::fromStdString(*chosen));
    };
    connect(m_pBrowse1, &QPushButton::clicked, this, [this, browse] {
        browse(m_pPath1, "FileOpenTitle01", "Parameter File Open(Target1)");
    });
    connect(m_pBrowse2, &QPushButton::clicked, this, [this, browse] {
        browse(m_pPath2, "FileOpenTitle02", "Parameter File Open(Target2)");
    });
    // A new bus makes the station list stale, so it is rebuilt at once. FillBusCombos() blocks
    // this signal while it fills the combos and calls FillStationCombo() itself.
    connect(m_pBus1, &QComboBox::currentTextChanged, this,
            [this](const QString &bus) { FillStationCombo(1, bus); });
    connect(m_pBus2, &QComboBox::currentTextChanged, this,
            [this](const QString &bus) { FillStationCombo(2, bus); });
    connect(m_pCompare, &QPushButton::clicked, this, [this] { OnCompare(); });
    connect(m_pClose, &QPushButton::clicked, this, [this] { reject(); });
    connect(m_pCancel, &QPushButton::clicked, this, [this] { OnCancelCompare(); });
    setModal(true);

    ApplyLanguage();
    ShowTargetControls();
    ITransferFrame *tf = transferFrame();
    // Decided once, when the dialog is built. OnCompare() asks again and puts the answer in the
    // request, so a keypad that has gone since then ends in a message from Compare().
    m_pKeypad1->setVisible(tf && tf->KeypadConnected());
    FillBusCombos();
}

// The worker holds a plain pointer to this dialog in m_pCompareOwner and reads its members, so it
// has to end before they are destroyed. Raising the flag first lets a drive read stop at its next
// parameter instead of walking the whole list.
CDlgCompareParm::~CDlgCompareParm()
{
    if (m_pWorker) {
        m_bCancel.store(true);
        m_pWorker->Join();
    }
}

void CDlgCompareParm::ApplyLanguage()
{
    setWindowTitle(dialogText("Title", "Compare Parameter"));
    m_pGroup1->setTitle(dialogText("Title01"));
    m_pGroup2->setTitle(dialogText("Title02"));
    setIfFound(m_pFile1, "Dialog Compare", "Button01");
    setIfFound(m_pFile2, "Dialog Compare", "Button01");
    setIfFound(m_pDrive1, "Dialog Compare", "Button02");
    setIfFound(m_pDrive2, "Dialog Compare", "Button02");
    setIfFound(m_pKeypad1, "Dialog Compare", "Button04");
    setIfFound(m_pDefault2, "Dialog Compare", "Button03");
    setIfFound(m_pCompare, "Dialog Compare", "Button05");
    setIfFound(m_pClose, "Dialog Common", "Close");
    m_pCancel->setText(dialogText("ScanCancel", "Scan Cancel"));
}

// Goes by the checked radio, not by m_nKind1 or m_nKind2, so the button has to be checked before
// this is called. Keypad and default value count as "not a file" and therefore show the bus and
// station row, which the kind setters then disable.
void CDlgCompareParm::ShowTargetControls()
{
    const bool file1 = m_pRadios1->checkedId() == Target1File;
    const bool file2 = m_pRadios2->checkedId() == Target2File;
    m_pPath1->setVisible(file1);
    m_pBrowse1->setVisible(file1);
    m_pBus1->setVisible(!file1);
    m_pStation1->setVisible(!file1);
    m_pPath2->setVisible(file2);
    m_pBrowse2->setVisible(file2);
    m_pBus2->setVisible(!file2);
    m_pStation2->setVisible(!file2);
}

// Works for a click and for a call from code. After a click the radio is already checked; from
// code it is checked here, which emits no idClicked and so does not come back into this method.
void CDlgCompareParm::SetTarget1Kind(int kind)
{
    if (kind == m_nKind1)
        return;
    m_nKind1 = kind;
    if (QAbstractButton *b = m_pRadios1->button(kind))
        b->setChecked(true);
    // Has to follow setChecked(), since the visible row is chosen from the checked button.
    ShowTargetControls();
    // A keypad has no bus, station or path to choose, so the row that stays visible is greyed out.
    const bool enable = kind != Target1Keypad;
    for (QWidget *w : std::initializer_list<QWidget *>{m_pBus1, m_pStation1, m_pPath1, m_pBrowse1})
        w->setEnabled(enable);
}

// The counterpart for target 2, where the default value is the kind that needs no input: its
// template is found from the model and versions of target 1.
void CDlgCompareParm::SetTarget2Kind(int kind)
{
    if (kind == m_nKind2)
        return;
    m_nKind2 = kind;
    if (QAbstractButton *b = m_pRadios2->button(kind))
        b->setChecked(true);
    ShowTargetControls();
    const bool enable = kind != Target2Default;
    for (QWidget *w : std::initializer_list<QWidget *>{m_pBus2, m_pStation2, m_pPath2, m_pBrowse2})
        w->setEnabled(enable);
}

void CDlgCompareParm::SetPaths(const QString &path1, const QString &path2)
{
    m_pPath1->setText(path1);
    m_pPath2->setText(path2);
}

// Offers a bus only if the configuration has at least one station on it. Without a configuration
// both bus combos end up empty with no current index.
void CDlgCompareParm::FillBusCombos()
{
    bool tcp = false, rtu = false, zp485 = false;
    if (m_config)
        m_config->Read([&](const connections::CCommConfig::Data &d) {
            tcp = !d.tcpStations.empty();
            rtu = !d.rtuStations.empty();
            zp485 = !d.zp485Stations.empty();
        });
    QStringList buses;
    if (tcp)
        buses << QStringLiteral("TCP");
    if (rtu)
        buses << QStringLiteral("RTU");
    if (zp485)
        buses << QStringLiteral("485");
    // Sorted as text, digits come before letters: with all three present the order is 485, RTU,
    // TCP, and 485 becomes the current entry.
    buses.sort(); // the combos list the buses sorted
    for (QComboBox *c : {m_pBus1, m_pBus2}) {
        // Clearing and adding entries would emit currentTextChanged and rebuild the station list
        // in between. With the signal blocked it is filled once, by the loop below.
        const QSignalBlocker block(c);
        c->clear();
        c->addItems(buses);
        c->setCurrentIndex(buses.isEmpty() ? -1 : 0);
    }
    for (int s : {1, 2})
        if (!BusCombo(s)->currentText().isEmpty())
            FillStationCombo(s, BusCombo(s)->currentText());
}

// Rebuilds the station list of one side (1 or 2) for the given bus. The entries are copied into
// strings inside Read(), and the combo is filled afterwards, so no reference to the configuration
// is kept. An unknown bus name leaves the list empty and the index at -1.
void CDlgCompareParm::FillStationCombo(int side, const QString &bus)
{
    QComboBox *combo = StationCombo(side);
    combo->clear();
    std::vector<std::string> items;
    if (m_config) {
        m_config->Read([&](const connections::CCommConfig::Data &d) {
            if (bus == QLatin1String("TCP")) {
                for (const auto &s : d.tcpStations)
                    items.emplace_back(text::field(s->stationIp));
            } else if (bus == QLatin1String("RTU") || bus == QLatin1String("485")) {
                const auto &list = bus == QLatin1String("RTU") ? d.rtuStations : d.zp485Stations;
                // Serial stations are listed by number. The text chosen here later becomes the
                // second half of the registry key: bus "RTU" and station "3" give "RTU_3" in
                // Compare().
                for (const auto &s : list)
                    transfercore::InsertStationNumber(items, s->stationNo);
            }
        });
    }
    for (const std::string &i : items)
        combo->addItem(QString::fromStdString(i));
    combo->setCurrentIndex(items.empty() ? -1 : 0);
}

// Switches between the idle and the busy state. On the way back to idle the kinds are consulted
// again, so the inputs of a keypad or default-value side stay greyed instead of being enabled with
// the rest.
void CDlgCompareParm::EnableControls(bool busy)
{
    const std::initializer_list<QWidget *> side1{m_pBus1, m_pStation1, m_pPath1, m_pBrowse1};
    const std::initializer_list<QWidget *> side2{m_pBus2, m_pStation2, m_pPath2, m_pBrowse2};
    for (QWidget *w : side1)
        w->setEnabled(!busy && m_nKind1 != Target1Keypad);
    for (QWidget *w : side2)
        w->setEnabled(!busy && m_nKind2 != Target2Default);
    for (QWidget *w : std::initializer_list<QWidget *>{m_pGroup1, m_pGroup2, m_pFile1, m_pFile2,
                                                       m_pDrive1, m_pDrive2, m_pKeypad1,
                                                       m_pDefault2, m_pCompare, m_pClose})
        w->setEnabled(!busy);
    // Enabling a box again does not revive children that were disabled one by one above, so the
    // inputs and radios stay locked while the job runs.
    if (busy) {
        // The group boxes hold the side controls: keep Cancel outside them.
        m_pGroup1->setEnabled(true);
        m_pGroup2->setEnabled(true);
    }
    m_pCancel->setVisible(busy);
    m_pCancel->setEnabled(busy);
}

// Starts the job on a worker thread. A set m_pWorker means "busy" throughout the dialog: it blocks
// a second start here and changes how closing and key presses are handled, until finished() clears
// it.
void CDlgCompareParm::OnCompare()
{
    if (m_pWorker)
        return;
    ITransferFrame *tf = transferFrame();
    // Everything the job needs from the widgets is copied on the GUI thread. The worker reads only
    // this request, since widgets may not be touched from another thread.
    m_request = {};
    m_request.kind1 = m_nKind1;
    m_request.kind2 = m_nKind2;
    m_request.path1 = m_pPath1->text();
    m_request.path2 = m_pPath2->text();
    m_request.bus1 = m_pBus1->currentText();
    m_request.bus2 = m_pBus2->currentText();
    m_request.station1 = m_pStation1->currentText();
    m_request.station2 = m_pStation2->currentText();
    m_request.keypadConnected = tf && tf->KeypadConnected();
    m_request.makerFlag = tf && tf->MakerFlag();

    // Override cursors stack, so this call needs exactly one restoreOverrideCursor(): in
    // finished() after a job, or in the catch block when the thread could not start.
    QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    EnableControls(true);
    if (m_frame)
        m_frame->ShowPane(shell::CMainFrame::IdResultPane);
    auto worker = std::make_unique<CThreadUpDownload>();
    worker->m_pCompareOwner = this;
    worker->m_nMode = CThreadUpDownload::ModeCompare;
    // Cleared before Start(); clearing it later could wipe out a cancel that had already been
    // asked for.
    m_bCancel.store(false);
    // The reference is taken before the move, because the local pointer is empty after it.
    // m_pWorker is set before Start() so that a job that ends at once is still found by
    // finished().
    CThreadUpDownload &w = *worker;
    m_pWorker = std::move(worker);
    try {
        w.Start();
    } catch (const std::system_error &) {
        // No job ran, so finished() will not be called. The busy state is undone here by hand,
        // before the message, and jobEnded is not emitted.
        m_pWorker.reset();
        QApplication::restoreOverrideCursor();
        EnableControls(false);
        connections::askUser("The compare did not start: no worker thread could be made.",
                             PromptButtons::Ok, PromptIcon::Warning);
    }
}

// Only asks for the stop. ReadDriveValues() looks at the flag before each parameter, so a request
// already under way is finished first. The button is disabled because a second press would add
// nothing.
void CDlgCompareParm::OnCancelCompare()
{
    m_bCancel.store(true);
    m_pCancel->setEnabled(false);
}

// finished() joins the worker and changes widgets, so it has to run on the GUI thread; a worker
// that joined itself would wait for ever. The call is therefore posted, and it tests its copy of
// m_self when its turn comes.
void CDlgCompareParm::PostJobEnded()
{
    postToGui([self = m_self] {
        if (self)
            self->finished();
    });
}

// Ends a job on the GUI thread. The worker is joined and dropped first, so the dialog no longer
// counts as busy when the controls come back and when the receivers of jobEnded run. A close that
// was put off during the job is carried out last.
void CDlgCompareParm::finished()
{
    if (m_pWorker) {
        m_pWorker->Join();
        m_pWorker.reset();
    }
    QApplication::restoreOverrideCursor();
    EnableControls(false);
    emit jobEnded();
    if (m_bCloseWhenDone) {
        m_bCloseWhenDone = false;
        // Calls the base class directly, since the request to close was already accepted by
        // reject() or closeEvent().
        QDialog::reject();
    }
}

// While a job runs the dialog must not close under it. The request is turned into a cancel and
// remembered in m_bCloseWhenDone, and finished() closes the dialog once the worker has been
// joined.
void CDlgCompareParm::reject()
{
    if (m_pWorker) {
        m_bCancel.store(true);
        m_bCloseWhenDone = true;
        return;
    }
    QDialog::reject();
}

// QDialog turns Escape into reject(), which during a job would cancel it and close the dialog
// afterwards. These keys are swallowed while the worker exists, so a stray press does not end a
// long read.
void CDlgCompareParm::keyPressEvent(QKeyEvent *event)
{
    if (m_pWorker && (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Return
                      || event->key() == Qt::Key_Enter)) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// The window's close button follows the same rule as reject(): cancel now, close from finished().
// Ignoring the event keeps the window open until then.
void CDlgCompareParm::closeEvent(QCloseEvent *event)
{
    if (m_pWorker) {
        m_bCancel.store(true);
        m_bCloseWhenDone = true;
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

// ---------------------------------------------------------------------------
// The job (worker thread)
// ---------------------------------------------------------------------------

void CDlgCompareParm::RunTransferJob(int mode)
{
    if (mode == CThreadUpDownload::ModeCompare)
        Compare(m_request);
}

// Shows the message stored under the key, with an optional text in front, separated by a blank.
// FindTemplate() uses that to name the template it could not find.
void CDlgCompareParm::Box(std::string_view key, const QString &before)
{
    std::string text = transfercore::MessageText(&languageText, key);
    if (!before.isEmpty())
        text = before.toStdString() + " " + text;
    connections::askUser(text, PromptButtons::Ok, PromptIcon::Warning);
}

void CDlgCompareParm::Progress(int pos)
{
    if (ITransferFrame *tf = transferFrame())
        tf->ProgressPos(pos);
}

// Decides whether two targets may be compared and tells the user why not. It needs both targets
// filled in, and it is called before any drive or keypad values are read, so a mismatch costs no
// communication.
bool CDlgCompareParm::Check(const Target &a, const Target &b)
{
    switch (transfercore::CheckCompatible(a.model, b.model, a.dataFileVersion, b.dataFileVersion,
                                          a.codeVersion, b.codeVersion)) {
    case transfercore::CompareVerdict::OtherModel:
        Box("CompareMsg10");
        return false;
    case transfercore::CompareVerdict::OtherCodeVersion:
        Box("CompareMsg11");
        return false;
    default:
        return true;
    }
}

// Fills the target from the online record of a drive; the key is bus and station joined by an
// underscore. A missing registry is reported like an unknown drive. The spec is not checked here,
// because ReadDriveValues() treats a null spec as having no parameters.
bool CDlgCompareParm::FindDrive(Target &target, const QString &key)
{
    connections::CParmOnlineMap *registry = connections::programServices().Registry();
    std::shared_ptr<connections::CParmOnlineInfo> record =
        registry ? registry->Lookup(key.toStdString()) : nullptr;
    if (!record) {
        Box("CompareMsg03");
        return false;
    }
    target.record = record;
    target.model = record->GetModelNumber();
    target.dataFileVersion = record->GetDataFileVersionNumber();
    target.codeVersion = record->GetCodeVersionNumber();
    target.spec = record->GetParaSpec();
    target.msg = record->GetMessageSpec();
    target.label = QStringLiteral("Drive(%1)").arg(key);
    return true;
}

// Prefers a file that is already open, so its values in memory are compared, and opens it from
// disk only if the store does not have it. A file without a parameter spec is refused as well,
// since the list could not be built from it.
bool CDlgCompareParm::FindFile(Target &target, const QString &path)
{
    std::shared_ptr<parameters::CParmFileInfo> file;
    bool opened = false;
    // The store and the explorer belong to the GUI thread; the job waits.
    runOnGui([&] {
        shell::CMainFrame *frame = m_frame.data();
        if (!frame)
            return;
        parameters::CParmFileStore &store = frame->FileStore();
        // The lookup goes by the cleaned path, while OpenFile() below gets the path as the user
        // entered it.
        file = store.FindOpenFile(parameters::CParmFileStore::CleanPath(path.toStdString()));
        if (!file) {
            // OpenFile() reports success with 0. After any other result the pointer is dropped, so
            // the test below sees one kind of failure only.
            opened = store.OpenFile(path.toStdString(), true, &file) == 0;
            if (!opened)
                file.reset();
        }
    });
    if (!file || !file->paraSpec) {
        Box("CompareMsg02");
        return false;
    }
    target.file = file;
    target.model = file->modelCode;
    target.dataFileVersion = file->dataFileVersion;
    target.codeVersion = file->codeVersion;
    target.spec = file->paraSpec;
    target.msg = file->msgSpec;
    target.label = QStringLiteral("File(%1)").arg(path);
    return true;
}

// Finds the default values that belong to another target. The key is built from that target's
// model name and its two formatted versions, so `of` has to be filled in first.
bool CDlgCompareParm::FindTemplate(Target &target, const Target &of)
{
    const std::string key = parameters::CParmFileStore::TemplateKey(
        connections::programServices().GetModelName(of.model),
        parameters::CParmFileStore::FormatDataFileVersion(of.dataFileVersion),
        parameters::CParmFileStore::FormatCodeVersion(of.codeVersion));
    const parameters::CParmFileInfo *found = nullptr;
    // The job waits for this call, so capturing locals by reference is fine. If the frame is gone,
    // found stays null and the user gets the same message as for an unknown template.
    runOnGui([&] {
        if (shell::CMainFrame *frame = m_frame.data())
            found = frame->FileStore().FindTemplate(key);
    });
    if (!found) {
        Box("CompareMsg05", QString::fromStdString(key));
        return false;
    }
    target.defaults = found;
    target.model = found->modelCode;
    target.dataFileVersion = found->dataFileVersion;
    target.codeVersion = found->codeVersion;
    target.spec = found->paraSpec;
    target.msg = found->msgSpec;
    target.label = QStringLiteral("Default Value");
    return true;
}

// Asks the drive for each parameter of the spec and stores the answers in its online record.
// Returns 0 when the walk is complete, 1 on a communication error or an unanswered request, and 2
// when cancelled. The caller shows the message for 1 and stays silent for 2.
int CDlgCompareParm::ReadDriveValues(Target &target, int start, int end)
{
    Progress(start);
    const S_PARA_SPEC *spec = target.spec;
    int total = 0;
    // Counts exactly what the loop below will walk: groups without a parameter array and negative
    // counts add nothing.
    for (int g = 0; spec && spec->pGroup && g < spec->nGroup; ++g)
        total += spec->pGroup[g].pParam ? std::max(0, spec->pGroup[g].nParam) : 0;
    // The step over the parameters walked; none when there are none.
    const double step = total > 0 ? double(end - start) / total : 0.0;
    const parm::StationContext station = parm::MakeStationContext(target.record);
    const std::shared_ptr<connections::CParmOnlineInfo> record = target.record;
    int count = 0;
    for (int g = 0; spec && spec->pGroup && g < spec->nGroup; ++g) {
        const S_GROUP_INFO &group = spec->pGroup[g];
        for (int p = 0; group.pParam && p < group.nParam; ++p) {
            if (IsCancelled())
                return 2;
            const int code = group.pParam[p].nCode;
            const int address = parm::GetParmAddress(station, g, code);
            // Tested before each request, so an error already noted in the record ends the walk
            // without sending another one.
            if (record->GetCommError() != 0) {
                Progress(end);
                return 1;
            }
            S_POINT_VAL v{};
            text::setField(v.channelName, station.channelName, text::FieldPolicy::Terminated);
            text::setField(v.stationName, station.key, text::FieldPolicy::Terminated);
            v.registerAddress = address;
            v.dataType = 1;
            v.value = -1;
            const int rc = connections::dispatch::GetValue(station.busType, 1, &v);
            const transfercore::Answer answer = transfercore::ClassifyAnswer(rc, v.status);
            if (answer == transfercore::Answer::Unanswered) {
                // The drive fell silent: the compare ends like a
                // communication error.
                Progress(end);
                return 1;
            }
            const bool valid = v.error == 0 && answer == transfercore::Answer::Accepted;
            // A refused or faulty value does not end the walk. It is stored as an entry of zeros,
            // which overwrites whatever an earlier read had left at that index.
            const S_PARM_VALUE entry = valid ? S_PARM_VALUE{address, v.value} : S_PARM_VALUE{0, 0};
            const int index = parm::GetParmIndex(g, code);
            // The value table is changed on the GUI thread only. The lambda holds its own
            // reference to the record, so the record outlives the wait in the queue, and the index
            // is checked against the table size at the time of the store.
            postToGui([record, index, entry] {
                if (index >= 0 && index < record->GetValueTableEntries())
                    record->GetValueTable()[index] = entry;
            });
            ++count;
            // Computed from the count, so rounding does not add up. From 51 to 94 with 86
            // parameters the step is 0.5: after 3 parameters the position is 51 + 1 = 52, after
            // all 86 it is 94.
            Progress(start + static_cast<int>(count * step));
        }
    }
    return 0;
}

// The keypad counterpart of ReadDriveValues(). The values are fetched through the transfer frame
// on the GUI thread and go into the keypad's own table. Returns 0 when the walk is complete and 1
// when there is no frame or a request stays unanswered.
int CDlgCompareParm::ReadKeypadValues(Target &target, int start, int end)
{
    ITransferFrame *tf = transferFrame();
    if (!tf)
        return 1;
    Progress(start);
    const S_PARA_SPEC *spec = target.spec;
    int total = 0;
    for (int g = 0; spec && spec->pGroup && g < spec->nGroup; ++g)
        total += spec->pGroup[g].pParam ? std::max(0, spec->pGroup[g].nParam) : 0;
    const double step = total > 0 ? double(end - start) / total : 0.0;
    parm::StationContext pad;
    pad.kind = parm::StationKind::Keypad;
    pad.key = std::string(parm::KeypadKey);
    int count = 0;
    for (int g = 0; spec && spec->pGroup && g < spec->nGroup; ++g) {
        const S_GROUP_INFO &group = spec->pGroup[g];
        for (int p = 0; group.pParam && p < group.nParam; ++p) {
            const int code = group.pParam[p].nCode;
            const int address = parm::GetParmAddress(pad, g, code);
            S_POINT_VAL v{};
            text::setField(v.stationName, pad.key, text::FieldPolicy::Terminated);
            v.registerAddress = address;
            v.dataType = 1;
            v.value = -1;
            int rc = 1;
            // Blocks the worker for one request, so v and rc are filled when the next line reads
            // them. Fetching one value per call lets the GUI handle other events in between.
            runOnGui([&] { rc = tf->KeypadGetValue(&v); });
            if (transfercore::ClassifyAnswer(rc, v.status) == transfercore::Answer::Unanswered)
                return 1;
            // Only accepted values are stored; a refused one is passed over and the walk goes on.
            if (v.error == 0 && v.status == 0) {
                const int index = parm::GetParmIndex(g, code);
                const S_PARM_VALUE entry{address, v.value};
                // Runs later, so it looks the frame up again instead of using the pointer taken at
                // the start of the walk.
                postToGui([index, entry] {
                    if (ITransferFrame *f = transferFrame())
                        f->KeypadStore(index, entry);
                });
            }
            ++count;
            Progress(start + static_cast<int>(count * step));
        }
    }
    return 0;
}

// The whole job. Target 1 is identified first, then target 2 is found, checked against it and read
// if it is a drive, and only then are the values of target 1 read. That order is needed because a
// template is looked up by target 1, and it lets a mismatch end the job before a long read. Each
// failure shows its own message and leaves through end().
void CDlgCompareParm::Compare(const Request &r)
{
    ITransferFrame *tf = transferFrame();
    bool shown = false;
    auto progressShow = [&](bool visible) {
        shown = visible;
        if (tf) {
            if (visible)
                tf->ProgressRange(0, 100);
            tf->ProgressShow(visible);
        }
    };
    // Safe to call on each exit after the bar was shown; it hides the bar only if progressShow()
    // made it visible.
    auto end = [&] {
        if (shown && tf)
            tf->ProgressShow(false);
    };
    const QString key1 = QStringLiteral("%1_%2").arg(r.bus1, r.station1);
    const QString key2 = QStringLiteral("%1_%2").arg(r.bus2, r.station2);

    Target t1, t2;
    // Target 2 against target 1 (already found); a drive is read in
    // [start, finish]. False when the compare ends.
    auto second = [&](int start, int finish) {
        switch (r.kind2) {
        case Target2Default:
            // The && stops at the first step that fails. That step has already shown its message,
            // so the caller only has to leave.
            return FindTemplate(t2, t1) && Check(t1, t2);
        case Target2Drive: {
            if (!FindDrive(t2, key2) || !Check(t1, t2))
                return false;
            const int read = ReadDriveValues(t2, start, finish);
            if (read == 1)
                Box("CompareMsg04");
            return read == 0;
        }
        default:
            return FindFile(t2, r.path2) && Check(t1, t2);
        }
    };

    // With a keypad or a drive as target 1 the bar is shared: target 2 gets 1 to 49 and target 1
    // gets 51 to 94.
    if (r.kind1 == Target1Keypad) {
        if (!r.keypadConnected) {
            Box("CompareMsg07");
            return;
        }
        progressShow(true);
        Progress(0);
        KeypadInfo info;
        // The snapshot is copied on the GUI thread, which also owns the keypad's table. An unbound
        // keypad or one without a spec cannot be walked, so the job ends here.
        runOnGui([&] {
            if (tf)
                info = tf->KeypadSnapshot();
        });
        if (!info.bound || !info.paraSpec) {
            Box("CompareMsg08");
            return end();
        }
        t1.keypad = true;
        t1.model = info.modelCode;
        t1.dataFileVersion = info.version;
        t1.codeVersion = info.version;
        t1.spec = info.paraSpec;
        t1.msg = info.msgSpec;
        t1.label = QStringLiteral("Keypad");
        if (!second(1, 49))
            return end();
        Progress(50);
        if (ReadKeypadValues(t1, 51, 94) != 0) {
            Box("CompareMsg09");
            return end();
        }
        Progress(95);
    } else if (r.kind1 == Target1Drive) {
        // Comparing a drive with itself is refused before the bar appears, so a plain return is
        // enough here.
        if (r.kind2 == Target2Drive && r.bus1 == r.bus2 && r.station1 == r.station2) {
            Box("CompareMsg06");
            return;
        }
        progressShow(true);
        Progress(0);
        if (!FindDrive(t1, key1))
            return end();
        if (!second(1, 49))
            return end();
        Progress(50);
        const int read = ReadDriveValues(t1, 51, 94);
        if (read != 0) {
            if (read == 1)
                Box("CompareMsg04");
            return end();
        }
        Progress(95);
    } else {
        if (r.kind2 == Target2File && r.path1 == r.path2) {
            Box("CompareMsg01");
            return;
        }
        progressShow(true);
        Progress(0);
        if (!FindFile(t1, r.path1))
            return end();
        Progress(20);
        // A file has its values once it is open, so nothing of target 1 is left to read and a
        // drive as target 2 may use the range up to 94.
        if (!second(1, 94))
            return end();
        Progress(95);
    }

    // Both tables are complete once the stores queued before this call have
    // run; the list is filled on the GUI thread behind them.
    const bool maker = r.makerFlag;
    runOnGui([&] {
        // Returns a pointer and a count, not a copy, so the source has to outlive the table.
        // Records, files and templates are held elsewhere; the keypad values come in a temporary
        // snapshot and are therefore kept in m_keypadValues.
        auto tableOf = [this](const Target &t) -> parm::CParmValueTable {
            if (t.record)
                return {t.record->GetValueTable(), t.record->GetValueTableEntries()};
            if (t.file)
                return {t.file->values.data(), t.file->Count()};
            // The cast only fits the template into the table type, which has no const form here.
            // The defaults must not be written through it.
            if (t.defaults)
                return {const_cast<S_PARM_VALUE *>(t.defaults->values.data()), t.defaults->Count()};
            if (t.keypad) {
                if (ITransferFrame *f = transferFrame())
                    m_keypadValues = f->KeypadSnapshot().values;
                return {m_keypadValues.data(), static_cast<int>(m_keypadValues.size())};
            }
            return {};
        };
        // Set before the tests for the frame and the list, so the labels are there even if no list
        // can be filled.
        m_strLabel1 = t1.label;
        m_strLabel2 = t2.label;
        shell::CMainFrame *frame = m_frame.data();
        if (!frame)
            return;
        frame->ShowPane(shell::CMainFrame::IdResultPane);
        shell::CPaneSlot *slot = frame->PaneSlot(shell::CMainFrame::IdResultPane);
        // The cast gives null if the pane holds some other widget; the results are then not shown
        // and the job still ends normally.
        auto *list = slot ? qobject_cast<CResultListDlg *>(slot->Content()) : nullptr;
        if (!list)
            return;
        list->FillResults(tableOf(t1), t1.spec, t1.msg, tableOf(t2), t2.spec, t2.msg, maker);
        list->SetHeader(3, t1.label);
        list->SetHeader(4, t2.label);
    });
    // Reached after the GUI call has returned, so the bar is full only once the list is filled,
    // and it is hidden straight after.
    Progress(100);
    end();
}

} // namespace corvane::transfer
