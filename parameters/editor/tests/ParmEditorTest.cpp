// The single-parameter editors against a recording driver, a grid owner of
// the test and parameter records held in memory: what is sent for what is typed,
// the range check, read-only parameters, failed and refused requests, Up
// and Down, rpm display, the user-group and keypad kinds, the page editor
// and the dialogs' keys.
#include "EditorTestSupport.h"

#include "corvane/testkit/ScriptedPrompt.h"

#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gmock/gmock.h>

namespace corvane::parmeditor::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;

// Register address of a parameter is kBase + 256 * group + code, so group 0 code 2 sits at 0x1002
// and group 1 code 11 at kBase + 256 + 11.
constexpr int kBase = 0x1000;

// Codes of group 0 "DRV".
enum Code {
    Speed = 1,    // 2 decimals, motor-1 speed, 0 ... 400.00 Hz
    Time = 2,     // 2 decimals, 0 ... 655.35
    Torque = 3,   // signed 16-bit, 2 decimals, -18.00 ... 18.00
    ZeroOk = 4,   // 10 ... 100, 0 accepted as well
    HexWord = 5,  // hexadecimal
    Locked = 6,   // read-only
    Source = 7,   // enumeration: maximum 5, three titles
    RevSpeed = 8, // signed 16-bit motor-1 speed, 2 decimals
    Fine = 9,     // 6 decimals
};

// Joins an in-memory specification, a table of cached values, a grid owner and a recording driver
// into one registered station. Tests change owner.station, not station, because the constructor
// has already handed the owner its own copy; only the page editor tests pass station on directly.
class EditorTest : public ::testing::Test {
protected:
    EditorTest()
    {
        app();
        services.UseLanguage(&englishTexts());
        spec.addMessage({"Keypad", "Terminal", "Network"});
        // Limits are raw integers, maximum before minimum, and the decimals column scales them:
        // 40000 with 2 decimals is 400.00 Hz. A second title is given only for the two motor
        // speeds, which can be shown in rpm.
        spec.addGroup("DRV", {
                                 {Speed, "Cmd Frequency", "Cmd Speed", 6000, 40000, 0, 1, 2, "Hz", 4},
                                 {Time, "Acc Time", nullptr, 100, 65535, 0, 1, 2, "sec", 0},
                                 {Torque, "Torque Ref", nullptr, 0, 1800, -1800, 0, 2, "%", 0},
                                 {ZeroOk, "Zero Ok", nullptr, 50, 100, 10, 1, 0, "", 4},
                                 {HexWord, "Hex Word", nullptr, 0, 0xFFFF, 0, 3, 0, "", 0},
                                 {Locked, "Locked", nullptr, 7, 100, 0, 1, 0, "", 1},
                                 {Source, "Cmd Source", nullptr, 1, 5, 0, 255, 0, "", 0},
                                 {RevSpeed, "Rev Freq", "Rev Speed", 0, 10000, -10000, 0, 2, "Hz", 4},
                                 {Fine, "Fine Gain", nullptr, 0, 999999, 0, 1, 6, "", 0},
                             });
        spec.addGroup("BAS", {{11, "Pole Number", nullptr, 4, 48, 2, 1, 0, "", 0}});
        // Entries start with nAddr 0, which the editors treat as "no value yet" and answer with a
        // read. A test that wants no initial read calls cache() first.
        table.assign(200, S_PARM_VALUE{});

        station.kind = parm::StationKind::Registered;
        station.key = "TCP_127.0.0.9";
        station.busType = parm::BusTcp;
        station.channelName = "TCP_CH";
        station.hasAddressBase = true;
        station.addressBase = kBase;
        station.paraSpec = spec.spec();
        station.msgSpec = spec.messages();
        station.modelCode = 11;
        // The editors write through to this vector's storage, which is how the tests see their
        // results in table. Resizing the vector after this point would leave the station pointing
        // at freed memory.
        station.values = parm::CParmValueTable(table.data(), int(table.size()));
        owner.station = station;
    }

    // A cached value of (group 0, code).
    void cache(int code, int value) { table[code] = {kBase + code, value}; }

