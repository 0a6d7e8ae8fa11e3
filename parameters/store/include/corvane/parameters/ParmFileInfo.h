// One parameter set that lives outside a drive: an open parameter file, or
// the template made from one drive data file (the model's default values
// with their bus addresses).
//
// The specs point into the data-file reader's cache and stay valid until the
// process ends; the record never frees them.
#pragma once

#include "hxdatafile/records.h"

#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace corvane::parameters {

// One undoable edit of a parameter file's value table.
class CParmDo {
public:
    CParmDo() = default;
    CParmDo(int index, int oldValue, int newValue)
        : parmIndex(index), oldValue(oldValue), newValue(newValue) {}
    virtual ~CParmDo() = default;

    int parmIndex = -1;   // group x 100 + code
    int oldValue = 0;
    int newValue = 0;
};

class CParmFileInfo {
public:
    CParmFileInfo() = default;
    CParmFileInfo(const CParmFileInfo&) = delete;
    CParmFileInfo& operator=(const CParmFileInfo&) = delete;

    // Entries of the value table: number of groups x 100, 0 without a table.
    int Count() const { return static_cast<int>(values.size()); }

    // Indexed group x 100 + code; an entry with address 0 holds no parameter.
    std::vector<S_PARM_VALUE> values;
    int modelCode = 0;
    int dataFileVersion = 0;   // 0xMab: major in the high byte, two minor digits below
    int codeVersion = 0;       // major x 100 + minor
    int parameterTotal = 0;    // parameters the set holds
    bool modified = false;     // a template is never modified

    std::string modelName;
    std::string dataFileVersionText; // e.g. "1.00"
    std::string codeVersionText;     // e.g. "1.20"

    S_PARA_SPEC* paraSpec = nullptr;
    S_MSG_SPEC* msgSpec = nullptr;

    // The file's path; empty for a template, "NewFile_<model>_<n>" for a
    // new file until it is saved.
    std::string path;

    // ---- Undo and redo: each at most UndoLimit entries, oldest first ----
    static constexpr std::size_t UndoLimit = 10;
    // Appends the newest entry; at the limit the oldest is dropped first.
    void PushUndo(std::unique_ptr<CParmDo> entry);
    void PushRedo(std::unique_ptr<CParmDo> entry);
    // Removes and returns the newest entry; null when the list is empty.
    std::unique_ptr<CParmDo> PopUndo();
    std::unique_ptr<CParmDo> PopRedo();
    void ClearUndo() { undo_.clear(); }
    void ClearRedo() { redo_.clear(); }
    bool CanUndo() const { return !undo_.empty(); }
    bool CanRedo() const { return !redo_.empty(); }
    std::size_t UndoCount() const { return undo_.size(); }
    std::size_t RedoCount() const { return redo_.size(); }

    // An accepted edit: the value at `index` becomes `value`, the file is
    // modified, the edit goes onto the undo list and the redo list empties.
    // false (nothing changed) for an index outside the table.
    bool CommitValue(int index, int value, int oldValue);
    // Takes back the newest edit: its old value is stored, the file becomes
    // modified (it differs from what was saved), the entry goes to the redo
    // list. The entry applied; none for an empty list or an entry outside
    // the table (which is dropped). Redo is the same the other way.
    std::optional<CParmDo> Undo();
    std::optional<CParmDo> Redo();

private:
    std::deque<std::unique_ptr<CParmDo>> undo_;
    std::deque<std::unique_ptr<CParmDo>> redo_;
};

} // namespace corvane::parameters
