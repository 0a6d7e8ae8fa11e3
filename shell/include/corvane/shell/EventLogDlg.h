// The event-log pane: the content of the bottom dock 102. A grid of two
// columns, time and text, showing the program's event list newest first.
//
// The pane shows the list as it stands when the pane is made, so lines
// added before it existed appear too, and refills its whole grid whenever
// the list changes. GUI thread only; the list must outlive the pane.
#pragma once

#include <QPixmap>
#include <QRect>
#include <QWidget>

namespace corvane::controls {
class CHxGrid;
}

namespace corvane::lang {
class CLangIni;
}

namespace corvane::shell {

class CEventList;

// Places a pane's grid in the pane's client rectangle less 15 pixels on
// every side, then repaints the pane. The trip-history pane lays out its
// grid the same way.
void LayoutGrid(QWidget &grid, const QRect &clientRect);

class CEventLogDlg : public QWidget
{
    Q_OBJECT

public:
    // The pane's background.
    static constexpr QRgb Background = 0xC9DCFC; // RGB(201, 220, 252)

    CEventLogDlg(CEventList &events, const lang::CLangIni &texts, QWidget *parent = nullptr);
    ~CEventLogDlg() override;

    // The picture drawn before the time of every line. Refills the grid.
    void SetLinePicture(const QPixmap &picture);

    // Shows the whole list, newest line in row 1.
    void FillGrid();
    // Column titles from [Event View] keys 0 and 1, as found (a missing key
    // leaves its title empty). Called again after a language switch.
    void ApplyLanguage();

    controls::CHxGrid *grid() const { return m_grid; }

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void InitGrid();

    CEventList &m_events;
    const lang::CLangIni &m_texts;
    controls::CHxGrid *m_grid;
    QPixmap m_picture;
};

} // namespace corvane::shell