    // The editor opened on a row of group 0 "DRV" for `code`.
    CParmEditor &open(int code, int kind = EditorOnline)
    {
        const int row = owner.addRow("DRV", code);
        // The editor takes its parameter from the grid's current row, so the row has to be
        // selected before OnInitDialog runs.
        owner.grid.SetRow(row);
        // Replaces any editor opened earlier in the same test; a reference returned by a previous
        // open() is dead from here on.
        editor = std::make_unique<CParmEditor>(kind, owner);
        // OnInitDialog may read at once when the table has no value, so the driver must be in
        // place before it.
        editor->SetDriver(&driver);
        editor->OnInitDialog();
        return *editor;
    }

    connections::testing::FakeServices services;
    MemorySpec spec;
    std::vector<S_PARM_VALUE> table;
    parm::StationContext station;
    TestOwner owner;
    StubDriver driver;
    // Declared last so that it is destroyed first, while the owner and driver it refers to still
    // exist.
    std::unique_ptr<CParmEditor> editor;
};

// ---- What is sent for what is typed ------------------------------------------

struct EntryCase {
    int code;
    // Value as entered in the edit, in display units.
    double typed;
    // Raw integer expected in the driver call and in the table.
    int sent;
    // Text the owner is expected to receive for the grid row.
    const char *rowText;
};

class EntryTable : public EditorTest, public ::testing::WithParamInterface<EntryCase> {};

// Follows one typed value through the whole write: one driver call with the raw value, then the
// row text, the table entry and the status line.
TEST_P(EntryTable, TypedValueIsScaledRoundedAndWritten)
{
    const EntryCase c = GetParam();
    // With a value cached, opening sends no read, so the write is the only call recorded.
    cache(c.code, 0);
    CParmEditor &e = open(c.code);
    e.ValueEdit()->SetValue(c.typed);
    e.OnWrite();

    ASSERT_EQ(driver.calls.size(), 1u);
    const StubDriver::Call &call = driver.calls[0];
    EXPECT_TRUE(call.write);
    EXPECT_EQ(call.address, kBase + c.code);
    EXPECT_EQ(call.value, c.sent);
    EXPECT_EQ(call.timeoutMs, 0);
    EXPECT_EQ(call.channel, "TCP_CH");
    EXPECT_EQ(call.station, "TCP_127.0.0.9");
    // The first row added to the grid is row 1, and it receives its text once.
    EXPECT_THAT(owner.texts, ElementsAre(Pair(1, QString::fromLatin1(c.rowText))));
    EXPECT_EQ(table[c.code].nAddr, kBase + c.code);
    EXPECT_EQ(table[c.code].nValue, c.sent);
    EXPECT_EQ(e.StatusText(), "Write Completed");
}

// 0.29 * 100 is 28.999999999999996 in a double and 1.13 * 100 also falls just short of 113, so
// cutting off the fraction would send 28 and 112. For the signed case -1.5 becomes -150, sent as
// 65536 - 150 = 65386. 65535 is the largest raw value Time allows.
INSTANTIATE_TEST_SUITE_P(Editor, EntryTable,
                         ::testing::Values(EntryCase{Time, 0.29, 29, "0.29"},
                                           EntryCase{Time, 1.13, 113, "1.13"},
                                           EntryCase{Time, 655.35, 65535, "655.35"},
                                           // Signed 16-bit: two's complement on the wire.
                                           EntryCase{Torque, -1.5, 65386, "-1.50"},
                                           // Other types take a minus as typed by mistake.
                                           EntryCase{Time, -1.5, 150, "1.50"},
                                           // Hexadecimal is not scaled.
                                           EntryCase{HexWord, 255, 255, "0x00FF"}));

// With 6 decimals the maximum of 999999 is 0.999999, which leaves no digit before the point; hence
// the limit of 0 integer digits. Typing 0.5 gives 0.5 * 1000000 = 500000.
TEST_F(EditorTest, SixDecimalsShowAndSendTheirValue)
{
    cache(Fine, 123456);
    CParmEditor &e = open(Fine);
    EXPECT_DOUBLE_EQ(e.ValueEdit()->GetValue(), 0.123456);
    EXPECT_EQ(e.ValueEdit()->IntegerDigitLimit(), 0);
    EXPECT_EQ(e.MaxText(), "0.999999");
    e.ValueEdit()->SetValue(0.5);
    e.OnWrite();
    ASSERT_EQ(driver.calls.size(), 1u);
    EXPECT_EQ(driver.calls[0].value, 500000);
}

