// The drive detail view: one connected drive at a glance. The model's
// picture, its identity (model, data-file version, node name, station key,
// capacity, voltage), a green "normal" and a red "error" LED, the run status
// from the drive's status word, the acceleration and deceleration times,
// the application the station uses and four gauges with selectable items and
// custom ranges. From it the user renames the station, chooses its
// application, sets a gauge's range and writes a gauge item's value.
//
// Everything shown comes from the registry of connected drives; the view
// never reads the drive. It refreshes on a single-shot 100 ms timer that is
// armed again after each refresh; while communication is paused the timer
// keeps running and nothing is refreshed.
//
// Binding. The view keeps the bound station's key, bus, channel, IP text and
// number, never a pointer into the configuration or the registry. Every
// refresh looks the drive up again and every command finds the station's
// record again (bus 0 by IP text, buses 1 and 2 by number, the first match)
// inside the configuration's lock, so a station deleted meanwhile is never
// touched: a command on a missing record shows NodeDetailMsg02 and changes
// nothing; a refresh of a drive that left the registry shows the no-node
// state. The gauge items are copies of the drive's detail items, taken when
// the station is bound.
//
// GUI thread only.
#pragma once

#include "corvane/connections/ParmOnlineInfo.h"

#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QString>
#include <QStringList>

#include <array>
#include <memory>
#include <unordered_map>
#include <vector>

class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QTimer;

namespace corvane::connections {
class CCommConfig;
class CParmOnlineMap;
}
namespace corvane::parmeditor {
class IParmRequestDriver;
}
namespace corvane::instruments {
class CAngularGauge;
class CLedWidget;
}

namespace corvane::detail {

class CDrawImage;
class CNodeDetailControlDlg;

// What the detail view needs of the program.
class INodeDetailHost
{
public:
    virtual ~INodeDetailHost() = default;

    // The main frame's current station.
    struct Station {
        int busType = -1; // 0 Modbus TCP, 1 Modbus RTU, 2 ZP485
        QString key;      // "" when none
        QString ip;
        int number = 0;
    };
    virtual Station CurrentStation() const = 0;
    virtual QString CurrentLanguage() const = 0;
    // The language text of [section] key; "" when missing.
    virtual QString LanguageText(const QString &section, const QString &key) const = 0;
    // Null when there is none (the view then has no drive).
    virtual connections::CParmOnlineMap *Registry() const = 0;
    virtual connections::CCommConfig &Config() const = 0;
    virtual bool CommunicationPaused() const = 0;
    // The program is closing: the registry and the drivers may be gone.
    virtual bool Closing() const = 0;
    // The application names of "<model>_<code version>", in list order.
    virtual QStringList Applications(const QString &model, const QString &codeVersion) const = 0;
    // The explorer rewrites the selected drive node's text (kind: bus + 2).
    virtual void UpdateStationText(int kind) = 0;
    // The explorer refills the selected drive's pages folder.
    virtual void FillPageNodes(const QString &model, const QString &codeVersion,
                               const QString &application) = 0;
    // The folder of the model pictures (<program folder>/Series).
    virtual QString PictureFolder() const = 0;
    // The write path of the control dialog.
    virtual parmeditor::IParmRequestDriver &Driver() const = 0;
};

class CNodeDetailForm : public QScrollArea
{
    Q_OBJECT

public:
    // Control ids of the form, kept as object names.
    enum : int {
        IdModel = 1371,
        IdDataFileVersion = 1125,
        IdStationKey = 1128,
        IdNodeName = 1131,
        IdCapacity = 1271,
        IdVoltage = 1273,
        IdRunStatus = 1275,
        IdAccelTime = 1277,
        IdDecelTime = 1278,
        IdRename = 1269,
        IdChangeApplication = 1270,
        IdApplication = 1200,
        IdLedNormal = 1333,
        IdLedError = 1331,
    };
    static constexpr int kRefreshMs = 100;
    static constexpr int kGauges = 4;
    // The text of the identity statics for a drive not in the registry.
    static const char *const kNoNodeText;

    explicit CNodeDetailForm(INodeDetailHost &host, QWidget *parent = nullptr);
    ~CNodeDetailForm() override;

    // The open detail view; null while none is open.
    static CNodeDetailForm *Current();

    // Binds the main frame's current station. 1 when its configuration
    // record was not found (after NodeDetailMsg02), else 0.
    int RefreshStation();
    // On activation: rebinds when the current key differs from a non-empty
    // bound key.
    void OnActivateView();
    // One refresh (what the timer runs).
    void Refresh();

    // ---- Commands ----
    void OnRename();
    void OnChangeApplication();
    // Combo n (0-3) chose entry s.
    void OnGaugeSelected(int gauge, int selection);
    // A custom range for gauge n (1-4); others are ignored.
    void StoreGaugeRange(int gauge, double maximum, double minimum);
    // The gauge was clicked: the custom range dialog (gauge 0-3).
    void OnGaugeClicked(int gauge);
    // "Set" of gauge n (1-3): the control dialog, unless paused.
    void OnSetClicked(int gauge);

