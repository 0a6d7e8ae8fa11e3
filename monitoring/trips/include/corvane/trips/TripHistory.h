// The trip history: one grid row per trip or warning record of the
// program's trip list, newest first, in the bottom pane; and the trip
// detail dialog a double-click opens: the record's header, the names of the
// trip (or warning) bits that were set, and the values captured with it.
//
// Row r of the history shows, and opens, record count - r of the list
// (oldest first), so two records with the same time and station each open
// their own. The list only grows; the grid is brought up to date by adding
// the records it does not show yet at the top, or refilled whole when it
// does not show the list's start.
//
// GUI thread only.
#pragma once

#include "corvane/shell/ShellHooks.h"

#include <QDialog>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include <memory>

class QGroupBox;
class QLabel;

namespace corvane::controls {
class CHxGrid;
}

namespace corvane::trips {

// What the trip dialogs need of the program.
class ITripHost
{
public:
    virtual ~ITripHost() = default;
    // The language text of [section] key; "" when missing.
    virtual QString LanguageText(const QString &section, const QString &key) const = 0;
    // The program's trip records, oldest first.
    virtual const shell::TripList &Trips() const = 0;
    // Bitmap 381 (trip rows) or 384 (trip data rows); null: none.
    virtual QPixmap Bitmap(int id) const = 0;
};

// The grid set-up the three trip grids share.
void SetUpTripGrid(controls::CHxGrid &grid, int cols);

class CTripDetailDlg : public QDialog
{
    Q_OBJECT

public:
    explicit CTripDetailDlg(ITripHost &host, QWidget *parent = nullptr);
    ~CTripDetailDlg() override;

    // The record shown (borrowed from the trip list).
    void SetRecord(const shell::CTripObject *record) { m_record = record; }
    const shell::CTripObject *Record() const { return m_record; }
    // Texts, header and both grids for the record; false without one.
    bool OnInitDialog();
    // The trip-name grid from the record's words.
    void ShowTripNames();

    controls::CHxGrid *NameGrid() const { return m_names; }
    controls::CHxGrid *ParmGrid() const { return m_parms; }
    QString HeaderText(int id) const;

private:
    ITripHost &m_host;
    const shell::CTripObject *m_record = nullptr;
    controls::CHxGrid *m_names = nullptr;
    controls::CHxGrid *m_parms = nullptr;
    QGroupBox *m_nameBox = nullptr;
    QGroupBox *m_parmBox = nullptr;
};

class CTripHistoryDlg : public QWidget
{
    Q_OBJECT

public:
    static constexpr int Cols = 7;

    explicit CTripHistoryDlg(ITripHost &host, QWidget *parent = nullptr);
    ~CTripHistoryDlg() override;

    // The seven column titles, then a refill.
    void ApplyLanguage();
    // Brings the grid up to the trip list.
    void Refill();
    // The open detail dialog's names again.
    void ShowTripNames();
    // Opens the detail of the grid row (1 = the newest record).
    void OnGridDblClick(int row);

    controls::CHxGrid *Grid() const { return m_grid; }
    CTripDetailDlg *DetailDialog() const { return m_detail.get(); }

    // How the detail dialog is run (the modal loop); tests replace it.
    using DialogRunner = int (*)(QDialog &dialog);
    static void SetDialogRunner(DialogRunner runner);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void fillRow(int row, const shell::CTripObject &record);
    void fullRefill();

    ITripHost &m_host;
    controls::CHxGrid *m_grid = nullptr;
    std::unique_ptr<CTripDetailDlg> m_detail;
    std::size_t m_shown = 0; // records the grid shows, the oldest first
    const shell::CTripObject *m_oldestShown = nullptr;
    QPixmap m_picture;
};

// The trip name of a record for the history's column 5: its code's row of
// the trip (kind 0) or warning (kind 3) names, "No Information" (or the
// language text) for an empty or missing row, "" for another kind.
QString TripNameOf(const shell::CTripObject &record, const QString &noInformation);

} // namespace corvane::trips