TEST_F(EditorTest, OutOfRangeShowsTheRangeMessageAndSendsNothing)
{
    cache(ZeroOk, 50);
    CParmEditor &e = open(ZeroOk);
    {
        // The inner scope confines the scripted answer to the refused write; the write of 0 that
        // follows is expected to ask nothing.
        testkit::ScriptedPrompt prompts;
        prompts.expectMessage("Max:100\nMin:10\nPut a value between range", PromptAnswer::Ok);
        // 5 lies below the minimum of 10 and is not the accepted 0, so the message appears and the
        // write stops before the driver, the table and the row.
        e.ValueEdit()->SetValue(5);
        e.OnWrite();
        EXPECT_EQ(prompts.prompts().size(), 1u);
    }
    EXPECT_THAT(driver.calls, IsEmpty());
    EXPECT_THAT(owner.texts, IsEmpty());

    // 0 passes through the zero-allowed bit.
    e.ValueEdit()->SetValue(0);
    e.OnWrite();
    ASSERT_EQ(driver.calls.size(), 1u);
    EXPECT_EQ(driver.calls[0].value, 0);
}

TEST_F(EditorTest, EnterWritesExceptWhileWriteIsDisabled)
{
    cache(Time, 100);
    CParmEditor &e = open(Time);
    e.ValueEdit()->SetValue(2.5);
    // Return in the value edit has to act like the Write button: 2.5 with 2 decimals is sent as
    // 250.
    QTest::keyClick(e.ValueEdit(), Qt::Key_Return);
    ASSERT_EQ(driver.calls.size(), 1u);
    EXPECT_EQ(driver.calls[0].value, 250);

    driver.calls.clear();
    cache(Locked, 7);
    // This destroys the first editor, so e must not be used below.
    CParmEditor &locked = open(Locked);
    EXPECT_EQ(locked.StatusText(), "Read Only");
    EXPECT_FALSE(locked.WriteButton()->isEnabled());
    EXPECT_FALSE(locked.ValueEdit()->isEnabled());
    // The value edit is disabled, so the key goes to a button that is still enabled. Enter must
    // neither write nor trigger that button's own read.
    QTest::keyClick(locked.ReadButton(), Qt::Key_Enter);
    // Calling the handler directly shows that the refusal does not rest on the disabled button
    // alone.
    locked.OnWrite();
    EXPECT_THAT(driver.calls, IsEmpty());
}

// A call the driver refused, and a record the driver took but never
// answered, both fail; neither the table nor the row changes.
struct FailureCase {
    const char *name;
    // Return value of the driver call; nonzero means the request was refused.
    int result;
    // False leaves an accepted record without an answer.
    bool answer;
};

class FailureTable : public EditorTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailureTable, ReadAndWriteFailWithoutTouchingTableOrRow)
{
    driver.result = GetParam().result;
    driver.answer = GetParam().answer;
    CParmEditor &e = open(Time); // no cached value: read at once
    ASSERT_EQ(driver.calls.size(), 1u);
    EXPECT_FALSE(driver.calls[0].write);
    EXPECT_EQ(e.StatusText(), "Read Failed");
    // The address stays 0, so the table still counts the parameter as never read.
    EXPECT_EQ(table[Time].nAddr, 0);
    e.OnRead();
    EXPECT_EQ(e.StatusText(), "Read Failed");

    e.ValueEdit()->SetValue(1.0);
    e.OnWrite();
    // One read on opening, one from OnRead and one write: each attempt reaches the driver once,
    // with no retry.
    ASSERT_EQ(driver.calls.size(), 3u);
    EXPECT_EQ(e.StatusText(), "Write Failed : Time-out");
    EXPECT_EQ(table[Time].nAddr, 0);
    EXPECT_EQ(table[Time].nValue, 0);
    EXPECT_THAT(owner.texts, IsEmpty());
    EXPECT_EQ(owner.grid.TextMatrix(1, 3), "");
}

INSTANTIATE_TEST_SUITE_P(Editor, FailureTable,
                         ::testing::Values(FailureCase{"Refused", 1, true},
                                           FailureCase{"NeverAnswered", 0, false}),
                         [](const auto &info) { return std::string(info.param.name); });

