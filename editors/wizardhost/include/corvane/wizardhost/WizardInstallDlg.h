// The setup-wizard host: the "Wizard" dialog that prepares a value table of
// the current drive's defaults, lets the model's plug-in edit it, lists what
// the wizard changed and, on Install, writes the result into the drive on
// its worker thread (CThreadWizard): pass 1 the defaults of every writable
// parameter (0 for the terminal-function parameters), pass 2 the changed
// values and every terminal-function parameter.
//
// The dialog reaches the program through IWizardHostFrame (the main frame
// in the program, a stand-in in tests and the benchmark).
//
// Closing: Esc, Enter and the close box do nothing while an install runs.
// A reject while the program is closing sets the worker's stop flag (tested
// before each write), joins it and closes.
//
// Threads: everything here is GUI-thread only, except InstallValues, which
// the worker runs; it reaches the widgets and the frame only through
// transfer::postToGui.
#pragma once

#include "corvane/parm/ParmServices.h"
#include "corvane/wizardhost/WizardPlugin.h"

#include <QDialog>
#include <QPointer>
#include <QString>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

class QListWidget;
class QPushButton;

namespace corvane::wizardhost {

// What the host needs of the program's main frame.
class IWizardHostFrame {
public:
    virtual ~IWizardHostFrame() = default;
    // The current station, made now (GUI thread).
    virtual parm::StationContext CurrentStation() const = 0;
    // The current language name ("English").
    virtual QString CurrentLanguage() const = 0;
    // A text of the program's language file; empty when missing.
    virtual std::string LanguageText(std::string_view section, std::string_view key) const = 0;
    // The parent of the host dialog and its boxes.
    virtual QWidget* DialogParent() const = 0;
    // The frame's shared progress bar (GUI thread).
    virtual void ProgressRange(int lower, int upper) = 0;
    virtual void ProgressPos(int pos) = 0;
    virtual void ProgressShow(bool visible) = 0;
    // The program is closing (any thread).
    virtual bool IsClosing() const = 0;
};

class CWizardInstallDlg;

// The install worker: one std::thread that runs InstallValues on its host
// and then posts the host its end. The host owns it and joins it.
class CThreadWizard {
public:
    explicit CThreadWizard(CWizardInstallDlg& host) : m_pHost(&host) {}
    ~CThreadWizard();
    CThreadWizard(const CThreadWizard&) = delete;
    CThreadWizard& operator=(const CThreadWizard&) = delete;

    // Starts the thread; throws std::system_error when none can be made.
    void Start();
    void Join();
    bool Joinable() const { return m_thread.joinable(); }

private:
    void Run();

    CWizardInstallDlg* m_pHost;
    std::thread m_thread;
};

class CWizardInstallDlg : public QDialog
{
    Q_OBJECT

public:
    // Control ids, kept as object names ("id1350").
    enum : int { IdDialog = 560, IdRunWizard = 1248, IdInstall = 1249, IdList = 1350, IdCancel = 2 };

    explicit CWizardInstallDlg(IWizardHostFrame& host, QWidget* parent = nullptr);
    // Stops and joins a running worker; unloads the plug-in.
    ~CWizardInstallDlg() override;

    // The current station's model name, version text and code-version text.
    void SetStation(const std::string& model, const std::string& version,
                    const std::string& codeVersion);

    // The model's records from the data-file reader and, when there is a
    // parameter spec and no table yet, a table of groups x 100 entries:
    // {the station's bus address of (g, code), default} per parameter.
    // Codes outside 0-99 are skipped with a trace line.
    void LoadSpecs();
    // Loads the plug-in (once) and runs it on the table: its result, 1 when
    // it cannot run. With messages, a missing spec or table, or a plug-in
    // that cannot be loaded, shows [Code Version Name] WizardMsg.
    int RunWizardPlugin(bool withMessages = true);

    // The list of changes; cancelled != 0 adds Msg13 and disables Install.
    void ListChanges(int cancelled);
    void OnRunWizard();
    void OnInstall();

    // Takes the station to write to and the texts of the install (GUI
    // thread); OnInstall does it before the worker starts.
    void PrepareInstall();
    // The worker's job (tests may run it directly after PrepareInstall); 0,
    // or 1 when the station is not registered or in communication error.
    int InstallValues();

    // Adds a line at the end of the list and scrolls to it; `redrawNow`
    // repaints the list at once.
    void AddListLine(const QString& text, bool redrawNow);
    void EnableButtons(bool enable);
    // Whether the bus address is that of one of the first shown input
    // terminals' function parameters (never for a model name with a '5').
    int IsTerminalAddress(int address) const;

    // The worker's stop flag (set by a reject while the program closes).
    bool StopRequested() const { return m_stop.load(); }
    bool IsInstalling() const { return m_worker != nullptr; }

    // ---- For tests and the benchmark ----
    std::vector<S_PARM_VALUE>& Table() { return m_table; }
    int TableSize() const { return m_nTableSize; }
    int ParameterCount() const { return m_nParamCount; }
    int ChangeCount() const { return m_nChangeCount; }
    QStringList ListLines() const;
    QListWidget* List() const { return m_list; }
    QPushButton* RunWizardButton() const { return m_run; }
    QPushButton* InstallButton() const { return m_install; }
    QPushButton* CancelButton() const { return m_cancel; }
    const CWizardPlugin& Plugin() const { return m_plugin; }
    // The pause before the completion lines (1000 ms in the program).
    static void SetInstallPause(std::chrono::milliseconds pause);

    // The worker's end, on the GUI thread: joins it and drops it.
    void WorkerEnded();

public slots:
    void reject() override;
    void accept() override {}

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    friend class CThreadWizard;

    QString Text(std::string_view section, std::string_view key, const char* fallback) const;
    // Queues a call on the GUI thread for this dialog (dropped once it is gone).
    void Post(std::function<void(CWizardInstallDlg&)> call) const;
    void StopWorker();

    IWizardHostFrame& m_host;
    std::string m_strModelName;
    std::string m_strVersion;
    std::string m_strCodeVersion;
    CWizardPlugin m_plugin;
    std::vector<S_PARM_VALUE> m_table;
    int m_nTableSize = 0;
    int m_nParamCount = 0;
    const S_PARA_SPEC* m_pParaSpec = nullptr;
    const S_MSG_SPEC* m_pMsgSpec = nullptr;
    const S_IO_SPEC* m_pIoSpec = nullptr;
    std::unique_ptr<CThreadWizard> m_worker;
    std::atomic<bool> m_stop{false};
    int m_nChangeCount = 0;
    bool m_waitCursor = false;
    // The station the install writes to and the install's texts, taken at
    // Install on the GUI thread.
    parm::StationContext m_target;
    struct InstallTexts {
        QString wrongDrive, commError, started, writeFail, completed, success, fail;
    } m_texts;
    QPointer<CWizardInstallDlg> m_self;

    QListWidget* m_list = nullptr;
    QPushButton* m_run = nullptr;
    QPushButton* m_install = nullptr;
    QPushButton* m_cancel = nullptr;
};

} // namespace corvane::wizardhost