    // ---- State read by the dialogs and tests ----
    QString BoundKey() const { return m_key; }
    int BoundBus() const { return m_bus; }
    QString ChannelName() const { return m_channel; }
    const connections::_MON_PARM &Slot(int gauge) const { return m_slots.at(gauge); }
    INodeDetailHost &Host() const { return m_host; }
    QString DocumentTitle() const { return windowTitle(); }
    QString ModelName() const { return m_model; }
    QString CommErrorText() const { return m_commErrorText; }
    // The form widget inside the scroll area (its children are the controls).
    QWidget *Form() const { return m_form; }
    QWidget *Control(int id) const;
    QString TextOf(int id) const;
    instruments::CAngularGauge *Gauge(int n) const { return m_gauges.at(n); }
    QComboBox *GaugeCombo(int n) const { return m_combos.at(n); }
    QLabel *ValueText(int n) const { return m_values.at(n); }
    QPushButton *SetButton(int gauge) const; // gauges 1-3
    instruments::CLedWidget *NormalLed() const { return m_ledNormal; }
    instruments::CLedWidget *ErrorLed() const { return m_ledError; }
    QComboBox *ApplicationCombo() const { return m_appCombo; }
    QLineEdit *NodeNameEdit() const { return m_nodeName; }
    QTimer *RefreshTimer() const { return m_timer; }
    int RefreshCount() const { return m_refreshCount; }
    // The addresses whose trip points the view holds, one entry per point.
    std::vector<int> HeldPoints() const { return m_points; }
    CNodeDetailControlDlg *ControlDialog() const { return m_controlDlg.get(); }
    QWidget *PictureArea() const;
    const CDrawImage &PictureHolder() const;

    // The language text, or `fallback` when it is empty.
    QString LanguageTextOr(const char *section, const char *key, const char *fallback) const;
    // An OK box with the text.
    static void Tell(const QString &text);

    // How a dialog of the view is run (the modal loop); tests replace it.
    using DialogRunner = int (*)(QDialog &dialog);
    static void SetDialogRunner(DialogRunner runner);
    static int RunDialog(QDialog &dialog);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    struct Record;
    class CPictureArea;

    void buildForm();
    void applyTexts();
    void clearTexts();
    void showNoNode();
    void showCommError();
    void fillGaugeCombos();
    void fillApplicationCombo();
    void selectApplication(const Record &record);
    void loadSelections(const Record &record);
    void setRange(int gauge, const Record &record);
    void setRangeFromRecord(int gauge);
    // The gauge's text and needle for a value read (ok) or not.
    void showGaugeValue(int gauge, bool ok, int value);
    void setGaugeItem(int gauge, int item);
    void addPoint(int address);
    void releasePoint(int address);
    void releasePoints();
    void setText(QLabel *label, const QString &text);
    void setLeds(bool normal, bool error);
    void arm();
    void onTimer();
    bool readRecord(Record &out) const;
    template <class F>
    bool modifyRecord(F &&change);
    void showBox(const QString &key, const char *fallback);
    QString text(const char *section, const char *key) const;

    INodeDetailHost &m_host;
    QWidget *m_form = nullptr;
    CPictureArea *m_picture = nullptr;
    mutable std::unordered_map<int, QPointer<QWidget>> m_controls; // Control()'s finds

    // The bound station.
    QString m_key;
    QString m_channel;
    int m_bus = -1;
    QString m_ip;
    int m_number = 0;
    QString m_model;
    QString m_codeVersion;
    int m_applicationUse = 0;
    QString m_applicationName;
    std::vector<connections::_MON_PARM> m_items;

    std::array<connections::_MON_PARM, kGauges> m_slots{};
    std::array<int, kGauges> m_selections{};
    std::vector<int> m_points;
    // The drive record the points were added to: a station deleted and added
    // again is a new record, which gets the points anew.
    std::weak_ptr<connections::CParmOnlineInfo> m_pointsRecord;

    // Controls.
    std::array<instruments::CAngularGauge *, kGauges> m_gauges{};
    std::array<QComboBox *, kGauges> m_combos{};
    std::array<QLabel *, kGauges> m_values{};
    std::array<QPushButton *, 3> m_setButtons{};
    QLineEdit *m_nodeName = nullptr;
    QComboBox *m_appCombo = nullptr;
    instruments::CLedWidget *m_ledNormal = nullptr;
    instruments::CLedWidget *m_ledError = nullptr;

    QTimer *m_timer = nullptr;
    int m_refreshCount = 0;
    QString m_language;
    QString m_commErrorText;
    std::unique_ptr<CNodeDetailControlDlg> m_controlDlg;
    bool m_filling = false; // combos being filled: their signals are not choices
};

} // namespace corvane::detail
