// The rules of the transfers without any window: which parameters a write of
// a parameter set touches and which an upload or compare lists, how many
// parameters a job walks, whether a file may go into a drive or the keypad,
// whether two parameter sets can be compared, where a station number goes
// in the station combo, which rows the compare result lists, the status
// lines, and how a driver answer counts.
//
// Every function is pure and may be called from any thread.
#pragma once

#include "corvane/parm/ParmServices.h"
#include "corvane/parmcore/ParmRules.h"
#include "hxdatafile/records.h"

#include <string>
#include <string_view>
#include <vector>

namespace corvane::transfercore {

// Attribute bit of a parameter that a parameter-set write never touches
// (the "Save EEPROM" command and its kind).
inline constexpr int NoSetWriteBit = 0x4000;

// ---- Writes and reads of a parameter set -----------------------------------

// The two passes of a download: the model's initialisation order, which
// looks at no attribute, and the regular pass (also the keypad download and
// the wizard install).
enum class WritePass { InitOrder, Regular };

// Whether a parameter-set write sends this entry. An entry with address 0
// holds no value and is never sent. The regular pass also skips a read-only
// parameter (bit 0), one with NoSetWriteBit, and a parameter or group with
// the hidden (maker-only) bit, whatever the maker-group flag says.
constexpr bool ShouldWrite(int groupAttr, int parmAttr, int entryAddr, WritePass pass)
{
    if (entryAddr == 0)
        return false;
    if (pass == WritePass::InitOrder)
        return true;
    return (parmAttr & parmcore::ReadOnlyBit) == 0 && (parmAttr & NoSetWriteBit) == 0 &&
           !parmcore::IsHiddenRow(groupAttr, parmAttr, false);
}

// Whether an upload or a compare reads and lists the parameter: always with
// the maker-group flag, else only when neither it nor its group is hidden.
constexpr bool IsListed(int groupAttr, int parmAttr, bool makerFlag)
{
    return !parmcore::IsHiddenRow(groupAttr, parmAttr, makerFlag);
}

// The parameters a job walks: every listed parameter of every group (a null
// spec has none). The download counts with the flag off.
int CountListed(const S_PARA_SPEC* spec, bool makerFlag);

// ---- How a driver answer counts ---------------------------------------------

enum class Answer {
    Accepted,  // the call worked and the drive took the request
    Refused,   // the drive answered with an error (a bad reply or an exception)
    Unanswered // no answer: the call failed, a time-out, no port, no station
};

// A call result other than 0 is unanswered; status 0 accepted; status 1
// (bad reply) and 10-15 (exceptions) refused; any other status unanswered.
constexpr Answer ClassifyAnswer(int callResult, int status)
{
    if (callResult != 0)
        return Answer::Unanswered;
    if (status == 0)
        return Answer::Accepted;
    if (status == 1 || (status >= 10 && status <= 15))
        return Answer::Refused;
    return Answer::Unanswered;
}

// ---- Version gates ----------------------------------------------------------

enum class GateVerdict {
    Accept, // go on
    Ask,    // ask the Yes/No question; Yes goes on
    Refuse  // show the box and write nothing
};

struct GateResult {
    GateVerdict verdict = GateVerdict::Accept;
    // The box or question as shown ([Dialog Up/Download] texts, built-in
    // texts where the language file has none); empty for Accept.
    std::string text;
};

// What a gate needs of the texts: [section] key as found, "" when missing.
using parmcore::TextLookup;

// A file into a drive: another model code refuses (Msg14); code versions
// (major x 100 + minor) that differ refuse on another major (the three-line
// Msg15/Msg16/Msg17 box), refuse on a higher file minor (Msg25) and ask on a
// lower one (Msg26/Msg27). The data-file version is not compared.
GateResult DriveDownloadGate(int fileModel, int fileCodeVersion, int driveModel,
                             int driveCodeVersion, const TextLookup& text);

// A file into the keypad, against its version word: another model refuses
// with "NAME Msg21 \nMsg22" (NAME the file model's name), another major with
// "Msg16 \nMsg17", a higher minor with Msg29; a lower minor asks
// Msg28/Msg27.
GateResult KeypadDownloadGate(int fileModel, int fileCodeVersion, int keypadModel,
                              int keypadVersion, std::string_view fileModelName,
                              const TextLookup& text);

// ---- Compare ----------------------------------------------------------------

enum class CompareVerdict {
    Accept,
    OtherModel,      // CompareMsg10
    OtherCodeVersion // CompareMsg11
};

// Models that differ are refused; equal code versions are accepted; so are
// data-file versions with the same value / 100; anything else is refused.
constexpr CompareVerdict CheckCompatible(int model1, int model2, int dataFileVersion1,
                                         int dataFileVersion2, int codeVersion1,
                                         int codeVersion2)
{
    if (model1 != model2)
        return CompareVerdict::OtherModel;
    if (codeVersion1 == codeVersion2)
        return CompareVerdict::Accept;
    if (dataFileVersion1 / 100 == dataFileVersion2 / 100)
        return CompareVerdict::Accept;
    return CompareVerdict::OtherCodeVersion;
}

// Inserts a station number ("%d") into an RTU or 485 station combo's items:
// before the first item that is longer as text or whose number is not
// smaller, else at the end. Returns the position used.
int InsertStationNumber(std::vector<std::string>& items, int number);

// One row of the compare result list.
struct ResultRow {
    int group = 0; // the group's position in the spec
    int code = 0;
    std::string groupName;
    std::string name;
    std::string value1; // target 1's value text, or the absent text
    std::string value2;
    std::string unit;
};

struct CompareSide {
    parm::CParmValueTable values;
    const S_PARA_SPEC* spec = nullptr;
    const S_MSG_SPEC* msg = nullptr;
};

// The rows of a compare, in group and then code order. A side's size is the
// smaller of its spec's groups x 100 and its table's entries; the longer side
// (side 2 on a tie) gives the spec, the message spec and the row count.
// Indexes both sides hold: listed when both entries hold a value (address
// not 0; the addresses themselves may differ, as a keypad's, a drive's and a
// file's carry their own station's) and the values differ (display type 0:
// the low 16 bits). Indexes only the longer
// side holds: listed when its entry has an address, with `absentText` in the
// other column. Hidden parameters only with the maker-group flag.
std::vector<ResultRow> FillResults(const CompareSide& side1, const CompareSide& side2,
                                   bool makerFlag, const std::string& absentText);

// ---- Status lines -----------------------------------------------------------

// A drive transfer: "%s [%s][%d] %s" (prefix, group, code, name).
std::string DriveStatusLine(std::string_view prefix, std::string_view group, int code,
                            std::string_view name);
// The keypad upload: "%s [%s] %s" (prefix, group, name).
std::string KeypadUploadStatusLine(std::string_view prefix, std::string_view group,
                                   std::string_view name);
// The keypad download: "[%s][%d] %s" (group, code, name).
std::string KeypadDownloadStatusLine(std::string_view group, int code, std::string_view name);

// ---- Texts ------------------------------------------------------------------

// The [Dialog Up/Download] text of a key, with its built-in text when the
// language file has none. On the keypad Msg08 and Msg09 have none.
std::string UpDownText(const TextLookup& text, std::string_view key, bool keypad = false);
// The [Message] text of a key (AppMsg01, CompareMsg01-11, ConvertMsg01-02),
// with its built-in text when the language file has none.
std::string MessageText(const TextLookup& text, std::string_view key);

// The name of the group at a position and of a parameter, as shown.
std::string GroupName(const S_GROUP_INFO& group);
std::string ParmName(const S_PARA_INFO& parm);

} // namespace corvane::transfercore