// Statuses 9, 12 and 15 have their own wording, while one without, such as 3, is shown as its
// number. The same editor is reused, so each status text must also replace the one before it.
TEST_F(EditorTest, FailedWriteNamesTheDriverStatusInPlaceOfResult)
{
    cache(Time, 100);
    CParmEditor &e = open(Time);
    // Set after opening, so that only the writes fail; the error flag marks the failure and the
    // status selects the text.
    driver.error = 1;
    for (auto [status, text] : {std::pair{9, "Write Failed : Time-out"},
                                std::pair{12, "Write Failed : Illegal Data Value"},
                                std::pair{15, "Write Failed : Write Not Permitted"},
                                std::pair{3, "Write Failed : 3"}}) {
        driver.status = status;
        e.ValueEdit()->SetValue(1.0);
        e.OnWrite();
        EXPECT_EQ(e.StatusText(), text) << status;
    }
    // A failed write keeps the old cached value here, whereas the page editor drops it.
    EXPECT_EQ(table[Time].nValue, 100);
    EXPECT_THAT(owner.texts, IsEmpty());
}

// Rows 1 and 2 have cached values and row 3 has none, so in the whole walk down and back up only
// the first arrival at row 3 may reach the driver.
TEST_F(EditorTest, UpAndDownStopAtBothEndsAndReadOnlyWhereTheTableHasNoValue)
{
    cache(Speed, 100);
    cache(Time, 200);
    owner.addRow("DRV", Speed);
    owner.addRow("DRV", Time);
    owner.addRow("DRV", Torque); // never read
    owner.grid.SetRow(1);
    // Raw 1234 with 2 decimals appears in the row as 12.34.
    driver.registers[kBase + Torque] = 1234;
    CParmEditor e(EditorOnline, owner);
    e.SetDriver(&driver);
    e.OnInitDialog();
    EXPECT_FALSE(e.UpButton()->isEnabled());
    EXPECT_TRUE(e.DownButton()->isEnabled());
    EXPECT_EQ(e.TitleText(), "[DRV] 1 : Cmd Frequency");

    e.OnDown();
    EXPECT_EQ(e.CurrentRow(), 2);
    EXPECT_EQ(e.TitleText(), "[DRV] 2 : Acc Time");
    // Moving to row 2 shows its cached value without a request.
    EXPECT_THAT(driver.calls, IsEmpty());

    e.OnDown();
    EXPECT_EQ(e.CurrentRow(), 3);
    // The grid's selection moves together with the editor's own row.
    EXPECT_EQ(owner.grid.Row(), 3);
    EXPECT_FALSE(e.DownButton()->isEnabled());
    EXPECT_TRUE(e.UpButton()->isEnabled());
    ASSERT_EQ(driver.calls.size(), 1u);
    EXPECT_EQ(driver.calls[0].address, kBase + Torque);
    EXPECT_THAT(owner.texts, ElementsAre(Pair(3, QString("12.34"))));
    // The range belongs to the new row: raw limits of 1800 and -1800 are shown with 2 decimals.
    EXPECT_EQ(e.MaxText(), "18.00");
    EXPECT_EQ(e.MinText(), "-18.00");

    e.OnDown(); // at the end: nothing
    EXPECT_EQ(e.CurrentRow(), 3);
    e.OnUp();
    e.OnUp();
    EXPECT_EQ(e.CurrentRow(), 1);
    EXPECT_FALSE(e.UpButton()->isEnabled());
    e.OnUp();
    EXPECT_EQ(owner.grid.Row(), 1);
    // Still the one read of row 3; the way back up and the extra OnUp at the first row added
    // nothing.
    EXPECT_EQ(driver.calls.size(), 1u);
}

// rpm display: the edit shows rpm, the row gets rpm, the drive gets Hz. A
// drive reporting 0 poles is shown and edited as in frequency mode.
struct RpmCase {
    int poles;
    int code;
    // Cached raw value in hundredths of a hertz; negative speeds are in two's complement.
    int raw;
    double shown;
    const char *unit;
    // Typed in the unit shown, so rpm or Hz depending on the pole count.
    double typed;
    int sent;
    const char *rowText;
};

class RpmTable : public EditorTest, public ::testing::WithParamInterface<RpmCase> {};

