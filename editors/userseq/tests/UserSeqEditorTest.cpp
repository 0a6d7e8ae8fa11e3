// The block parameter editor against SEQ drives served by drivesim: editing
// a link redraws the diagram, failed and refused writes, read-only
// parameters and the nested editor of a placeholder target.
#include "SeqDrives.h"

#include "corvane/controls/NumericEdit.h"
#include "corvane/testkit/ScriptedPrompt.h"
#include "corvane/userseq/ParmEditorUserSeq.h"
#include "corvane/userseq/UserSeqItems.h"

#include <QComboBox>
#include <QPushButton>
#include <QTest>

#include <memory>

namespace corvane::userseq::testing {

namespace {

const CUserSeqData *blockNumber(const CUserSeqView &view, int k)
{
    for (const CUserSeqData &b : view.Model().Blocks())
        if (b.Number() == k)
            return &b;
    return nullptr;
}

std::vector<drivesim::Request> writes(drivesim::Station &s)
{
    std::vector<drivesim::Request> out;
    for (const auto &r : s.requests())
        if (r.isWrite())
            out.push_back(r);
    return out;
}

// A drive with block 4 set up (ADD, input B on DRV Void Para), read into a
// view.
struct EditorSetup {
    explicit EditorSetup(const std::string &host)
        : drives({host})
    {
        drives.m_services.SetLanguageText("Common Status", "FailWrite", "Write failed: result");
        drives.m_services.SetLanguageText("Common Status", "ErrIllegalDataValue", "illegal data value");
        drives.m_services.SetLanguageText("Common Status", "SuccessWrite", "Written");
        drives.m_services.SetLanguageText("Dialog Parm Editor", "Setting", "Setting");
        ok = drives.connect();
        drives.station().set(address(13, 16), 1);      // UF4 Func: ADD
        drives.station().set(address(13, 18), 0x1163); // UF4-B: DRV Void Para (1, 99)
        view = drives.openView();
        SeqDrives::readGroups();
    }

    // The editor on (group, code) as the view opens it, initialised.
    std::unique_ptr<CParmEditorUserSeq> open(int group, int code)
    {
        auto editor = std::make_unique<CParmEditorUserSeq>(view.get());
        view->PrepareEditor(*editor, group, code);
        editor->OnInitDialog();
        return editor;
    }

    SeqDrives drives;
    bool ok = false;
    std::unique_ptr<CUserSeqView> view;
};

} // namespace

class UserSeqEditorTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { CParmEditorUserSeq::SetNestedRunner({}); }

    void editALinkRedrawsTheDiagram()
    {
        EditorSetup s("127.0.0.81");
        QVERIFY(s.ok);
        s.view->SetZoomRatio(1.3);
        auto editor = s.open(13, 17); // block 4's input A
        QVERIFY(editor->IsLinkParameter());
        QVERIFY(editor->GroupList()->isVisibleTo(editor.get()));
        QVERIFY(!editor->OptionList()->isVisibleTo(editor.get()));
        QCOMPARE(editor->TitleText(), QStringLiteral("[USF] 17 : UF4-A"));

        editor->GroupList()->setCurrentIndex(editor->GroupList()->findText(QStringLiteral("USF")));
        QCOMPARE(editor->CodeList()->currentIndex(), 0);
        QCOMPARE(editor->ValueEdit()->text(), QStringLiteral("0x1D01"));
        editor->CodeList()->setCurrentIndex(editor->CodeList()->findData(5));
        QCOMPARE(editor->CodeList()->currentText(), QStringLiteral("[5]UF1 User Output"));
        QCOMPARE(editor->ValueEdit()->text(), QStringLiteral("0x1D05"));

        s.drives.station().clearRequests();
        editor->OnWrite();
        QCOMPARE(s.drives.station().get(address(13, 17)), 0x1D05);
        QCOMPARE(writes(s.drives.station()).size(), std::size_t(1));
        QCOMPARE(editor->StatusText(), QStringLiteral("Written"));
        QCOMPARE(s.drives.entry(13, 17).nValue, 0x1D05);

        // The diagram shows the cross-row link; the zoom stays.
        const CUserSeqData *b1 = blockNumber(*s.view, 1);
        const CUserSeqData *b4 = blockNumber(*s.view, 4);
        QVERIFY(b1 && b4);
        const ShapeItem *label = s.view->Item(b1->itemIds[ItemLabel]);
        QVERIFY(label->isVisible());
        QCOMPARE(label->Shape().rows[0].text, std::string("[1]ADD>>"));
        QCOMPARE(s.view->Item(b4->itemIds[ItemInputA])->Shape().rows[0].text, std::string(">>[1]ADD"));
        QCOMPARE(s.view->ZoomRatio(), 1.3);

        // Typing an address selects its group and code.
        editor->ValueEdit()->SetValue(0x1102);
        QCOMPARE(editor->GroupList()->currentText(), QStringLiteral("DRV"));
        QCOMPARE(editor->CodeList()->currentData().toInt(), 2);
    }

