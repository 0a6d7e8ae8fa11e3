// A picture of the editable list with the check-box header, a sorted column
// and an open combo editor, written into CORVANE_SCREENSHOT_DIR for a person
// to look at.
#include "corvane/controls/ListCtrlEx.h"

#include <QComboBox>
#include <QDir>
#include <QtTest>

using corvane::controls::CListCtrlEx;

// Builds a four-column list, sorts it by its last column, opens an editable combo box over one
// cell and saves a grab of the result as a PNG. The steps depend on each other: columns come
// before rows, sort flags before the sort, and the window is shown before the edit opens. A failed
// sort, edit or save fails the test, but the look itself is not compared with anything.
class ListCtrlExScreenshot : public QObject
{
    Q_OBJECT

private slots:
    void comboEditorAndHeaderBox()
    {
        // The system's temporary directory is the default when the variable is not set.
        const QString dir = qEnvironmentVariable("CORVANE_SCREENSHOT_DIR", QDir::tempPath());
        QDir().mkpath(dir);

        CListCtrlEx list;
        const char *headings[] = {"Name", "Start", "End", "Count"};
        for (int c = 0; c < 4; ++c)
            list.InsertColumn(c, QString::fromLatin1(headings[c]), Qt::AlignCenter, 90);
        list.InitHeader();
        const char *starts[] = {"06:00", "08:30", "12:00", "18:15"};
        const char *counts[] = {"12", "3", "100", "9"};
        for (int r = 0; r < 4; ++r) {
            list.InsertItemWithData(r, QStringLiteral("Period %1").arg(r + 1));
            list.SetItemText(r, 1, QString::fromLatin1(starts[r]));
            list.SetItemText(r, 2, QStringLiteral("23:00"));
            list.SetItemText(r, 3, QString::fromLatin1(counts[r]));
            // Row 2 stays unchecked, so both states of the row boxes appear in the picture.
            list.SetCheck(r, r != 2);
        }
        // Sorted by number, 100 is the largest count; as plain text "100" would come before "12",
        // "3" and "9".
        list.SetColumnSort(3, CListCtrlEx::kSortToggle, CListCtrlEx::kSortIntegerText);
        QVERIFY(list.SortByColumn(3, true));

        auto *combo = new QComboBox(&list);
        combo->setEditable(true);
        combo->addItems({QStringLiteral("06:00"), QStringLiteral("08:30"), QStringLiteral("12:00")});
        list.SetColumnEditor(1, nullptr, nullptr, combo);
        list.resize(400, 180);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        QVERIFY(list.BeginEdit(1, 1));
        // Lets the event loop lay out and paint the editor before the grab.
        QTest::qWait(20);
        QVERIFY(list.grab().save(dir + "/listctrl_combo_editor.png"));
        // Ends the edit as a cancel before the list is destroyed.
        list.EndEdit(0);
    }
};

QTEST_MAIN(ListCtrlExScreenshot)
#include "ListCtrlExScreenshot.moc"
