/*
 * Stores edits in a record's value table and keeps bounded undo and redo histories of them. A
 * committed edit goes onto the undo list and empties the redo list; undoing or redoing takes the
 * newest entry, writes its old or new value back and moves it to the other list. Both lists share
 * the same helpers, so they have the same limit and order.
 */
#include "corvane/parameters/ParmFileInfo.h"

namespace corvane::parameters {

namespace {

void pushLimited(std::deque<std::unique_ptr<CParmDo>>& list, std::unique_ptr<CParmDo> entry)
{
    if (!entry)
        return;
    // Makes room before adding, so the oldest entries are lost first.
    while (list.size() >= CParmFileInfo::UndoLimit)
        list.pop_front();
    list.push_back(std::move(entry));
}

std::unique_ptr<CParmDo> popNewest(std::deque<std::unique_ptr<CParmDo>>& list)
{
    if (list.empty())
        return nullptr;
    std::unique_ptr<CParmDo> entry = std::move(list.back());
    list.pop_back();
    return entry;
}

} // namespace

void CParmFileInfo::PushUndo(std::unique_ptr<CParmDo> entry)
{
    pushLimited(undo_, std::move(entry));
}

void CParmFileInfo::PushRedo(std::unique_ptr<CParmDo> entry)
{
    pushLimited(redo_, std::move(entry));
}

std::unique_ptr<CParmDo> CParmFileInfo::PopUndo()
{
    return popNewest(undo_);
}

std::unique_ptr<CParmDo> CParmFileInfo::PopRedo()
{
    return popNewest(redo_);
}

bool CParmFileInfo::CommitValue(int index, int value, int oldValue)
{
    if (index < 0 || index >= Count())
        return false;
    values[static_cast<std::size_t>(index)].nValue = value;
    modified = true;
    PushUndo(std::make_unique<CParmDo>(index, oldValue, value));
    // Redo entries describe changes that followed the state just overwritten.
    ClearRedo();
    return true;
}

std::optional<CParmDo> CParmFileInfo::Undo()
{
    std::unique_ptr<CParmDo> entry = PopUndo();
    if (!entry || entry->parmIndex < 0 || entry->parmIndex >= Count())
        return std::nullopt;
    values[static_cast<std::size_t>(entry->parmIndex)].nValue = entry->oldValue;
    modified = true;
    // Copied first, because entry is null once it has been moved to the redo list.
    const CParmDo applied = *entry;
    PushRedo(std::move(entry));
    return applied;
}

std::optional<CParmDo> CParmFileInfo::Redo()
{
    std::unique_ptr<CParmDo> entry = PopRedo();
    if (!entry || entry->parmIndex < 0 || entry->parmIndex >= Count())
        return std::nullopt;
    values[static_cast<std::size_t>(entry->parmIndex)].nValue = entry->newValue;
    modified = true;
    const CParmDo applied = *entry;
    PushUndo(std::move(entry));
    return applied;
}

} // namespace corvane::parameters
