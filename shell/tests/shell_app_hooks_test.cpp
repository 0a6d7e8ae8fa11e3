// The bottom-pane slots that other folders fill.
#include "corvane/shell/ShellHooks.h"

#include <QtTest>

using corvane::shell::CPaneSlot;

// Checks that a pane slot makes its content late, once, and keeps it in step with itself. One test
// counts the calls of three hooks while the slot is resized, shown, hidden and shown again. The
// other runs the same calls on a slot that was given no hooks. Both wait until the window is
// exposed before they look at the content.
class PaneSlotTest : public QObject
{
    Q_OBJECT

private slots:
    void contentIsMadeOnFirstShowAndFollowsTheSlot()
    {
        CPaneSlot slot;
        int made = 0, texts = 0, refills = 0;
        // The hooks go in by position: make the content, renew its texts, refill it. Each counts
        // its calls, so a call too many shows as well as a missing one.
        slot.SetHooks({[&](QWidget *parent) {
                           ++made;
                           return new QWidget(parent);
                       },
                       [&](QWidget &) { ++texts; }, [&](QWidget &) { ++refills; }});
        slot.ApplyLanguage(); // nothing made yet: nothing to tell
        QCOMPARE(texts, 0);

        slot.resize(300, 200);
        slot.show();
        QVERIFY(QTest::qWaitForWindowExposed(&slot));
        QCOMPARE(made, 1);
        QWidget *content = slot.Content();
        QVERIFY(content && content->parentWidget() == &slot && content->isVisible());
        QCOMPARE(content->geometry(), slot.rect());

        slot.resize(400, 250);
        // No event loop runs between the resize and this check, so the content has to follow
        // within the resize itself.
        QCOMPARE(content->geometry(), QRect(0, 0, 400, 250));
        slot.ApplyLanguage();
        slot.Refill();
        // Showing the slot a second time must reuse the content; a second widget would raise made
        // to 2.
        slot.hide();
        slot.show();
        QCOMPARE(made, 1);
        QCOMPARE(texts, 1);
        QCOMPARE(refills, 1);
    }

    void withoutHooksNothingHappens()
    {
        CPaneSlot slot;
        slot.show();
        QVERIFY(QTest::qWaitForWindowExposed(&slot));
        // Without a create hook the slot stays empty even after it was shown, and the two calls
        // below must cope with the null content.
        QCOMPARE(slot.Content(), nullptr);
        slot.ApplyLanguage();
        slot.Refill();
        QVERIFY(slot.children().isEmpty());
    }
};

QTEST_MAIN(PaneSlotTest)
#include "shell_app_hooks_test.moc"
