// The up/download dialog, its drive jobs on the worker and the keypad
// transfers.
#include "corvane/transfer/DlgUpDownload.h"

#include "corvane/connections/Dispatch.h"
#include "corvane/connections/ParmOnlineInfo.h"
#include "corvane/connections/ParmOnlineMap.h"
#include "corvane/connections/ProgramServices.h"
#include "corvane/prompt.h"
#include "corvane/text.h"
#include "corvane/transfer/GuiCalls.h"
#include "corvane/transfer/TransferFrame.h"
#include "corvane/transfercore/TransferJobs.h"
#include "hxParmMan.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <system_error>
#include <thread>

namespace corvane::transfer {

namespace {

using transfercore::DriverAnswer;
using transfercore::ParmFile;

// The wait used unless SetSleeper installs another; zero and negative times return at once.
void defaultSleeper(int ms)
{
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Atomic because drive jobs wait on the worker thread while SetSleeper may be called from another
// one.
std::atomic<CDlgUpDownload::Sleeper> g_sleeper{&defaultSleeper};

// Not owned. The atomic covers only the pointer, so a frame must stay alive while a job that
// fetched it still runs.
std::atomic<ITransferFrame *> g_frame{nullptr};

QString qs(const std::string &s) { return QString::fromStdString(s); }

std::string languageText(std::string_view section, std::string_view key)
{
    return connections::programServices().GetLanguageText(section, key);
}

QString upDownText(std::string_view key, bool keypad = false)
{
    return qs(transfercore::UpDownText(&languageText, key, keypad));
}

// Builds the single-point request for both hosts. Reads pass -1 as the value, and the driver call
// puts its answer into the same structure, which answerOf then unpacks.
S_POINT_VAL request(const parm::StationContext &station, int address, int value)
{
    S_POINT_VAL v{};
    text::setField(v.channelName, station.channelName, text::FieldPolicy::Terminated);
    text::setField(v.stationName, station.key, text::FieldPolicy::Terminated);
    v.registerAddress = address;
    v.dataType = 1;
    v.value = value;
    return v;
}

// Joins the call's return code with the fields the call left in the structure, so it must be used
// after the call.
DriverAnswer answerOf(int rc, const S_POINT_VAL &v) { return {rc, v.error, v.status, v.value}; }

int writeParmFile(const std::string &path, const ParmFile &file)
{
    // The library gets its own copy of the values, freed after the call.
    const std::size_t n = file.values.size();
    // At least one byte is asked for, because malloc(0) may return null, which would look like a
    // lack of memory for an empty file.
    auto *copy = static_cast<S_PARM_VALUE *>(std::malloc(n ? n * sizeof(S_PARM_VALUE) : 1));
    if (!copy)
        return HXPM_BAD_ARGUMENT;
    // With no values, data() may be null, which memcpy must not be given even for a length of 0.
    if (n)
        std::memcpy(copy, file.values.data(), n * sizeof(S_PARM_VALUE));
    S_PARM_FILE_INFO info{};
    info.nModelCode = file.modelCode;
    info.nDataFileVer = file.dataFileVersion;
    info.nCodeVer = file.codeVersion;
    info.nParmTotal = file.parmTotal;
    info.nCount = static_cast<int32_t>(n);
    info.pValue = copy;
    const int rc = SetParmFileInfo(path.c_str(), info);
    std::free(copy);
    return rc;
}

// Fills file only when the call succeeds and brings at least one value; otherwise file keeps what
// it held. A result of 0 with nCount 0 therefore returns 0 with file unchanged, and the caller
// cannot tell from the result alone that nothing was read.
int readParmFile(const std::string &path, ParmFile &file)
{
    S_PARM_FILE_INFO info{};
    const int rc = GetParmFileInfo(path.c_str(), &info);
    if (rc == 0 && info.pValue && info.nCount > 0) {
        file.modelCode = info.nModelCode;
        file.dataFileVersion = info.nDataFileVer;
        file.codeVersion = info.nCodeVer;
        file.parmTotal = info.nParmTotal;
        file.values.assign(info.pValue, info.pValue + info.nCount);
    }
    // The buffer comes from the library and goes back through its own function, also when the call
    // failed but set a pointer.
    if (info.pValue)
        hx_free_parm(info.pValue);
    return rc;
}

// The common part of both hosts: texts, files, progress, boxes, log.
class HostBase : public transfercore::ITransferHost
{
public:
    // frame may be null: progress calls then do nothing and model names come from the program
    // services.
    HostBase(std::string path, ITransferFrame *frame) : m_path(std::move(path)), m_frame(frame) {}

    std::string Text(std::string_view section, std::string_view key) override
    {
        return languageText(section, key);
    }
    std::string ModelName(int code) override
    {
        return m_frame ? m_frame->ModelName(code)
                       : connections::programServices().GetModelName(code);
    }
    int WriteFile(const ParmFile &file) override { return writeParmFile(m_path, file); }
    int ReadFile(ParmFile &file) override { return readParmFile(m_path, file); }
    void ProgressRange(int maximum) override
    {
        // Only the low 16 bits of the maximum reach the frame: 500 stays 500, while 70000 would
        // arrive as 4464.
        if (m_frame)
            m_frame->ProgressRange(0, maximum & 0xFFFF);
    }
    void ProgressPos(int pos) override
    {
        if (m_frame)
            m_frame->ProgressPos(pos);
    }
    void ProgressShow(bool visible) override
    {
        if (m_frame)
            m_frame->ProgressShow(visible);
    }
    void Box(const std::string &text) override
    {
        connections::askUser(text, PromptButtons::Ok, PromptIcon::Warning);
    }
    bool Ask(const std::string &text) override
    {
        // Every answer other than Yes counts as a refusal.
        return connections::askUser(text, PromptButtons::YesNo, PromptIcon::Question)
               == PromptAnswer::Yes;
    }
    // Goes through the dialog's Sleep, so one SetSleeper call changes the waits of drive and
    // keypad transfers alike.
    void Wait(int ms) override { CDlgUpDownload::Sleep(ms); }
    void Log(const std::string &line) override { connections::programServices().Trace(line); }

protected:
    std::string m_path;
    ITransferFrame *m_frame;
};

// A drive job on the worker thread.
class DriveHost final : public HostBase
{
public:
    // The dialog and the station are held by reference, so both must outlive the job.
    // CDlgUpDownload ensures this by joining the worker before it drops the station. The record is
    // shared and stays valid on its own.
    DriveHost(CDlgUpDownload &dialog, const transfercore::TransferStation &station,
              std::string path, ITransferFrame *frame,
              std::shared_ptr<connections::CParmOnlineInfo> record)
        : HostBase(std::move(path), frame), m_dialog(dialog), m_station(station),
          m_record(std::move(record))
    {
    }

    DriverAnswer Read(int address) override
    {
        S_POINT_VAL v = request(m_station.context, address, -1);
        const int rc = connections::dispatch::GetValue(m_station.context.busType, 1, &v);
        return answerOf(rc, v);
    }
    DriverAnswer Write(int address, int value) override
    {
        S_POINT_VAL v = request(m_station.context, address, value);
        const int rc = connections::dispatch::SetValue(m_station.context.busType, 1, &v, 0);
        return answerOf(rc, v);
    }
    int CommError() override
    {
        // The record's own flag, kept by the poll: no registry lock, which
        // the poll holds during its driver calls.
        if (m_record)
            return m_record->GetCommError();
        connections::CParmOnlineMap *registry = connections::programServices().Registry();
        // Without a registry the answer is 1, the same value KeypadHost uses for a call it cannot
        // make.
        return registry ? registry->GetCommError(m_station.key, nullptr) : 1;
    }
    void Store(int index, S_PARM_VALUE entry) override
    {
        // Applied on the GUI thread to the record the job started with.
        postToGui([record = m_record, index, entry] {
            // The index is checked when the posted call runs, against the size the table has then.
            // The call owns a share of the record, so it stays valid even if the dialog has gone
            // by that time.
            if (record && index >= 0 && index < record->GetValueTableEntries())
                record->GetValueTable()[index] = entry;
        });
    }
    void Status(std::string text) override { m_dialog.PostStatus(qs(text)); }
    bool Cancelled() override { return m_dialog.IsCancelled(); }

private:
    CDlgUpDownload &m_dialog;
    const transfercore::TransferStation &m_station;
    std::shared_ptr<connections::CParmOnlineInfo> m_record;
};

// A keypad transfer on the GUI thread.
class KeypadHost final : public HostBase
{
public:
    // Runs on the GUI thread, so status texts go straight to the callback and need no posting.
    // Calls to the keypad go through the frame, and without one a read or write answers with
    // return code 1.
    KeypadHost(std::string path, ITransferFrame *frame, std::function<void(QString)> status)
        : HostBase(std::move(path), frame), m_status(std::move(status))
    {
        m_context.kind = parm::StationKind::Keypad;
        m_context.key = std::string(parm::KeypadKey);
    }
    DriverAnswer Read(int address) override
    {
        S_POINT_VAL v = request(m_context, address, -1);
        const int rc = m_frame ? m_frame->KeypadGetValue(&v) : 1;
        return answerOf(rc, v);
    }
    DriverAnswer Write(int address, int value) override
    {
        S_POINT_VAL v = request(m_context, address, value);
        const int rc = m_frame ? m_frame->KeypadSetValue(&v) : 1;
        return answerOf(rc, v);
    }
    int CommError() override { return 0; }
    void Store(int index, S_PARM_VALUE entry) override
    {
        if (m_frame)
            m_frame->KeypadStore(index, entry);
    }
    void Status(std::string text) override { m_status(qs(text)); }
    // A keypad transfer cannot be cancelled: it holds the GUI thread until it ends, and the Cancel
    // button is not shown for it.
    bool Cancelled() override { return false; }

private:
    parm::StationContext m_context;
    std::function<void(QString)> m_status;
};

// Puts a keypad snapshot into the form the transfer jobs take for a drive. The station counts as
// found only if the keypad is bound and has a parameter specification. The keypad has one version
// number, which serves as both data file and code version.
transfercore::TransferStation keypadStation(const KeypadInfo &info)
{
    transfercore::TransferStation s;
    s.keypad = true;
    s.found = info.bound && info.paraSpec;
    s.key = std::string(parm::KeypadKey);
    s.context.kind = parm::StationKind::Keypad;
    s.context.key = s.key;
    s.modelCode = info.modelCode;
    s.dataFileVersion = info.version;
    s.codeVersion = info.version;
    s.parmTotal = info.parmTotal;
    s.spec = info.paraSpec;
    s.table = info.values;
    return s;
}

} // namespace

void installTransferFrame(ITransferFrame *frame) { g_frame.store(frame); }
ITransferFrame *transferFrame() { return g_frame.load(); }

void CDlgUpDownload::SetSleeper(Sleeper sleeper)
{
    // A null sleeper brings back the default, so Sleep can call the stored pointer without a
    // check.
    g_sleeper.store(sleeper ? sleeper : &defaultSleeper);
}

void CDlgUpDownload::Sleep(int ms) { g_sleeper.load()(ms); }

// Any direction other than Download is taken as Upload, so m_nDirection holds one of two values
// and later tests need to look at only one of them.
CDlgUpDownload::CDlgUpDownload(QWidget *parent, int direction)
    : QDialog(parent), m_nDirection(direction == Download ? Download : Upload)
{
    setObjectName(QString::number(IdDialog));
    setWindowTitle(QStringLiteral("Upload/Download"));
    // Posted calls carry a copy of m_self and test it before use, since they may run after the
    // dialog has gone.
    m_self = this;
    prepareGuiCalls();

    auto named = [](QWidget *w, int id) {
        w->setObjectName(QString::number(id));
        return w;
    };
    m_pDirectionLabel = new QLabel(this);
    named(m_pDirectionLabel, IdDirection);
    m_pPathEdit = new QLineEdit(this);
    named(m_pPathEdit, IdPath);
    m_pPathEdit->setReadOnly(true);
    m_pPathEdit->setMinimumWidth(320);
    m_pBrowse = new QPushButton(QStringLiteral("..."), this);
    named(m_pBrowse, IdBrowse);
    m_pStart = new QPushButton(QStringLiteral("Start"), this);
    named(m_pStart, IdStart);
    m_pClose = new QPushButton(QStringLiteral("Close"), this);
    named(m_pClose, IdClose);
    m_pStatusLabel = new QLabel(this);
    named(m_pStatusLabel, IdStatus);
    m_pStatusLabel->setMinimumHeight(36);
    m_pStatusLabel->setWordWrap(true);
    m_pCancel = new QPushButton(QStringLiteral("Cancel"), this);
    named(m_pCancel, IdCancel);
    m_pCancel->hide();
    // Qt makes push buttons in a dialog auto-default, so Enter could press one of them, for
    // example Start. keyPressEvent swallows the key at dialog level as well.
    for (QPushButton *b : {m_pBrowse, m_pStart, m_pClose, m_pCancel}) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }

