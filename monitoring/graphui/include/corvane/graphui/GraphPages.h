// The graph monitor's three property pages: the channel page (drive,
// parameter, offset and value per division of each channel), the event page
// (trigger, record and snapshot folders, snapshot format) and the view page
// (colours, line widths, stacked graphs, grid, legend, y range). The pages
// keep no settings: every change writes the window's set-up at once and
// calls the window's operations.
#pragma once

#include "corvane/graph/GraphTables.h"

#include <QComboBox>
#include <QWidget>

#include <array>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace corvane::instruments {
class CColourButton;
class CSwitchLed;
} // namespace corvane::instruments

namespace corvane::graphui {

class CDlgGraphMonitoring;

// A drop-down list that tells when it is about to open.
class CDropList : public QComboBox
{
    Q_OBJECT
public:
    using QComboBox::QComboBox;
    void showPopup() override;
signals:
    void aboutToOpen();
};

class CDlgGraphPropChannel : public QWidget
{
    Q_OBJECT
public:
    CDlgGraphPropChannel(CDlgGraphMonitoring &dialog, QWidget *parent);
    void ApplyTexts();

    struct Row {
        instruments::CSwitchLed *on = nullptr;
        CDropList *drive = nullptr;
        QComboBox *data = nullptr;
        QComboBox *offset = nullptr;
        QComboBox *div = nullptr;
        QLabel *value = nullptr;
    };
    std::array<Row, graph::kChannelCount> rows;
    std::array<QWidget *, 4> titles{};

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    CDlgGraphMonitoring &m_dialog;
};

class CDlgGraphPropEvent : public QWidget
{
    Q_OBJECT
public:
    CDlgGraphPropEvent(CDlgGraphMonitoring &dialog, QWidget *parent);
    void ApplyTexts();
    // The level edit's text without surrounding blanks as a number; 0 when
    // it is not one.
    double GetTriggerLevel() const;
    // The level edit lost the focus: the set-up keeps the value rounded to
    // two decimals, the edit what was typed.
    void StoreTriggerLevel();
    // The folder browsers: record (true) or snapshot folder.
    void BrowseFolder(bool record);

    QComboBox *triggerChannel = nullptr;
    QComboBox *triggerEdge = nullptr;
    QLineEdit *triggerLevel = nullptr;
    QCheckBox *snapShot = nullptr;
    QLineEdit *recordFolder = nullptr;
    QPushButton *recordBrowse = nullptr;
    QLineEdit *snapFolder = nullptr;
    QPushButton *snapBrowse = nullptr;
    QComboBox *snapFormat = nullptr;
    std::array<QWidget *, 7> titles{};

protected:
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    CDlgGraphMonitoring &m_dialog;
};

class CDlgGraphPropView : public QWidget
{
    Q_OBJECT
public:
    CDlgGraphPropView(CDlgGraphMonitoring &dialog, QWidget *parent);
    void ApplyTexts();

    // The handlers of the page's controls.
    void OnColourChosen();
    void OnShowGrid();
    void OnShowLegend();
    void OnAutoScale();
    // Reads the range edits into the set-up (empty: the stored value),
    // exchanged when the maximum is below the minimum, rewritten "%.2f".
    void ReadRange();
    // The separate-graphs box, the apply button and Enter: checks the
    // number, refills the graph lists and arranges the plot. False when the
    // number is outside 1 to 4 (the message was shown).
    bool ArrangeGraphs();

    std::array<instruments::CColourButton *, graph::kChannelCount> lineColour{};
    instruments::CColourButton *background = nullptr;
    instruments::CColourButton *text = nullptr;
    instruments::CColourButton *grid = nullptr;
    instruments::CColourButton *cursor = nullptr;
    std::array<QComboBox *, graph::kChannelCount> width{};
    std::array<QComboBox *, graph::kChannelCount> graph{};
    QCheckBox *showGrid = nullptr;
    QCheckBox *showLegend = nullptr;
    QCheckBox *autoScale = nullptr;
    QLineEdit *yMin = nullptr;
    QLineEdit *yMax = nullptr;
    QCheckBox *multiGraph = nullptr;
    QLineEdit *graphCount = nullptr;
    QPushButton *apply = nullptr;
    QGroupBox *arrangement = nullptr;
    QComboBox *cursorChannel = nullptr;
    std::array<QWidget *, 16> titles{};

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    CDlgGraphMonitoring &m_dialog;
};

} // namespace corvane::graphui
