/*
 * Reads or writes a single value per call and keeps nothing between calls. A getter reads the
 * whole file under the profile lock and searches the bytes after releasing it. The number writers
 * format their value and go through writeString(), which reads, edits and replaces the file.
 */
#include "corvane/ini.h"

#include "ProfileFile.h"
#include "ProfileText.h"

#include "corvane/text.h"

namespace corvane::ini {
namespace {

// The lock covers only the read, as the returned bytes are the caller's own. `status` may be null
// when the caller does not care how the read went.
detail::FileContent readLocked(const std::filesystem::path& path, ReadStatus* status)
{
    detail::FileContent file;
    {
        const auto lock = detail::lockProfiles();
        file = detail::readFile(path);
    }
    if (status)
        *status = file.status;
    return file;
}

} // namespace

std::string getString(const std::filesystem::path& path, std::string_view section,
                      std::string_view key, std::string_view defaultValue, std::size_t capacity,
                      ReadStatus* status)
{
    const detail::FileContent file = readLocked(path, status);
    return detail::stringResult(detail::findValue(file.bytes, section, key), defaultValue,
                                capacity);
}

int getInt(const std::filesystem::path& path, std::string_view section, std::string_view key,
           int defaultValue, ReadStatus* status)
{
    const detail::FileContent file = readLocked(path, status);
    return detail::intResult(detail::findValue(file.bytes, section, key), defaultValue);
}

bool writeString(const std::filesystem::path& path, std::string_view section,
                 std::string_view key, std::string_view value)
{
    // Stays locked until the return, because a write by another lock holder between the read and
    // the replacement would be lost.
    const auto lock = detail::lockProfiles();
    const detail::FileContent file = detail::readFile(path);
    // Going on would replace a file whose contents are unknown with one that holds little more
    // than this key.
    if (file.status == ReadStatus::Unreadable)
        return false;
    std::string bytes = file.bytes;
    detail::setValue(bytes, section, key, value);
    return detail::replaceFile(path, bytes, file);
}

bool writeInt(const std::filesystem::path& path, std::string_view section, std::string_view key,
              long long value)
{
    return writeString(path, section, key, text::formatInt(value));
}

bool writeDoubleG(const std::filesystem::path& path, std::string_view section,
                  std::string_view key, double value, int precision)
{
    return writeString(path, section, key, text::formatG(value, precision));
}

bool writeDoubleF(const std::filesystem::path& path, std::string_view section,
                  std::string_view key, double value, int decimals)
{
    return writeString(path, section, key, text::formatF(value, decimals));
}

} // namespace corvane::ini