    connect(m_pBrowse, &QPushButton::clicked, this, [this] { OnBrowse(); });
    connect(m_pStart, &QPushButton::clicked, this, [this] { OnStart(); });
    connect(m_pClose, &QPushButton::clicked, this, [this] { reject(); });
    connect(m_pCancel, &QPushButton::clicked, this, [this] { OnCancelTransfer(); });

    auto *grid = new QGridLayout;
    grid->addWidget(m_pDirectionLabel, 0, 0, 1, 2);
    grid->addWidget(m_pPathEdit, 1, 0);
    grid->addWidget(m_pBrowse, 1, 1);
    grid->addWidget(m_pStatusLabel, 2, 0, 1, 2);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_pCancel);
    buttons->addStretch(1);
    buttons->addWidget(m_pStart);
    buttons->addWidget(m_pClose);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addLayout(buttons);
    setModal(true);

    // Comes last because it writes to the labels and buttons made above and replaces some of their
    // English captions.
    ApplyLanguage();
}

// The flag is set before the join; otherwise closing would wait for the whole transfer instead of
// for the job's next check.
CDlgUpDownload::~CDlgUpDownload()
{
    if (m_pWorker) {
        m_bCancel.store(true);
        m_pWorker->Join();
    }
}

// m_strPath is what the transfers use, and the edit only shows it. RunJob reads it on the worker
// thread, so it must not change during a job; the disabled Browse button keeps the user from doing
// so.
void CDlgUpDownload::SetPath(const QString &path)
{
    m_strPath = path;
    m_pPathEdit->setText(path);
}