TEST_P(RpmTable, SpeedsShowInRpmAndAreSentRaw)
{
    const RpmCase c = GetParam();
    // Mode and pole count must be set before opening, since the first display already depends on
    // them.
    owner.rpmMode = 1;
    owner.station.motor1Poles = c.poles;
    cache(c.code, c.raw);
    CParmEditor &e = open(c.code);
    EXPECT_DOUBLE_EQ(e.ValueEdit()->GetValue(), c.shown);
    EXPECT_EQ(e.UnitText(), c.unit);
    // The title follows the display mode and not the pole count: with 0 poles the speed title
    // stays although value and unit are in Hz.
    EXPECT_THAT(e.TitleText().toStdString(), ::testing::HasSubstr("Speed"));

    e.ValueEdit()->SetValue(c.typed);
    e.OnWrite();
    ASSERT_EQ(driver.calls.size(), 1u);
    EXPECT_EQ(driver.calls[0].value, c.sent);
    EXPECT_THAT(owner.texts, ElementsAre(Pair(1, QString::fromLatin1(c.rowText))));
    EXPECT_EQ(table[c.code].nValue, c.sent);
}

// rpm = 120 * Hz / poles. Raw 6000 is 60.00 Hz, and 120 * 60 / 4 = 1800 rpm. Raw 64536 is 64536 -
// 65536 = -1000, or -10.00 Hz, which gives -300 rpm; typing -300 goes the same way back to 64536.
// With 0 poles the formula would divide by zero, so the value stays 60.00 Hz.
INSTANTIATE_TEST_SUITE_P(Editor, RpmTable,
                         ::testing::Values(RpmCase{4, Speed, 6000, 1800, "rpm", 1800, 6000, "1800"},
                                           RpmCase{4, RevSpeed, 64536, -300, "rpm", -300, 64536, "-300"},
                                           RpmCase{0, Speed, 6000, 60.0, "Hz", 60, 6000, "60.00"}));

// The owner says group 0 is shown, but the row says "BAS", which is group 1. Address and title
// must both come from the row.
TEST_F(EditorTest, UserGroupKindTakesTheGroupFromItsRow)
{
    owner.shownGroup = 0; // ignored by this kind
    const int row = owner.addRow("BAS", 11);
    owner.grid.SetRow(row);
    // Group 1 starts 256 addresses after group 0; an editor using the shown group would read kBase
    // + 11 instead.
    driver.registers[kBase + 256 + 11] = 6;
    CParmEditor e(EditorUserGroup, owner);
    e.SetDriver(&driver);
    e.OnInitDialog();
    ASSERT_EQ(driver.calls.size(), 1u);
    EXPECT_EQ(driver.calls[0].address, kBase + 256 + 11);
    EXPECT_EQ(e.Group(), 1);
    EXPECT_EQ(e.TitleText(), "[BAS] 11 : Pole Number");
    EXPECT_THAT(owner.texts, ElementsAre(Pair(row, QString("6"))));
}

TEST_F(EditorTest, KeypadKindUsesTheKeypadAddressesAndNeverRpm)
{
    StubDriver keypad;
    // Set before opening, because the first read already has to go to the keypad.
    owner.keypad = &keypad;
    owner.rpmMode = 1; // a drive is current and shows rpm
    keypad.registers[4096 + Speed] = 6000;
    CParmEditor &e = open(Speed, EditorKeypad);

    // kBase is also 4096, so the addresses alone cannot tell the two targets apart. The empty call
    // list of the station's driver shows that the keypad was used instead.
    EXPECT_THAT(driver.calls, IsEmpty());
    ASSERT_EQ(keypad.calls.size(), 1u);
    EXPECT_EQ(keypad.calls[0].address, 4096 + Speed);
    // Unit and title stay those of frequency mode although the owner asks for rpm.
    EXPECT_EQ(e.UnitText(), "Hz");
    EXPECT_EQ(e.TitleText(), "[DRV] 1 : Cmd Frequency");
    EXPECT_DOUBLE_EQ(e.ValueEdit()->GetValue(), 60.0);
    EXPECT_THAT(owner.texts, ElementsAre(Pair(1, QString("60.00"))));
    // Keypad values land in the same value table, under the keypad address.
    EXPECT_EQ(table[Speed].nAddr, 4096 + Speed);

    e.ValueEdit()->SetValue(50.0);
    e.OnWrite();
    ASSERT_EQ(keypad.calls.size(), 2u);
    EXPECT_TRUE(keypad.calls[1].write);
    EXPECT_EQ(keypad.calls[1].address, 4096 + Speed);
    EXPECT_EQ(keypad.calls[1].value, 5000);
    EXPECT_EQ(table[Speed].nValue, 5000);
    EXPECT_THAT(driver.calls, IsEmpty());

    // Read prepares the value field as well.
    keypad.registers[4096 + Speed] = 1234;
    e.OnRead();
    EXPECT_DOUBLE_EQ(e.ValueEdit()->GetValue(), 12.34);
}

