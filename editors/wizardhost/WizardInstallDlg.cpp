/*
 * Lists the parameter changes a wizard plug-in proposes and writes them to the drive from a worker
 * thread. LoadSpecs fills m_table with defaults, RunWizardPlugin lets the plug-in edit it,
 * ListChanges shows what differs, and OnInstall starts a CThreadWizard that runs InstallValues;
 * SetStation has to come first. The worker reads the table and specs without a lock, so
 * OnRunWizard and OnInstall do nothing while m_worker is set. It touches widgets and the progress
 * bar only through Post, which hands a call to the GUI thread. Ending the dialog sets m_stop and
 * joins the worker before any member goes away.
 */
#include "corvane/wizardhost/WizardInstallDlg.h"

#include "corvane/connections/Dispatch.h"
#include "corvane/connections/ParmOnlineInfo.h"
#include "corvane/prompt.h"
#include "corvane/text.h"
#include "corvane/text_qt.h"
#include "corvane/transfer/GuiCalls.h"
#include "hxdatafile/hxDataFileReader.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <cstring>

namespace corvane::wizardhost {

namespace {

// Any of these three bits on a parameter keeps the install from writing it. The maker-only bit is
// also tested on groups, where it skips the whole group.
constexpr int kAttrReadOnly = 0x1;
constexpr int kAttrNoTransfer = 0x4000;
constexpr int kAttrMakerOnly = 0x8000;

// Atomic because the pause is read on the worker thread and may be set from another. The default
// is 1000 ms.
std::atomic<long long>& installPauseMs()
{
    static std::atomic<long long> pause{1000};
    return pause;
}

// A value equals the parameter's default; a 16-bit parameter (display type
// 0) keeps only the low 16 bits of what the wizard stored.
bool equalsDefault(const S_PARA_INFO& p, int value)
{
    // Comparing the low halves makes signed and unsigned forms equal: a default of -1 and a stored
    // 65535 both become 0xFFFF.
    if (p.nDisplay == parm::DisplaySigned16)
        return (static_cast<unsigned>(value) & 0xFFFFu) == (static_cast<unsigned>(p.nDefault) & 0xFFFFu);
    return value == p.nDefault;
}

bool writableAddress(int address)
{
    // Register addresses are 16 bits wide, and 0 is what the table holds for a code that has no
    // parameter.
    return address >= 1 && address <= 0xFFFF;
}

QString fieldText(std::string_view bytes)
{
    return text::fromRecord(bytes);
}

S_POINT_VAL makeRequest(const parm::StationContext& station, int address, int value)
{
    S_POINT_VAL request;
    // Zeroes the whole record first, so that fields not set below and the unused tail of the names
    // hold no leftover bytes.
    std::memset(&request, 0, sizeof request);
    text::setField(request.channelName, station.channelName, text::FieldPolicy::Terminated);
    text::setField(request.stationName, station.key, text::FieldPolicy::Terminated);
    request.registerAddress = address;
    request.dataType = 1;
    request.value = value;
    // Starts as failed. Only a request whose error has been set to 0 counts as written, so an
    // untouched one cannot pass for a success.
    request.error = 1;
    request.status = 9;
    return request;
}

} // namespace

// ---- CThreadWizard ----------------------------------------------------------

CThreadWizard::~CThreadWizard()
{
    // Destroying a std::thread that is still joinable ends the program, so the destructor waits
    // for it.
    Join();
}

void CThreadWizard::Start()
{
    // Creating the thread can throw std::system_error, which OnInstall catches.
    m_thread = std::thread([this] { Run(); });
}

void CThreadWizard::Join()
{
    // The test allows Join before Start and more than once; WorkerEnded joins, and the destructor
    // then calls Join again.
    if (m_thread.joinable())
        m_thread.join();
}

void CThreadWizard::Run()
{
    CWizardInstallDlg* host = m_pHost;
    host->InstallValues();
    // A thread cannot join itself, so its last act is to ask the GUI thread to join and delete it.
    host->Post([](CWizardInstallDlg& d) { d.WorkerEnded(); });
}

// ---- CWizardInstallDlg --------------------------------------------------------

CWizardInstallDlg::CWizardInstallDlg(IWizardHostFrame& host, QWidget* parent)
    : QDialog(parent), m_host(host), m_self(this)
{
    transfer::prepareGuiCalls();
    setObjectName(QStringLiteral("id%1").arg(IdDialog));
    setWindowTitle(QStringLiteral("Wizard"));

    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("id%1").arg(IdList));
    m_list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_list->setSortingEnabled(false);
    m_run = new QPushButton(this);
    m_run->setObjectName(QStringLiteral("id%1").arg(IdRunWizard));
    m_install = new QPushButton(this);
    m_install->setObjectName(QStringLiteral("id%1").arg(IdInstall));
    m_cancel = new QPushButton(this);
    m_cancel->setObjectName(QStringLiteral("id%1").arg(IdCancel));
    // QDialog clicks the default button on Enter. Without one, Enter cannot start an install;
    // keyPressEvent swallows the key as well.
    for (QPushButton* b : {m_run, m_install, m_cancel}) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(m_run);
    buttons->addStretch(1);
    buttons->addWidget(m_install);
    buttons->addWidget(m_cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_list, 1);
    layout->addLayout(buttons);
    resize(520, 400);