// Texts depend on the direction and on whether the current station is the keypad, which is known
// by its key. Without a frame the key is empty and the drive texts are used.
void CDlgUpDownload::ApplyLanguage()
{
    ITransferFrame *frame = transferFrame();
    const std::string key = frame ? frame->CurrentStationKey() : std::string();
    const bool keypad = key == parm::KeypadKey;
    const bool up = m_nDirection == Upload;
    const QString title = qs(languageText("Dialog Up/Download", up ? "Title01" : "Title02"));
    setWindowTitle(QStringLiteral("%1 - %2")
                       .arg(qs(key), title.isEmpty()
                                         ? (up ? QStringLiteral("Upload") : QStringLiteral("Download"))
                                         : title));
    // An upload from a drive takes Msg01 and a download to the keypad Msg04.
    m_strDirection = upDownText(keypad ? (up ? "Msg03" : "Msg04") : (up ? "Msg01" : "Msg02"));
    m_pDirectionLabel->setText(m_strDirection);
    m_pCancel->setText(upDownText(up ? "UpCancel" : "DownCancel"));
    // An empty text means the language has none, and the caption set in the constructor stays.
    const QString start = qs(languageText("Dialog Up/Download", "Button01"));
    if (!start.isEmpty())
        m_pStart->setText(start);
    const QString close = qs(languageText("Dialog Common", "Close"));
    if (!close.isEmpty())
        m_pClose->setText(close);
}