// A maximum of 5 would allow the values 0 to 5, but the message has three titles, so the list
// stops at three entries.
TEST_F(EditorTest, OptionListHoldsOnlyTheTitlesThatExist)
{
    driver.registers[kBase + Source] = 40000; // beyond every title
    CParmEditor &e = open(Source);
    // The dialog is never shown, so isVisible() would be false for both widgets; isVisibleTo()
    // tells whether they would appear with it.
    EXPECT_TRUE(e.OptionList()->isVisibleTo(&e));
    EXPECT_FALSE(e.ValueEdit()->isVisibleTo(&e));
    ASSERT_EQ(e.OptionList()->count(), 3);
    EXPECT_EQ(e.OptionList()->itemText(1), " 1] Terminal");
    // 40000 matches no title, so nothing is selected and the row shows the bare number.
    EXPECT_EQ(e.OptionList()->currentIndex(), -1);
    EXPECT_THAT(owner.texts, ElementsAre(Pair(1, QString("40000"))));

    e.OptionList()->setCurrentIndex(2);
    e.OnWrite();
    ASSERT_EQ(driver.calls.size(), 2u);
    // The index of the selected entry is the raw value sent, and the row receives its title.
    EXPECT_EQ(driver.calls[1].value, 2);
    EXPECT_EQ(owner.texts.back().second, "Network");
}

TEST_F(EditorTest, StationNoLongerRegisteredRefusesEveryRequest)
{
    // Changed in the owner's copy before opening, so the automatic read on opening is refused as
    // well.
    owner.station.kind = parm::StationKind::Unknown;
    CParmEditor &e = open(Time);
    EXPECT_THAT(driver.calls, IsEmpty());
    EXPECT_EQ(e.StatusText(), "Read Failed");
    e.ValueEdit()->SetValue(1.0);
    e.OnWrite();
    EXPECT_THAT(driver.calls, IsEmpty());
    // A request that never reached the driver is reported with the same text as a time-out.
    EXPECT_EQ(e.StatusText(), "Write Failed : Time-out");
    EXPECT_EQ(table[Time].nAddr, 0);
}

TEST_F(EditorTest, EscClosesTheDialogAndNoButtonIsDefault)
{
    cache(Time, 100);
    owner.grid.SetRow(owner.addRow("DRV", Time));
    // Built by hand because open() would already have run OnInitDialog before the modal call.
    CParmEditor e(EditorOnline, owner);
    e.SetDriver(&driver);
    // Qt makes push buttons inside a dialog auto-default, so Enter could click one of them; the
    // editors need Enter for writing.
    for (QPushButton *b : e.findChildren<QPushButton *>()) {
        EXPECT_FALSE(b->autoDefault()) << b->text().toStdString();
        EXPECT_FALSE(b->isDefault()) << b->text().toStdString();
    }
    // DoModal blocks until the dialog closes, so the key press is queued beforehand and delivered
    // once the event loop runs.
    QTimer::singleShot(0, &e, [&] { QTest::keyClick(e.ValueEdit(), Qt::Key_Escape); });
    EXPECT_EQ(e.DoModal(), QDialog::Rejected);
    EXPECT_EQ(e.windowTitle(), QString::fromStdString(englishTexts().GetString(
                                   "Dialog Parm Editor", "Title")));
    EXPECT_THAT(driver.calls, IsEmpty());
}

// ---- The page editor -----------------------------------------------------------

