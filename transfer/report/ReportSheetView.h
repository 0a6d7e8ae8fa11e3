// The report sheet on screen: a read-only table model over a ReportSheet,
// a delegate that draws the silver grid and the black frames, and the view
// that shows them without headers, editing or selection.
//
// The model reads the sheet it was given; whoever changes the sheet brackets
// the change with BeginChange() and EndChange(), so that no view paints a
// sheet that is half written. EndChange() gives the view the sheet's spans,
// its column widths (twips at the view's logical resolution) and a row
// height that follows the sheet's font.
//
// GUI thread only.
#pragma once

#include "corvane/report/ReportSheet.h"

#include <QAbstractTableModel>
#include <QStyledItemDelegate>
#include <QTableView>

namespace corvane::report {

class ReportSheetModel final : public QAbstractTableModel
{
    Q_OBJECT

public:
    // True on a cell with a black frame.
    static constexpr int FramedRole = Qt::UserRole + 1;

    explicit ReportSheetModel(const ReportSheet &sheet, QObject *parent = nullptr);

    const ReportSheet &Sheet() const { return m_sheet; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // The sheet is about to change / has changed (a model reset).
    void BeginChange();
    void EndChange();

private:
    const ReportSheet &m_sheet;
    bool m_changing = false;
};

// Paints a cell as the standard delegate does, then its right and bottom
// edges: black where the cell or its neighbour across that edge is framed,
// silver otherwise (the view draws no grid of its own).
class ReportFrameDelegate final : public QStyledItemDelegate
{
    Q_OBJECT

public:
    explicit ReportFrameDelegate(const ReportSheet &sheet, QObject *parent = nullptr);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;

private:
    const ReportSheet &m_sheet;
};

class ReportSheetView final : public QTableView
{
    Q_OBJECT

public:
    explicit ReportSheetView(const ReportSheet &sheet, QWidget *parent = nullptr);

    ReportSheetModel *Model() const { return m_model; }

    // Updates off until EndChange().
    void BeginChange();
    // The model reset, then spans, widths and row height from the sheet;
    // updates on again and a repaint.
    void EndChange();

    // Pixels of a width in twips at the view's logical resolution.
    int ToPixels(int twips) const;

private:
    void ApplyLayout();

    const ReportSheet &m_sheet;
    ReportSheetModel *m_model;
};

} // namespace corvane::report