void CDlgUpDownload::OnBrowse()
{
    ITransferFrame *frame = transferFrame();
    const std::string key = frame ? frame->CurrentStationKey() : std::string();
    const bool up = m_nDirection == Upload;
    // The Browse title has its own English built-in texts.
    std::string text = languageText("Dialog Up/Download", up ? "Msg01" : "Msg02");
    if (text.empty())
        text = up ? "Upload : Drive -> File" : "Download : File -> Drive";
    FileRequest request;
    request.title = key + " - " + text;
    // Description and pattern are separated by a bar, and the double bar ends the list.
    request.filter = upDownText("FindTitle").toStdString() + " (*.hxp)|*.hxp||";
    request.defaultExtension = "hxp";
    // The file dialog itself does not ask before an existing file is chosen as the target of an
    // upload.
    request.overwritePrompt = false;
    const std::optional<std::string> chosen =
        up ? prompt().saveFile(this, request) : prompt().openFile(this, request);
    // Leaving the file dialog without a choice keeps the path chosen before.
    if (chosen)
        SetPath(qs(*chosen));
}

// A keypad transfer runs right here and returns when it is over. A drive transfer only starts
// here: the station is copied on the GUI thread, the controls are locked and the worker takes
// over, until PostJobEnded leads to finished().
void CDlgUpDownload::OnStart()
{
    if (m_strPath.isEmpty()) {
        connections::askUser(upDownText("Msg12").toStdString(), PromptButtons::Ok,
                             PromptIcon::Warning);
        return;
    }
    ITransferFrame *frame = transferFrame();
    const std::string key = frame ? frame->CurrentStationKey() : std::string();
    if (key == parm::KeypadKey) {
        if (m_nDirection == Download)
            DownloadToKeypad();
        else
            UploadFromKeypad();
        return;
    }
    if (m_pWorker)
        return;

    // The station as it is now: its record is shared with the job, so it
    // stays valid even when the drive is removed meanwhile.
    auto station = std::make_unique<transfercore::TransferStation>();
    station->key = key;
    std::shared_ptr<connections::CParmOnlineInfo> record;
    // An empty key is not looked up. Without a record the job still starts, with found left unset,
    // and the station tells it that there is no drive.
    if (connections::CParmOnlineMap *registry = connections::programServices().Registry())
        record = key.empty() ? nullptr : registry->Lookup(key);
    if (record) {
        station->found = true;
        station->context = parm::MakeStationContext(record);
        station->modelCode = record->GetModelNumber();
        station->dataFileVersion = record->GetDataFileVersionNumber();
        station->codeVersion = record->GetCodeVersionNumber();
        station->parmTotal = record->GetParameterTotal();
        station->spec = record->GetParaSpec();
        // The job gets its own copy of the values, so the worker does not read the live table,
        // which Store changes on the GUI thread.
        if (const S_PARM_VALUE *t = record->GetValueTable())
            station->table.assign(t, t + record->GetValueTableEntries());
        // A negative count is taken as 0, which gives an empty order instead of a reversed range.
        if (const S_INIT_ORDER *init = record->GetInitOrder(); init && init->pAddr)
            station->initOrder.assign(init->pAddr, init->pAddr + std::max(0, init->nInit));
    }
    // Read here, on the GUI thread, so that RunJob need not ask the frame for it from the worker.
    m_bMakerFlag = frame && frame->MakerFlag();
    m_pStation = std::move(station);

    EnableTransferControls(true);
    QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    auto worker = std::make_unique<CThreadUpDownload>();
    worker->m_pUpDownOwner = this;
    worker->m_nMode = m_nDirection == Download ? CThreadUpDownload::ModeDownload
                                               : CThreadUpDownload::ModeUpload;
    // Cleared before the thread starts, or the cancel of an earlier job would end this one at its
    // first check.
    m_bCancel.store(false);
    // The reference stays good after the move, because only the pointer changes hands. The dialog
    // thus owns the worker before its thread can run.
    CThreadUpDownload &w = *worker;
    m_pWorker = std::move(worker);
    try {
        w.Start();
    } catch (const std::system_error &) {
        // No job ran, so finished() will not be called; the cursor and the controls must be put
        // back here.
        m_pWorker.reset();
        QApplication::restoreOverrideCursor();
        EnableTransferControls(false);
        connections::askUser("The transfer did not start: no worker thread could be made.",
                             PromptButtons::Ok, PromptIcon::Warning);
    }
}

