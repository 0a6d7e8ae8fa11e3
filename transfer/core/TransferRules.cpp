// The transfer rules.
#include "corvane/transfercore/TransferRules.h"

#include "corvane/text.h"

#include <algorithm>
#include <utility>

namespace corvane::transfercore {

namespace {

// Holds the decisions the transfers and the comparison rest on, as functions that keep no state
// and touch no device. Texts are taken from the language lookup first and from constant tables
// second, and the two download gates build their messages that way. The gates compare model and
// version numbers and answer with a verdict plus the text to show. The comparison walks two value
// tables by one common index and returns a row for each visible difference. Small helpers count
// listed parameters, build status lines and keep a number list sorted.
struct BuiltIn {
    std::string_view key;
    std::string_view text;
};

// [Dialog Up/Download] keys with a built-in text.
constexpr BuiltIn kUpDownTexts[] = {
    {"Msg01", "Upload : Drive -> \xED\x8C\x8C\xEC\x9D\xBC"},
    {"Msg02", "Download : \xED\x8C\x8C\xEC\x9D\xBC -> Drive"},
    {"Msg03", "Upload : Keypad -> \xED\x8C\x8C\xEC\x9D\xBC"},
    {"Msg04", "Download : \xED\x8C\x8C\xEC\x9D\xBC -> Keypad"},
    {"Msg08", "Download Success"},
    {"Msg09", "Download Fail"},
    {"Msg10", "Upload..."},
    {"Msg12", "Insert File name"},
    {"Msg13", "is a wrong drive name"},
    {"Msg14", "File and Drive has different model"},
    {"Msg15", "File and Drive has same model"},
    {"Msg16", "Code Version is different"},
    {"Msg17", "Stop process"},
    {"Msg20", "Keypad Communication Status is Error"},
    {"Msg21", "does not support Keypad"},
    {"Msg22", "Keypad is supported by RK4 Model"},
    {"Msg24", "Download..."},
    {"Msg25", "The download is not available since the downloaded file is higher than the "
              "version of inverter"},
    {"Msg26", "The downloaded file is lower than the version of inverter"},
    {"Msg27", "Will you download?"},
    {"Msg28", "The downloaded file is lower than the version of keypad"},
    {"Msg29", "The download is not available since the downloaded file is higher than the "
              "version of keypad"},
    {"UpCancel", "Cancel Upload"},
    {"DownCancel", "Cancel Download"},
    {"FindTitle", "Parameter File"},
    {"CompareResult01", "Not Exist"},
};

// [Message] keys with a built-in text.
constexpr BuiltIn kMessageTexts[] = {
    {"AppMsg01", "Status is Communicaion Error"},
    {"CompareMsg01", "Compare with same files"},
    {"CompareMsg02", "Can not get a selected file"},
    {"CompareMsg03", "Can not get a selected Drive"},
    {"CompareMsg04", "Selected Drive is communication error"},
    {"CompareMsg05", "has no information"},
    {"CompareMsg06", "Compare with same Drives"},
    {"CompareMsg07", "Keypad is not connected"},
    {"CompareMsg08", "Keypad(Keypad View)is not connected"},
    {"CompareMsg09", "Keypad status is communication error"},
    {"CompareMsg10", "Can not compare with different model"},
    {"CompareMsg11", "Can not compare with different code version"},
    {"ConvertMsg01", "Insert RK2 parameter file path"},
    {"ConvertMsg02", "Insert RK4 parameter file path"},
};

// A linear search; the array size is deduced, so entries can be added without keeping a count. The
// returned view points into constant data and stays valid; an unknown key gives an empty one.
template <std::size_t N>
std::string_view builtIn(const BuiltIn (&table)[N], std::string_view key)
{
    for (const BuiltIn& b : table)
        if (b.key == key)
            return b.text;
    return {};
}

// A lookup that holds no function counts as a missing text, so callers fall through to the
// built-in ones.
std::string lookup(const TextLookup& text, std::string_view section, std::string_view key)
{
    return text ? text(section, key) : std::string();
}

GateResult refuse(std::string text) { return {GateVerdict::Refuse, std::move(text)}; }

} // namespace

// Gives the progress maximum. A missing spec, group array or parameter array adds nothing, just as
// the job loops pass over them.
int CountListed(const S_PARA_SPEC* spec, bool makerFlag)
{
    if (!spec || !spec->pGroup)
        return 0;
    int n = 0;
    for (int g = 0; g < spec->nGroup; ++g) {
        const S_GROUP_INFO& group = spec->pGroup[g];
        if (!group.pParam)
            continue;
        for (int p = 0; p < group.nParam; ++p)
            if (IsListed(group.nAttr, group.pParam[p].nAttr, makerFlag))
                ++n;
    }
    return n;
}

// An empty answer from the language file counts as missing, so a text there cannot be blanked on
// purpose: the built-in one takes its place.
std::string UpDownText(const TextLookup& text, std::string_view key, bool keypad)
{
    std::string found = lookup(text, "Dialog Up/Download", key);
    if (!found.empty())
        return found;
    // For these two keys the keypad shows only what the language file supplies; the built-in
    // success and failure texts are left to drives.
    if (keypad && (key == "Msg08" || key == "Msg09"))
        return {};
    return std::string(builtIn(kUpDownTexts, key));
}

// Works like UpDownText on the other section, but makes no difference between drive and keypad.
std::string MessageText(const TextLookup& text, std::string_view key)
{
    std::string found = lookup(text, "Message", key);
    if (!found.empty())
        return found;
    return std::string(builtIn(kMessageTexts, key));
}

// The order of the tests matters. The version is split into hundreds and remainder, and the
// remainders are compared only once the hundreds agree. For a drive at 210, a file at 210 passes
// without a question, 305 is refused for its hundreds, 215 is refused as newer, and 205 leads to
// the question.
GateResult DriveDownloadGate(int fileModel, int fileCodeVersion, int driveModel,
                             int driveCodeVersion, const TextLookup& text)
{
    if (fileModel != driveModel)
        return refuse(UpDownText(text, "Msg14"));
    // The default result carries no text, and Download goes on without asking.
    if (fileCodeVersion == driveCodeVersion)
        return {};
    if (fileCodeVersion / 100 != driveCodeVersion / 100)
        return refuse(UpDownText(text, "Msg15") + "\n" + UpDownText(text, "Msg16") + "\n" +
                      UpDownText(text, "Msg17"));
    if (fileCodeVersion % 100 > driveCodeVersion % 100)
        return refuse(UpDownText(text, "Msg25"));
    return {GateVerdict::Ask, UpDownText(text, "Msg26") + "\n" + UpDownText(text, "Msg27")};
}

// Takes the same steps as the drive gate with other texts; a foreign model is reported by the name
// of the file's model. The true handed to UpDownText changes nothing for the keys used here, since
// it affects only Msg08 and Msg09.
GateResult KeypadDownloadGate(int fileModel, int fileCodeVersion, int keypadModel,
                              int keypadVersion, std::string_view fileModelName,
                              const TextLookup& text)
{
    if (fileModel != keypadModel)
        return refuse(std::string(fileModelName) + " " + UpDownText(text, "Msg21", true) +
                      " \n" + UpDownText(text, "Msg22", true));
    if (fileCodeVersion == keypadVersion)
        return {};
    if (fileCodeVersion / 100 != keypadVersion / 100)
        return refuse(UpDownText(text, "Msg16", true) + " \n" + UpDownText(text, "Msg17", true));
    if (fileCodeVersion % 100 > keypadVersion % 100)
        return refuse(UpDownText(text, "Msg29", true));
    return {GateVerdict::Ask,
            UpDownText(text, "Msg28", true) + "\n" + UpDownText(text, "Msg27", true)};
}

// Keeps the list in numeric order although the items are strings, and returns the index of the new
// item. Inserting 9 into 2, 10 passes the 2, stops at the longer 10 and returns 1, where plain
// text order would have put 10 first.
int InsertStationNumber(std::vector<std::string>& items, int number)
{
    std::string item = text::formatInt(number);
    int pos = 0;
    for (; pos < static_cast<int>(items.size()); ++pos) {
        const std::string& existing = items[pos];
        // A longer item is taken as the larger number without being parsed. This also bounds the
        // parsing below: no item has more characters than an int prints, so the value fits a long
        // long.
        if (existing.size() > item.size())
            break;
        // Items are numbers this rule inserted; anything else compares as 0.
        long long value = 0;
        bool digits = !existing.empty();
        for (char c : existing) {
            if (c < '0' || c > '9') {
                digits = false;
                break;
            }
            value = value * 10 + (c - '0');
        }
        if (!digits)
            value = 0;
        // An equal number stops the search as well, so a duplicate is inserted in front of the one
        // already there.
        if (value >= number)
            break;
    }
    items.insert(items.begin() + pos, std::move(item));
    return pos;
}

std::string GroupName(const S_GROUP_INFO& group) { return std::string(text::field(group.szName)); }

std::string ParmName(const S_PARA_INFO& parm) { return std::string(text::field(parm.szName)); }

// Walks the longer table and reads names, attributes and display format from that side's spec, for
// both columns. Rows come out in table order, by group and then code. Codes without a parameter,
// unlisted parameters and equal values give no row.
std::vector<ResultRow> FillResults(const CompareSide& side1, const CompareSide& side2,
                                   bool makerFlag, const std::string& absentText)
{
    // The usable size is limited by the spec and by the table, so neither is indexed past its end.
    // A spec of 12 groups with 100 codes each and a table of 1000 entries give 1000. The product
    // is formed in long long so that a large group count cannot overflow.
    auto sideSize = [](const CompareSide& s) {
        if (!s.spec || !s.spec->pGroup || s.spec->nGroup <= 0)
            return 0;
        const long long specSize = static_cast<long long>(s.spec->nGroup) * parm::CodesPerGroup;
        return static_cast<int>(std::min<long long>(specSize, s.values.size()));
    };
    const int size1 = sideSize(side1);
    const int size2 = sideSize(side2);
    // With equal sizes side 2 supplies the spec, and no row lies beyond the shorter side.
    const bool side1Longer = size1 > size2;
    const CompareSide& longer = side1Longer ? side1 : side2;
    const int n = side1Longer ? size1 : size2;
    const int shorter = std::min(size1, size2);

    std::vector<ResultRow> rows;
    for (int i = 0; i < n; ++i) {
        // With sizes 300 and 200 and 100 codes per group, index 250 is group 2, code 50, and
        // exists on side 1 only.
        const bool beyond = i >= shorter;
        const int group = i / parm::CodesPerGroup;
        const int code = i % parm::CodesPerGroup;
        const int index = parm::FindParmIndex(group, code, longer.spec);
        if (index < 0)
            continue;
        const S_GROUP_INFO& groupInfo = longer.spec->pGroup[group];
        const S_PARA_INFO& parmInfo = groupInfo.pParam[index];
        if (!IsListed(groupInfo.nAttr, parmInfo.nAttr, makerFlag))
            continue;
        const S_PARM_VALUE* e1 = side1.values.At(i);
        const S_PARM_VALUE* e2 = side2.values.At(i);
        if (!beyond) {
            // Only the low 16 bits count for a signed 16-bit parameter: -1 and 65535 both mask to
            // 0xFFFF and are equal, while for other display types they differ.
            const bool sixteen = parmInfo.nDisplay == parm::DisplaySigned16;
            const unsigned mask = sixteen ? 0xFFFFu : 0xFFFFFFFFu;
            if ((static_cast<unsigned>(e1->nValue) & mask) ==
                (static_cast<unsigned>(e2->nValue) & mask))
                continue;
            // An entry with address 0 holds no value. The addresses
            // themselves need not agree: the keypad's, a drive's and a
            // file's entries carry their own station's address.
            if (e1->nAddr == 0 || e2->nAddr == 0)
                continue;
        } else {
            // Only the longer side has an entry here, so the other pointer must not be read.
            const S_PARM_VALUE* e = side1Longer ? e1 : e2;
            if (e->nAddr == 0)
                continue;
        }
        ResultRow row;
        row.group = group;
        row.code = code;
        row.groupName = GroupName(groupInfo);
        row.name = ParmName(parmInfo);
        std::string unit;
        // The first test keeps e1 from being read where side 1 has ended; the second column does
        // the same for e2.
        if (beyond && !side1Longer)
            row.value1 = absentText;
        else
            row.value1 = parm::FormatParmValue(group, code, e1->nValue, longer.spec, longer.msg,
                                               &unit);
        if (beyond && side1Longer)
            row.value2 = absentText;
        else
            row.value2 = parm::FormatParmValue(group, code, e2->nValue, longer.spec, longer.msg,
                                               &unit);
        row.unit = std::move(unit);
        rows.push_back(std::move(row));
    }
    return rows;
}

// Prefix "Download...", group "DRV", code 7 and name "Acc" give "Download... [DRV][7] Acc".
std::string DriveStatusLine(std::string_view prefix, std::string_view group, int code,
                            std::string_view name)
{
    std::string s(prefix);
    s += " [";
    s += group;
    s += "][";
    s += text::formatInt(code);
    s += "] ";
    s += name;
    return s;
}

// Leaves the code out, so the same parameter reads "[DRV] Acc" after the prefix.
std::string KeypadUploadStatusLine(std::string_view prefix, std::string_view group,
                                   std::string_view name)
{
    std::string s(prefix);
    s += " [";
    s += group;
    s += "] ";
    s += name;
    return s;
}

// Has the code but no prefix: the line starts with the group, as in "[DRV][7] Acc".
std::string KeypadDownloadStatusLine(std::string_view group, int code, std::string_view name)
{
    std::string s = "[";
    s += group;
    s += "][";
    s += text::formatInt(code);
    s += "] ";
    s += name;
    return s;
}

} // namespace corvane::transfercore