    connect(m_run, &QPushButton::clicked, this, [this] { OnRunWizard(); });
    connect(m_install, &QPushButton::clicked, this, [this] { OnInstall(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { reject(); });

    // What the dialog's initialisation shows: the button texts and the list.
    m_run->setText(Text("Wizard Install", "RunWizard", "RunWizard"));
    m_install->setText(Text("Wizard Install", "Install", "Install"));
    m_cancel->setText(Text("Wizard Install", "Cancel", "Cancel"));
}

CWizardInstallDlg::~CWizardInstallDlg()
{
    // The worker uses this dialog's members, so it has to be finished before they are destroyed.
    StopWorker();
    // A stopped install never posts its completion call, and that call is what normally restores
    // the cursor. Override cursors form a stack, so the one that was pushed has to be popped here.
    if (m_waitCursor)
        QApplication::restoreOverrideCursor();
}

void CWizardInstallDlg::SetInstallPause(std::chrono::milliseconds pause)
{
    installPauseMs().store(pause.count());
}

void CWizardInstallDlg::SetStation(const std::string& model, const std::string& version,
                                   const std::string& codeVersion)
{
    m_strModelName = model;
    m_strVersion = version;
    m_strCodeVersion = codeVersion;
}

QString CWizardInstallDlg::Text(std::string_view section, std::string_view key,
                                const char* fallback) const
{
    // An empty text counts as missing and is replaced by the built-in fallback.
    const std::string text = m_host.LanguageText(section, key);
    return text.empty() ? QString::fromUtf8(fallback) : text::fromRecord(text);
}

void CWizardInstallDlg::Post(std::function<void(CWizardInstallDlg&)> call) const
{
    // self is tested when the call runs and not when it is queued, since the dialog may have gone
    // in between. The worker must not wait for the call: StopWorker joins it on the GUI thread,
    // and the two would block each other.
    transfer::postToGui([self = m_self, call = std::move(call)] {
        if (self)
            call(*self);
    });
}

void CWizardInstallDlg::LoadSpecs()
{
    const char* model = m_strModelName.c_str();
    const char* version = m_strVersion.c_str();
    const char* code = m_strCodeVersion.c_str();
    m_pParaSpec = GetParaSpec(model, version, code);
    m_pMsgSpec = GetMessageSpec(model, version, code);
    m_pIoSpec = GetIOSpec(model, version, code);
    // The table is filled only once. A later call keeps the values the plug-in has put there.
    if (!m_pParaSpec || !m_table.empty())
        return;
    const parm::StationContext station = m_host.CurrentStation();
    // The product is formed in 64 bits so that the range check sees the true size before it is
    // narrowed to int.
    const long long size = static_cast<long long>(m_pParaSpec->nGroup) * parm::CodesPerGroup;
    if (size <= 0 || size > 0x7FFFFFFF || !m_pParaSpec->pGroup)
        return;
    m_nTableSize = static_cast<int>(size);
    // Zero addresses mark codes the spec does not define; writableAddress later rejects them.
    m_table.assign(static_cast<std::size_t>(size), S_PARM_VALUE{0, 0});
    const parm::CParmValueTable table(m_table.data(), m_nTableSize);
    for (int g = 0; g < m_pParaSpec->nGroup; ++g) {
        const S_GROUP_INFO& group = m_pParaSpec->pGroup[g];
        for (int i = 0; group.pParam && i < group.nParam; ++i) {
            const S_PARA_INFO& p = group.pParam[i];
            S_PARM_VALUE* entry = table.Entry(g, p.nCode);
            // A code beyond the table has no slot of its own, so it is logged and left out of the
            // count.
            if (!entry) {
                qCWarning(lcWizard, "group %d: code %d lies outside the value table, skipped", g, p.nCode);
                continue;
            }
            entry->nAddr = parm::GetParmAddress(station, g, p.nCode);
            entry->nValue = p.nDefault;
            ++m_nParamCount;
        }
    }
}

// Returns the plug-in's own result, or kResultNotInstalled if specs, table or plug-in are missing.
// withMessages is false when the call comes from the dialog's own button.
int CWizardInstallDlg::RunWizardPlugin(bool withMessages)
{
    const auto wizardMsg = [&] {
        if (withMessages && !m_host.IsClosing())
            prompt().message(m_host.DialogParent(), "",
                             Text("Code Version Name", "WizardMsg", "Drive does not  service Wizard")
                                 .toStdString(),
                             PromptButtons::Ok, PromptIcon::None);
    };
    if (!m_pParaSpec || m_table.empty()) {
        wizardMsg();
        return wizard::kResultNotInstalled;
    }
    switch (m_plugin.Load(m_strModelName)) {
    case CWizardPlugin::LoadResult::NotLoadable:
        wizardMsg();
        return wizard::kResultNotInstalled;
    // The plug-in was found but lacks the expected entry point; this case ends without a message.
    case CWizardPlugin::LoadResult::NoExport:
        return wizard::kResultNotInstalled;
    case CWizardPlugin::LoadResult::Loaded:
        break;
    }
    const std::string language = m_host.CurrentLanguage().toStdString();
    // The plug-in gets the table itself, so its edits are in place when Show returns. Nothing else
    // may use the table meanwhile.
    return m_plugin.Show(m_pParaSpec, m_pMsgSpec, m_table.data(), language);
}

// Rebuilds the list from the table; any nonzero argument counts as cancelled and disables Install.
void CWizardInstallDlg::ListChanges(int cancelled)
{
    m_list->clear();
    const QString defaultLabel = Text("Wizard Install", "Msg07", "Default");
    const QString valueLabel = Text("Wizard Install", "Msg08", "Value");
    int count = 0;
    const parm::CParmValueTable table(m_table.data(), m_nTableSize);
    // The null checks are part of the loop conditions, so without a spec the list simply reports 0
    // changes.
    for (int g = 0; m_pParaSpec && m_pParaSpec->pGroup && g < m_pParaSpec->nGroup; ++g) {
        const S_GROUP_INFO& group = m_pParaSpec->pGroup[g];
        for (int i = 0; group.pParam && i < group.nParam; ++i) {
            const S_PARA_INFO& p = group.pParam[i];
            const S_PARM_VALUE* entry = table.Entry(g, p.nCode);
            if (!entry || equalsDefault(p, entry->nValue))
                continue;
            // Passing the strings to a single arg call fills the places in one pass. With chained
            // calls, a "%1" inside a parameter name or value would itself be replaced.
            const QString line =
                QStringLiteral("%1 : %2:%3, %4:%5")
                    .arg(fieldText(text::fieldTrimmed(p.szName)), defaultLabel,
                         text::fromRecord(parm::FormatParmValue(g, p.nCode, p.nDefault, m_pParaSpec, m_pMsgSpec)),
                         valueLabel,
                         text::fromRecord(parm::FormatParmValue(g, p.nCode, entry->nValue, m_pParaSpec, m_pMsgSpec)));
            AddListLine(line, false);
            ++count;
        }
    }
    // Kept for InstallValues, which adds it to the range of the progress bar.
    m_nChangeCount = count;
    AddListLine(QString(), false);
    AddListLine(QStringLiteral("%1 %2").arg(count).arg(Text("Wizard Install", "Msg09", "parameters are changed")),
                false);
    AddListLine(QString(), false);
    if (cancelled != 0) {
        AddListLine(Text("Wizard Install", "Msg13", "Cancel Wizard process"), false);
        m_install->setEnabled(false);
    } else {
        const QString key = QString::fromStdString(m_host.CurrentStation().key);
        AddListLine(QStringLiteral("Drive : %1 %2").arg(key, Text("Wizard Install", "Msg10", "will change parameters")),
                    false);
        AddListLine(Text("Wizard Install", "Msg11", "Unchanged parameter will set default value"), false);
        AddListLine(Text("Wizard Install", "Msg12", "Click Install Button"), false);
        m_install->setEnabled(true);
    }
}

void CWizardInstallDlg::OnRunWizard()
{
    // Running the plug-in now would change the table while the worker reads it.
    if (m_worker)
        return;
    if (!m_pParaSpec || m_table.empty())
        return;
    // Tested before anything is cleared, so a plug-in that cannot be loaded leaves the present
    // list and button states as they are.
    if (m_plugin.Load(m_strModelName) != CWizardPlugin::LoadResult::Loaded)
        return;
    const int result = RunWizardPlugin(false);
    ListChanges(result);
}

void CWizardInstallDlg::PrepareInstall()
{
    // The worker must not ask the host for anything, so station and texts are fetched here on the
    // GUI thread. Starting the thread makes them visible to it, and choosing another drive later
    // does not redirect the install.
    m_target = m_host.CurrentStation();
    // Has to be cleared before the start, or a stop left over from before would end the new
    // install at once.
    m_stop.store(false);
    m_texts.wrongDrive = Text("Wizard Install", "Msg01", "is a wrong Drive Name");
    m_texts.commError = Text("Message", "AppMsg01", "Status is Communicaion Error");
    m_texts.started = Text("Wizard Install", "Msg02", ": Download parameters");
    m_texts.writeFail = Text("Wizard Install", "Msg03", ": Write Fail");
    m_texts.completed = Text("Wizard Install", "Msg04", "Download Parameter completed");
    m_texts.success = Text("Wizard Install", "Msg05", "Success");
    m_texts.fail = Text("Wizard Install", "Msg06", "Fail");
}

void CWizardInstallDlg::OnInstall()
{
    if (m_worker)
        return;
    PrepareInstall();
    auto worker = std::make_unique<CThreadWizard>(*this);
    CThreadWizard* started = worker.get();
    // Stored before Start, so that calls posted by the worker already find m_worker set.
    m_worker = std::move(worker);
    try {
        started->Start();
    } catch (const std::system_error& e) {
        qCWarning(lcWizard, "the install worker cannot start: %s", e.what());
        // Dropping the unstarted worker lets the user try again; a leftover one would block both
        // buttons and closing.
        m_worker.reset();
    }
}

void CWizardInstallDlg::WorkerEnded()
{
    // The worker may already have been joined by StopWorker while this call was waiting in the
    // queue.
    if (m_worker) {
        m_worker->Join();
        m_worker.reset();
    }
}

void CWizardInstallDlg::StopWorker()
{
    if (!m_worker)
        return;
    // The flag must be set before the join. The other way round, the GUI thread would wait for the
    // whole install; now it waits for the write in progress at most, or a slice of the final
    // pause.
    m_stop.store(true);
    m_worker->Join();
    m_worker.reset();
}

// Tells whether an address is the function register of an input terminal. Models with a 5 in their
// name are treated as having none, so their terminals are handled like other parameters.
int CWizardInstallDlg::IsTerminalAddress(int address) const
{
    if (m_strModelName.find('5') != std::string::npos)
        return 0;
    if (!m_pIoSpec || !m_pIoSpec->pInput)
        return 0;
    // The smaller of the two counts bounds the search, so it stays within both the used bits and
    // the listed inputs.
    const int n = std::min(m_pIoSpec->nInputBits, m_pIoSpec->nInput);
    for (int i = 0; i < n; ++i)
        if (m_pIoSpec->pInput[i].nFuncAddr == address)
            return 1;
    return 0;
}

// Runs on the worker thread. Returns 1 if the station is refused before anything is written,
// otherwise 0, also after a stop. The refusals post EnableButtons(true) themselves, because the
// call that normally does so is never reached.
int CWizardInstallDlg::InstallValues()
{
    const parm::StationContext& station = m_target;
    const QString key = QString::fromStdString(station.key);
    Post([](CWizardInstallDlg& d) {
        d.EnableButtons(false);
        d.AddListLine(QString(), false);
    });
    if (!station.IsRegistered() || !station.record) {
        const QString line = QStringLiteral("%1 %2").arg(key, m_texts.wrongDrive);
        Post([line](CWizardInstallDlg& d) {
            d.AddListLine(line, false);
            d.EnableButtons(true);
        });
        return 1;
    }
    if (station.record->GetCommError() != 0) {
        const QString line =
            QStringLiteral("Drive : %1\n%2").arg(key, m_texts.commError);
        Post([line](CWizardInstallDlg& d) {
            d.AddListLine(line, false);
            d.EnableButtons(true);
        });
        return 1;
    }
    const QString started = QStringLiteral("%1 %2").arg(key, m_texts.started);
    Post([started](CWizardInstallDlg& d) {
        d.AddListLine(started, true);
        // The flag pairs each pushed cursor with one restore, made either by the completion call
        // or by the destructor.
        if (!d.m_waitCursor) {
            QApplication::setOverrideCursor(Qt::WaitCursor);
            d.m_waitCursor = true;
        }
    });
    const QString failText = m_texts.writeFail;
    const int bus = station.busType;
    int successes = 0;
    int failures = 0;

    // Sends one value and waits for its result. The counters are touched only on the worker thread
    // and need no lock; a failure also adds a line naming group and parameter.
    const auto write = [&](const S_GROUP_INFO& group, const S_PARA_INFO& p, int address, int value) {
        S_POINT_VAL request = makeRequest(station, address, value);
        if (connections::dispatch::SetValue(bus, 1, &request, 0) != 0)
            return;
        if (request.error == 0) {
            ++successes;
            return;
        }
        ++failures;
        const QString line = QStringLiteral("[%1] %2 %3\n")
                                 .arg(fieldText(text::fieldTrimmed(group.szName)),
                                      fieldText(text::fieldTrimmed(p.szName)), failText);
        Post([line](CWizardInstallDlg& d) { d.AddListLine(line, true); });
    };
    const auto progressPos = [this](int pos) {
        Post([pos](CWizardInstallDlg& d) { d.m_host.ProgressPos(pos); });
    };

    const S_PARA_SPEC* spec = m_pParaSpec;
    // Group and code index both tables alike, so a station table of another size means the drive
    // does not match the specs loaded here, and no value may be written.
    if (spec && spec->pGroup && station.record->GetValueTableEntries() == m_nTableSize) {
        const parm::CParmValueTable table(m_table.data(), m_nTableSize);
        // Pass 1 moves the bar over every parameter, and the change count adds room for pass 2:
        // 300 parameters with 12 changes make 312.
        long long total = m_nChangeCount;
        for (int g = 0; g < spec->nGroup; ++g)
            total += std::max(0, spec->pGroup[g].nParam);
        // The bar's range is a 16-bit number.
        const int upper = static_cast<int>(total & 0xFFFF);
        Post([upper](CWizardInstallDlg& d) {
            d.m_host.ProgressRange(0, upper);
            d.m_host.ProgressShow(true);
        });
        const auto skipped = [](const S_PARA_INFO& p) {
            return (p.nAttr & (kAttrReadOnly | kAttrNoTransfer | kAttrMakerOnly)) != 0;
        };

        // Pass 1: every writable parameter back to its default, the terminal
        // functions to 0.
        int position = 0;
        // The stop flag is tested before each group and each parameter, so a stop lets the current
        // write finish and begins no other.
        for (int g = 0; g < spec->nGroup && !m_stop.load(); ++g) {
            const S_GROUP_INFO& group = spec->pGroup[g];
            if ((group.nAttr & kAttrMakerOnly) != 0) {
                // Skipped groups still advance the bar, because their parameters are part of its
                // range.
                position += std::max(0, group.nParam);
                progressPos(position);
                continue;
            }
            for (int i = 0; group.pParam && i < group.nParam && !m_stop.load(); ++i) {
                const S_PARA_INFO& p = group.pParam[i];
                // Counted before the skip tests for the same reason.
                ++position;
                progressPos(position);
                if (skipped(p))
                    continue;
                const S_PARM_VALUE* entry = table.Entry(g, p.nCode);
                if (!entry || !writableAddress(entry->nAddr))
                    continue;
                const bool terminal = IsTerminalAddress(parm::GetParmAddress(station, g, p.nCode)) != 0;
                // Terminals get 0 here whatever their default is; pass 2 then gives them their
                // final function.
                write(group, p, entry->nAddr, terminal ? 0 : p.nDefault);
            }
        }
        // Pass 2: the wizard's values, and every terminal function.
        int changed = 0;
        for (int g = 0; g < spec->nGroup && !m_stop.load(); ++g) {
            const S_GROUP_INFO& group = spec->pGroup[g];
            if ((group.nAttr & kAttrMakerOnly) != 0) {
                position += std::max(0, group.nParam);
                continue;
            }
            for (int i = 0; group.pParam && i < group.nParam && !m_stop.load(); ++i) {
                const S_PARA_INFO& p = group.pParam[i];
                if (skipped(p))
                    continue;
                const S_PARM_VALUE* entry = table.Entry(g, p.nCode);
                if (!entry || !writableAddress(entry->nAddr))
                    continue;
                const bool terminal = IsTerminalAddress(parm::GetParmAddress(station, g, p.nCode)) != 0;
                // A terminal is written even if its value equals the default, because pass 1 left
                // it at 0. With default 1 and wizard value 1, pass 1 writes 0 and pass 2 has to
                // write 1.
                if (equalsDefault(p, entry->nValue) && !terminal)
                    continue;
                ++changed;
                progressPos(position + changed);
                write(group, p, entry->nAddr, entry->nValue);
            }
        }
    }
    // A stop comes only from a dialog that is ending, so no completion lines are posted and the
    // destructor restores the cursor.
    if (m_stop.load())
        return 0;

    // The pause before the completion lines, cut short by a stop.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(installPauseMs().load());
    // Sleeps in slices of at most 20 ms, or the time left if that is shorter, so a join during the
    // pause returns quickly.
    while (!m_stop.load() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            std::chrono::milliseconds(20), until - std::chrono::steady_clock::now()));

    const QString done = QStringLiteral("Drive : %1 %2 ").arg(key, m_texts.completed);
    const QString counts = QStringLiteral("%1 : %2  %3 : %4")
                               .arg(m_texts.success)
                               .arg(successes)
                               .arg(m_texts.fail)
                               .arg(failures);
    // The strings are captured by value, since the call may run after this function has returned.
    Post([done, counts](CWizardInstallDlg& d) {
        d.AddListLine(done, false);
        d.AddListLine(counts, true);
        d.m_host.ProgressShow(false);
        d.EnableButtons(true);
        if (d.m_waitCursor) {
            QApplication::restoreOverrideCursor();
            d.m_waitCursor = false;
        }
    });
    return 0;
}

void CWizardInstallDlg::AddListLine(const QString& text, bool redrawNow)
{
    m_list->addItem(text);
    // Scrolling to the new last line keeps the latest message in view during a long install.
    m_list->scrollToItem(m_list->item(m_list->count() - 1), QAbstractItemView::PositionAtTop);
    // repaint draws at once, while the usual update would wait for the event loop.
    if (redrawNow)
        m_list->repaint();
}

// Cancel is switched off as well, since an install is not meant to be broken off by the user.
void CWizardInstallDlg::EnableButtons(bool enable)
{
    m_run->setEnabled(enable);
    m_install->setEnabled(enable);
    m_cancel->setEnabled(enable);
}

QStringList CWizardInstallDlg::ListLines() const
{
    QStringList lines;
    for (int i = 0; i < m_list->count(); ++i)
        lines << m_list->item(i)->text();
    return lines;
}

void CWizardInstallDlg::reject()
{
    if (m_worker) {
        // Only a program close ends the dialog during an install.
        if (!m_host.IsClosing())
            return;
        // The worker has to be finished before the dialog closes, because exec returns next and
        // the caller destroys the dialog.
        StopWorker();
    }
    QDialog::reject();
}

void CWizardInstallDlg::keyPressEvent(QKeyEvent* event)
{
    // QDialog would reject on Escape and press the default button on Enter, so these keys stop
    // here.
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

void CWizardInstallDlg::closeEvent(QCloseEvent* event)
{
    // The window's close button arrives here first. Ignoring the event keeps the dialog open
    // during an install; when the program closes, QDialog::closeEvent goes on to reject, which
    // stops the worker.
    if (m_worker && !m_host.IsClosing()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

} // namespace corvane::wizardhost