// The worker's part of a drive job. It uses only what OnStart prepared, and DriveHost sends status
// texts and table changes back to the GUI thread. A mode other than upload or download does
// nothing.
void CDlgUpDownload::RunJob(int mode)
{
    if (!m_pStation)
        return;
    ITransferFrame *frame = transferFrame();
    std::shared_ptr<connections::CParmOnlineInfo> record = m_pStation->context.record;
    DriveHost host(*this, *m_pStation, m_strPath.toStdString(), frame, std::move(record));
    transfercore::JobOptions options;
    options.makerFlag = m_bMakerFlag;
    if (mode == CThreadUpDownload::ModeUpload)
        transfercore::Upload(*m_pStation, host, options);
    else if (mode == CThreadUpDownload::ModeDownload)
        transfercore::Download(*m_pStation, host, options);
}

// Only asks the job to stop, which happens at its next look at the flag. The button is disabled so
// that the request is made once, and EnableTransferControls enables it again for the next job.
void CDlgUpDownload::OnCancelTransfer()
{
    m_bCancel.store(true);
    m_pCancel->setEnabled(false);
}

void CDlgUpDownload::EnableTransferControls(bool busy)
{
    m_pBrowse->setEnabled(!busy);
    m_pStart->setEnabled(!busy);
    m_pClose->setEnabled(!busy);
    m_pCancel->setVisible(busy);
    m_pCancel->setEnabled(busy);
}

