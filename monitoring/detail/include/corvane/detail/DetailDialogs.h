// The two dialogs of the detail view: the parameter control dialog, which
// writes a value to the register behind gauge 2, 3 or 4 after checking it
// against the item's range and reads the monitored value back; and the
// custom min/max dialog, which sets the range a gauge shows.
#pragma once

#include <QDialog>
#include <QString>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace corvane::controls {
class CNumericEdit;
}
namespace corvane::connections {
struct _MON_PARM;
}

namespace corvane::detail {

class CNodeDetailForm;

class CNodeDetailControlDlg : public QDialog
{
    Q_OBJECT

public:
    explicit CNodeDetailControlDlg(CNodeDetailForm &view);
    ~CNodeDetailControlDlg() override;

    // The raw value's text: type 3 "0x%04X", type 2 "b" and the last
    // `decimals` binary digits, others with `decimals` implied decimals
    // (type 0 as a signed 16-bit value). With setEdit the value edit is
    // put in the type's mode and shows the value.
    QString FormatRawValue(int displayType, int raw, int decimals, bool setEdit);

    // Takes gauge slot `slot` (1-3) of the view and the current raw value,
    // and sets the texts (what the dialog does when it opens).
    void Prepare(int slot, int currentRaw);
    // The same for an item given here (the view's slots use it).
    void PrepareItem(const connections::_MON_PARM &item, int currentRaw);

    void OnRead();
    void OnWrite();

    controls::CNumericEdit *ValueEdit() const { return m_edit; }
    QString ResultText() const;
    QString MaximumText() const;
    QString MinimumText() const;
    QString DefaultText() const;
    int CurrentRaw() const { return m_current; }

private:
    CNodeDetailForm &m_view;
    QLabel *m_unit = nullptr;
    controls::CNumericEdit *m_edit = nullptr;
    QGroupBox *m_nameBox = nullptr;
    QLabel *m_result = nullptr;
    QLabel *m_max = nullptr;
    QLabel *m_min = nullptr;
    QLabel *m_default = nullptr;
    QLabel *m_maxCaption = nullptr;
    QLabel *m_minCaption = nullptr;
    QLabel *m_defaultCaption = nullptr;
    QPushButton *m_read = nullptr;
    QPushButton *m_write = nullptr;
    QPushButton *m_close = nullptr;
    int m_address = 0;
    int m_current = 0;
    int m_type = 0;
    int m_decimals = 0;
    int m_flags = 0;
    int m_maximum = 0;
    int m_minimum = 0;
    int m_defaultValue = 0;
};

class CCustomMinMaxConfig : public QDialog
{
    Q_OBJECT

public:
    CCustomMinMaxConfig(CNodeDetailForm &view, int gauge);
    ~CCustomMinMaxConfig() override;

    // The item's name and range texts, and the gauge's current range.
    void SetItem(const QString &name, const QString &maxText, const QString &minText, double maximum,
                 double minimum);
    // OK: checks the typed range; accepts and stores it, or tells why not
    // and shows the previous values again.
    void OnOK();

    QLineEdit *MaximumEdit() const { return m_maxEdit; }
    QLineEdit *MinimumEdit() const { return m_minEdit; }
    double Maximum() const { return m_maximum; }
    double Minimum() const { return m_minimum; }

private:
    void showRange(double maximum, double minimum);

    CNodeDetailForm &m_view;
    int m_gauge = 1;
    QString m_maxText;
    QString m_minText;
    double m_maximum = 0.0;
    double m_minimum = 0.0;
    QGroupBox *m_nameBox = nullptr;
    QLabel *m_maxLabel = nullptr;
    QLabel *m_minLabel = nullptr;
    QLineEdit *m_maxEdit = nullptr;
    QLineEdit *m_minEdit = nullptr;
    QPushButton *m_ok = nullptr;
    QPushButton *m_cancel = nullptr;
};

} // namespace corvane::detail
