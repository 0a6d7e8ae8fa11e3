// The single-parameter editor of an application page: a modal dialog that
// reads and writes the parameter behind a clicked button of the page, with
// a range check before every write. No rpm display and no links. After a
// successful read or write it hands the value text to the page's clicked
// object and has it repainted; after a write it asks the page to redraw the
// switch panels bound to the parameter. A failed write forgets the
// parameter's cached value.
//
// The page view implements IParmEditorPage, makes the editor once, sets the
// station when it binds to one (SetStation) and the group and code at each
// click (SetParameter), then runs it (DoModal). Enter writes (nothing while
// Write is disabled), Esc closes; no button is a default button. Prev and
// Next stay disabled. GUI thread only.
#pragma once

#include "corvane/parm/ParmServices.h"
#include "corvane/parmeditor/ParmEditor.h"

#include <QDialog>
#include <QString>

class QPushButton;

namespace corvane::parmeditor {

// What the diagram editor needs of the application page.
class IParmEditorPage
{
public:
    virtual ~IParmEditorPage() = default;
    // The clicked object's value text := text.
    virtual void SetObjectValueText(const QString &text) = 0;
    // Repaints the clicked object's window (erasing it first).
    virtual void RepaintObject() = 0;
    // Redraws the first switch panel of the page bound to (group, code).
    virtual void RefreshSwitchPanels(int group, int code) = 0;
};

class CParmEditorDiagram : public QDialog, public CParmEditorPanel
{
    Q_OBJECT

public:
    // The page outlives the editor.
    explicit CParmEditorDiagram(IParmEditorPage &page, QWidget *parent = nullptr);
    ~CParmEditorDiagram() override;

    // The driver of reads and writes; null: dispatcherDriver().
    void SetDriver(IParmRequestDriver *driver);

    // The station of the page (its data-file records, value table, bus and key); an
    // empty or unknown context refuses every request. Set at each page open.
    void SetStation(parm::StationContext station);
    const parm::StationContext &Station() const { return m_station; }
    // The clicked parameter (group number, code). Set at each click.
    void SetParameter(int group, int code);

    // OnInitDialog, then the modal loop. The dialog's result.
    int DoModal();
    // Captions, the parameter loaded (read from the drive when the table has
    // no value). Tests call it to drive the dialog without a modal loop.
    void OnInitDialog();

    void OnRead();
    void OnWrite();
    // Move within 0 ... count - 1 and reload the same parameter; nothing
    // sets the count, so both buttons stay disabled.
    void OnPrev();
    void OnNext();

    // ---- What the dialog shows beyond the panel's, for the page and tests ----
    int WrittenValue() const { return m_nWrittenValue; }
    QPushButton *PrevButton() const { return m_pPrev; }
    QPushButton *NextButton() const { return m_pNext; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void buildControls();
    void ApplyCaptions();
    void LoadParameter();
    QString FormatAndSetup(int type, int value, int decimals, bool prepare);
    void UpdatePrevNext();
    int ReadValue();
    bool takeKey(QEvent *event);

    IParmEditorPage &m_page;

    QPushButton *m_pPrev = nullptr;
    QPushButton *m_pNext = nullptr;

    int m_nCount = 0;    // Prev/Next: entries to step through (never set)
    int m_nCurPos = 0;   // Prev/Next: the position within them
    int m_nWrittenValue = 0;
};

} // namespace corvane::parmeditor
