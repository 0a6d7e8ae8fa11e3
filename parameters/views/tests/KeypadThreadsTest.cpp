// The keypad view's link from two threads: a worker reads the keypad with
// GetValue while the GUI thread double-clicks rows; both are answered.
#include "KeypadFixture.h"

#include <QApplication>
#include <QTest>

#include <atomic>
#include <thread>

using namespace corvane;
using namespace corvane::parmviews;
using namespace corvane::parmviews::testing;

namespace {

// A plain int is enough: the double-clicks that lead here are sent on the GUI thread, and the
// worker touches only the atomics.
int g_editorRuns = 0;
void recordEditor(CParmKeypadView &, int) { ++g_editorRuns; }

} // namespace

class KeypadThreadsTest : public QObject
{
    Q_OBJECT

private slots:
    void workerReadsWhileTheGuiDoubleClicks()
    {
        // The runner is set for the class, not for one view, so it is cleared again at the end.
        CParmKeypadView::SetEditorRunner(&recordEditor);
        KeypadBench bench;
        CParmKeypadView view(bench.host);
        QCOMPARE(view.LoadDriveInfo(), 0);
        view.resize(800, 600);
        view.show();
        view.Refresh(1);
        controls::CHxGrid &g = *view.Grid();

        std::atomic<bool> done{false};
        std::atomic<int> answered{0};
        std::atomic<int> wrong{0};
        std::thread worker([&] {
            while (!done) {
                S_POINT_VAL v{};
                v.registerAddress = 0xE0B;
                v.dataType = 1;
                // Value and error start out wrong, so a call that returns 0 without filling them
                // in counts as wrong. The expected 0x0102 is the image's version 1.02.
                v.value = -1;
                v.error = 1;
                if (view.GetValue(&v) == 0 && v.error == 0 && v.value == 0x0102)
                    ++answered;
                else
                    ++wrong;
            }
        });
        const int rows = g.Rows() - 1;
        for (int i = 0; i < 20; ++i) {
            // Row 0 is the header; with 8 rows, i = 8 comes back to row 1.
            const int row = 1 + i % rows;
            // Scrolled into view first, since a click outside the viewport would miss the cell.
            g.ShowCell(row, 2);
            const QPoint p = g.viewport()->mapFrom(&g, g.CellRect(row, 2).center());
            QTest::mouseClick(g.viewport(), Qt::LeftButton, Qt::NoModifier, p);
            QTest::mouseDClick(g.viewport(), Qt::LeftButton, Qt::NoModifier, p);
        }
        // The clicks may end before the worker's first answer; without this wait, zero wrong
        // answers could mean zero reads.
        QVERIFY(keypadEventually([&] { return answered.load() > 0; }));
        done = true;
        worker.join();
        QCOMPARE(wrong.load(), 0);
        QCOMPARE(g_editorRuns, 20);
        // Covers just the rows clicked. Nothing changed the keypad's registers, so each value read
        // equals its default.
        for (int r = 1; r <= std::min(rows, 20); ++r)
            QCOMPARE(g.TextMatrix(r, 3), g.TextMatrix(r, 4));
        CParmKeypadView::SetEditorRunner(nullptr);
    }
};

QTEST_MAIN(KeypadThreadsTest)
#include "KeypadThreadsTest.moc"