// Called by the worker through DriveHost::Status, so no widget is touched here; the label changes
// when the posted call runs on the GUI thread.
void CDlgUpDownload::PostStatus(QString text)
{
    postToGui([self = m_self, text = std::move(text)] {
        if (self) {
            self->m_strStatus = text;
            self->m_pStatusLabel->setText(text);
            emit self->statusChanged(text);
        }
    });
}

// finished() joins the worker, which a thread cannot do to itself, so it has to run on the GUI
// thread.
void CDlgUpDownload::PostJobEnded()
{
    postToGuiPromptly([self = m_self] {
        if (self)
            self->finished();
    });
}

// Undoes what OnStart set up, on the GUI thread. The join comes first because the job uses
// m_pStation until it returns. The worker is gone before jobEnded is emitted, so a slot may
// already start the next transfer or close the dialog.
void CDlgUpDownload::finished()
{
    if (m_pWorker) {
        m_pWorker->Join();
        m_pWorker.reset();
    }
    m_pStation.reset();
    QApplication::restoreOverrideCursor();
    EnableTransferControls(false);
    ++m_nJobsEnded;
    emit jobEnded();
    // A close asked for during the job was put off by reject() or closeEvent() and is carried out
    // now.
    if (m_bCloseWhenDone) {
        m_bCloseWhenDone = false;
        QDialog::reject();
    }
}

void CDlgUpDownload::setStatusNow(const QString &text)
{
    m_strStatus = text;
    m_pStatusLabel->setText(text);
    // setText only schedules a paint, and the keypad transfer blocks the event loop that would
    // carry it out, so the label is painted at once.
    m_pStatusLabel->repaint();
    emit statusChanged(text);
}

// Returns 0 when the job is done, otherwise the file result, or 1 if that is 0. A transfer that
// stops with no file error therefore still gives a nonzero result.
int CDlgUpDownload::UploadFromKeypad()
{
    ITransferFrame *frame = transferFrame();
    // Without a frame or a connected keypad the job gets an empty snapshot, which has no
    // specification to work from.
    const KeypadInfo info =
        frame && frame->KeypadConnected() ? frame->KeypadSnapshot() : KeypadInfo{};
    transfercore::TransferStation station = keypadStation(info);
    KeypadHost host(m_strPath.toStdString(), frame, [this](QString t) { setStatusNow(t); });
    transfercore::JobOptions options;
    options.makerFlag = frame && frame->MakerFlag();
    QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    const transfercore::JobOutcome r = transfercore::Upload(station, host, options);
    QApplication::restoreOverrideCursor();
    if (r.end == transfercore::JobEnd::Done)
        return 0;
    return r.fileResult != 0 ? r.fileResult : 1;
}

// Runs on the GUI thread like UploadFromKeypad and gives its result by the same rule: 0 for done,
// else the file result or 1.
int CDlgUpDownload::DownloadToKeypad()
{
    ITransferFrame *frame = transferFrame();
    const KeypadInfo info =
        frame && frame->KeypadConnected() ? frame->KeypadSnapshot() : KeypadInfo{};
    transfercore::TransferStation station = keypadStation(info);
    KeypadHost host(m_strPath.toStdString(), frame, [this](QString t) { setStatusNow(t); });
    transfercore::JobOptions options;
    QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    const transfercore::JobOutcome r = transfercore::Download(station, host, options);
    QApplication::restoreOverrideCursor();
    if (r.end == transfercore::JobEnd::Done)
        return 0;
    return r.fileResult != 0 ? r.fileResult : 1;
}

void CDlgUpDownload::reject()
{
    if (m_pWorker) {
        // The program asks the dialog to go: the job stops at its next
        // check and the dialog closes when it has ended.
        m_bCancel.store(true);
        // Closing now would destroy nothing but hide a running job, so finished() closes the
        // dialog later.
        m_bCloseWhenDone = true;
        return;
    }
    QDialog::reject();
}

// QDialog would turn Escape into reject(), which cancels a running job, and Enter into a press of
// the default button. All three keys are taken here and do nothing.
void CDlgUpDownload::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_Enter:
    case Qt::Key_Return:
        event->accept();
        return;
    default:
        QDialog::keyPressEvent(event);
    }
}

// The window's own close follows the same rule as reject(): during a job the event is ignored, the
// job is asked to stop, and finished() closes the dialog.
void CDlgUpDownload::closeEvent(QCloseEvent *event)
{
    if (m_pWorker) {
        m_bCancel.store(true);
        m_bCloseWhenDone = true;
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

} // namespace corvane::transfer