    void failedAndRefusedWrites()
    {
        EditorSetup s("127.0.0.82");
        QVERIFY(s.ok);
        // Exception 3 from the drive: FailWrite with its text, table unchanged.
        s.drives.station().addFault(QStringLiteral("exception 3 at 0x%1 on write").arg(address(13, 17), 0, 16).toStdString());
        auto link = s.open(13, 17);
        link->ValueEdit()->SetValue(0x1D05);
        link->OnWrite();
        QCOMPARE(link->StatusText(), QStringLiteral("Write failed: illegal data value"));
        QCOMPARE(s.drives.entry(13, 17).nValue, 0);

        // Out of range: the message and no request.
        s.drives.station().clearRequests();
        auto acc = s.open(1, 2); // DRV Acc Time, 0.0 ... 6000.0
        acc->ValueEdit()->SetValue(6000.1);
        {
            testkit::ScriptedPrompt prompt;
            prompt.expectMessage("Max:6000.0\nMin:0.0\nPut a value between range", PromptAnswer::Ok);
            acc->OnWrite();
            QCOMPARE(prompt.pending(), std::size_t(0));
            QVERIFY(prompt.failures().empty());
        }
        QVERIFY(writes(s.drives.station()).empty());

        // Enter on a read-only parameter: nothing is sent.
        auto out = s.open(13, 20); // UF4 User Output
        QVERIFY(!out->WriteButton()->isEnabled());
        QTest::keyClick(out->ValueEdit(), Qt::Key_Return);
        QVERIFY(writes(s.drives.station()).empty());
        QCOMPARE(out->StatusText(), QString()); // [Common Status] ReadOnly is not in this table
    }

    void placeholderTargetOpensANestedEditor()
    {
        EditorSetup s("127.0.0.83");
        QVERIFY(s.ok);
        auto editor = s.open(13, 18); // UF4-B -> (1, 99) "Void Para"
        QCOMPARE(editor->CodeList()->currentText(), QStringLiteral("[99]Void Para"));
        QVERIFY(editor->SettingButton()->isVisibleTo(editor.get()));
        QCOMPARE(editor->SettingButton()->text(), QStringLiteral("Setting"));
        QString nestedTitle;
        CParmEditorUserSeq::SetNestedRunner([&](CParmEditorUserSeq &nested) {
            nested.OnInitDialog();
            nestedTitle = nested.TitleText();
        });
        editor->SettingButton()->click();
        QCOMPARE(nestedTitle, QStringLiteral("[DRV] 99 : Void Para"));

        // Another target hides the button.
        editor->CodeList()->setCurrentIndex(editor->CodeList()->findData(2));
        QVERIFY(!editor->SettingButton()->isVisibleTo(editor.get()));
    }

    void editorAsksTheBoundDrive()
    {
        SeqDrives drives({"127.0.0.85", "127.0.0.86"});
        QVERIFY(drives.connect(0));
        QVERIFY(drives.connect(1));
        auto view = drives.openView(0);
        SeqDrives::readGroups();
        // Another drive becomes current; the editor the view opens asks its own.
        drives.host.currentKey = QString::fromStdString(drives.key(1));
        drives.station(0).clearRequests();
        drives.station(1).clearRequests();
        CParmEditorUserSeq editor(view.get());
        view->PrepareEditor(editor, 13, 17);
        editor.OnInitDialog();
        editor.OnRead();
        editor.ValueEdit()->SetValue(0x1102);
        editor.OnWrite();
        QCOMPARE(drives.station(0).get(address(13, 17)), 0x1102);
        QCOMPARE(writes(drives.station(0)).size(), std::size_t(1));
        for (const drivesim::Request &q : drives.station(1).requests())
            QVERIFY(q.address < address(12, 0));
    }

    void valuesAndNamesModes()
    {
        EditorSetup s("127.0.0.84");
        QVERIFY(s.ok);
        // A user output of group 12 is a link on model 6; mode 1 lists first names.
        s.drives.host.rpmMode = 1;
        auto out = s.open(12, 1);
        QVERIFY(out->IsLinkParameter());
        QCOMPARE(out->GroupList()->currentText(), QStringLiteral("DRV"));
        QCOMPARE(out->CodeList()->currentText(), QStringLiteral("[3]Dec Time"));
        // An option parameter: the list, no limits.
        auto func = s.open(13, 1);
        QVERIFY(func->OptionList()->isVisibleTo(func.get()));
        QCOMPARE(func->OptionList()->currentText(), QStringLiteral("ADD"));
        QVERIFY(!func->MaxText().isEmpty());
        QCOMPARE(func->OptionList()->count(), 32);
    }
};

} // namespace corvane::userseq::testing

QTEST_MAIN(corvane::userseq::testing::UserSeqEditorTest)
#include "UserSeqEditorTest.moc"
