// What the parameter views share: one grid of six columns (group, code,
// name, current value, default value, unit) with row 0 as the header row,
// the header texts from the language file, the changed-value mark, the
// background colour and the grid placement inside the view.
//
// The online, user-group, keypad and offline views derive from
// CParmGridView. GUI thread only.
#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

namespace corvane::controls {
class CHxGrid;
}

namespace corvane::parmviews {

// The grid's columns.
enum GridColumn : int {
    ColGroup = 0,
    ColCode = 1,
    ColName = 2,
    ColValue = 3,
    ColDefault = 4,
    ColUnit = 5,
    GridColumnCount = 6,
};

// What the shared part needs of the program.
class IGridViewHost
{
public:
    virtual ~IGridViewHost() = default;
    // The main frame's current language name, as it stands.
    virtual QString CurrentLanguage() const = 0;
    // The loaded language file's text; empty when missing.
    virtual QString LanguageText(const QString &section, const QString &key) const = 0;
};

class CParmGridView : public QWidget
{
    Q_OBJECT

public:
    // The background of the parameter views: COLORREF 0xFCDCC9.
    static constexpr unsigned BackgroundColorRef = 0xFCDCC9;
    static QColor BackgroundColor();
    // The changed-value mark: COLORREF 0xFF0000 (pure blue), else black.
    static constexpr unsigned ChangedColorRef = 0xFF0000;

    explicit CParmGridView(IGridViewHost &host, QWidget *parent = nullptr);
    ~CParmGridView() override;

    controls::CHxGrid *Grid() const { return m_pGrid; }

    // The grid's layout, once: six columns with their widths (twips) and
    // alignments, a header row only, list-box row selection, no in-cell
    // editing (unless `editable`), flat and borderless, the fonts and
    // colours of the views, then the header texts.
    void InitGridLayout(bool editable = false);
    // Remembers the current language name and sets the six header texts
    // from [Parameter Grid] "0" to "5" as found.
    void SetGridHeaders();
    // SetGridHeaders when the current language differs (without case) from
    // the remembered one. Neither name is changed.
    void RefreshHeadersForLanguage();
    QString RememberedLanguage() const { return m_strLanguage; }
    // Places the grid in the client area less 15 pixels on every side.
    void ResizeGrid();

    // Row above 0: the row's six cells blue when its current and default
    // texts differ, black otherwise. Row 0 and negative rows: nothing.
    void MarkChangedRow(int row);
    // Column 3 of the row := text, then MarkChangedRow. 0.
    int SetCurrentValueText(int row, const QString &text);

protected:
    void resizeEvent(QResizeEvent *event) override;
    IGridViewHost &GridHost() const { return m_host; }

private:
    IGridViewHost &m_host;
    controls::CHxGrid *m_pGrid = nullptr;
    QString m_strLanguage;
};

} // namespace corvane::parmviews