class DiagramTest : public EditorTest {
protected:
    CParmEditorDiagram &openDiagram(int code)
    {
        // The page editor has no grid row to start from; station, group and code are given
        // explicitly and must be set before OnInitDialog, which shows or reads the value.
        diagram = std::make_unique<CParmEditorDiagram>(page);
        diagram->SetDriver(&driver);
        diagram->SetStation(station);
        diagram->SetParameter(0, code);
        diagram->OnInitDialog();
        return *diagram;
    }

    // Declared before the editor that refers to it, so it is destroyed after the editor.
    TestPage page;
    std::unique_ptr<CParmEditorDiagram> diagram;
};

TEST_F(DiagramTest, SuccessfulWriteSetsTheObjectAndRefreshesItsPanelsOnce)
{
    cache(Time, 100);
    CParmEditorDiagram &d = openDiagram(Time);
    // Prev and Next have no rows to move through here, and a write must not enable them either.
    EXPECT_FALSE(d.PrevButton()->isEnabled());
    EXPECT_FALSE(d.NextButton()->isEnabled());
    EXPECT_EQ(d.TitleText(), "[DRV] 2 : Acc Time");
    EXPECT_THAT(driver.calls, IsEmpty());

    d.ValueEdit()->SetValue(0.29);
    d.OnWrite();
    ASSERT_EQ(driver.calls.size(), 1u);
    EXPECT_EQ(driver.calls[0].value, 29);
    EXPECT_EQ(page.objectText, "0.29");
    EXPECT_EQ(page.repaints, 1);
    // Group and code of the written parameter, reported once for the panels that show it.
    EXPECT_THAT(page.refreshes, ElementsAre(Pair(0, Time)));
    EXPECT_EQ(table[Time].nValue, 29);
    // The raw value, 0.29 * 100 rounded, and not the displayed one.
    EXPECT_EQ(d.WrittenValue(), 29);
    EXPECT_EQ(d.StatusText(), "Write Completed");
    EXPECT_FALSE(d.PrevButton()->isEnabled());
    EXPECT_FALSE(d.NextButton()->isEnabled());
}

// After a failed write the page editor clears the table entry, address included, so the parameter
// counts as never read. It also shows a fixed word instead of naming status 12.
TEST_F(DiagramTest, FailedWriteForgetsTheCachedValue)
{
    cache(Time, 100);
    CParmEditorDiagram &d = openDiagram(Time);
    driver.error = 1;
    driver.status = 12;
    d.ValueEdit()->SetValue(1.0);
    d.OnWrite();
    EXPECT_EQ(table[Time].nAddr, 0);
    EXPECT_EQ(table[Time].nValue, 0);
    EXPECT_EQ(d.StatusText(), "Write Failed : result");
    EXPECT_THAT(page.refreshes, IsEmpty());
    EXPECT_TRUE(page.objectText.isEmpty());
}

TEST_F(DiagramTest, RangeMessageIsItsOwnAndNothingIsSent)
{
    cache(ZeroOk, 50);
    CParmEditorDiagram &d = openDiagram(ZeroOk);
    testkit::ScriptedPrompt prompts;
    prompts.expectMessage("최대:100\n최소:10\nPut a value between range", PromptAnswer::Ok);
    // One above the maximum of 100.
    d.ValueEdit()->SetValue(101);
    d.OnWrite();
    EXPECT_EQ(prompts.prompts().size(), 1u);
    EXPECT_THAT(driver.calls, IsEmpty());
}

TEST_F(DiagramTest, ReadsWhenTheTableHasNoValueAndHonoursReadOnly)
{
    // Nothing is cached, so opening reads this value and passes it to the page object.
    driver.registers[kBase + Locked] = 9;
    CParmEditorDiagram &d = openDiagram(Locked);
    ASSERT_EQ(driver.calls.size(), 1u);
    EXPECT_EQ(page.objectText, "9");
    EXPECT_EQ(page.repaints, 1);
    EXPECT_EQ(table[Locked].nValue, 9);
    EXPECT_FALSE(d.WriteButton()->isEnabled());
    QTest::keyClick(d.ValueEdit(), Qt::Key_Return);
    d.OnWrite();
    // Still only the read made on opening: neither Return nor a direct OnWrite gets past
    // read-only.
    EXPECT_EQ(driver.calls.size(), 1u);
}

} // namespace
} // namespace corvane::parmeditor::testing
