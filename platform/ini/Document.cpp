/*
 * Keeps a profile's bytes in memory, so that reads and edits need no file access until save(). An
 * edit changes content_ at once and is also queued in pending_. save() does not write content_
 * out: it reads the file again and replays the queue on it, so changes made to other keys since
 * load() survive.
 */
#include "corvane/ini.h"

#include "ProfileFile.h"
#include "ProfileText.h"

#include "corvane/text.h"

#include <utility>

namespace corvane::ini {

Document::Document(std::filesystem::path path)
    : path_(std::move(path))
{
}

ReadStatus Document::load()
{
    detail::FileContent file;
    {
        const auto lock = detail::lockProfiles();
        file = detail::readFile(path_);
    }
    content_ = std::move(file.bytes);
    // Edits not yet saved are dropped, even when the read failed.
    pending_.clear();
    return file.status;
}

std::string Document::getString(std::string_view section, std::string_view key,
                                std::string_view defaultValue, std::size_t capacity) const
{
    return detail::stringResult(detail::findValue(content_, section, key), defaultValue, capacity);
}

int Document::getInt(std::string_view section, std::string_view key, int defaultValue) const
{
    return detail::intResult(detail::findValue(content_, section, key), defaultValue);
}

void Document::setString(std::string_view section, std::string_view key, std::string_view value)
{
    detail::setValue(content_, section, key, value);
    // Stored as copies, since save() may run long after the caller's views have ended. Repeated
    // sets of a key replay in order, so the last one wins.
    pending_.push_back({std::string(section), std::string(key), std::string(value)});
}

void Document::setInt(std::string_view section, std::string_view key, long long value)
{
    setString(section, key, text::formatInt(value));
}

void Document::setDoubleG(std::string_view section, std::string_view key, double value,
                          int precision)
{
    setString(section, key, text::formatG(value, precision));
}

void Document::setDoubleF(std::string_view section, std::string_view key, double value,
                          int decimals)
{
    setString(section, key, text::formatF(value, decimals));
}

bool Document::save()
{
    if (pending_.empty())
        return true;
    // Held from the read to the replacement, so no other holder of this lock can write in between.
    const auto lock = detail::lockProfiles();
    detail::FileContent file = detail::readFile(path_);
    if (file.status == ReadStatus::Unreadable)
        return false;
    std::string bytes = file.bytes;
    for (const Set& set : pending_)
        detail::setValue(bytes, set.section, set.key, set.value);
    if (!detail::replaceFile(path_, bytes, file))
        return false;
    // Later reads now also see what others had changed in the file. The failure returns above keep
    // the queue for another save().
    content_ = std::move(bytes);
    pending_.clear();
    return true;
}

} // namespace corvane::ini
