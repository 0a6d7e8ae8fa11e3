#include "corvane/report/HtmlWriter.h"

#include "TextCodec.h"

#include "corvane/text.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace corvane::report {
namespace {

// Twips per pixel at 96 dpi.
constexpr int kTwipsPerPixel = 15;

std::string hexColour(Colour c)
{
    char buf[8];
    std::snprintf(buf, sizeof buf, "#%02x%02x%02x", red(c), green(c), blue(c));
    return buf;
}

// A CSS number, with a decimal point whatever the locale.
std::string number(double v)
{
    return text::formatG(v, 6);
}

// The text as HTML character data or attribute value: the five characters
// that could start or end markup become references, and malformed UTF-8
// becomes U+FFFD, so the page is valid UTF-8 whatever the sources held.
void appendEscaped(std::string& out, std::string_view text)
{
    detail::forEachCodePoint(text, [&](char32_t cp) {
        switch (cp) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: detail::appendUtf8(out, cp);
        }
    });
}

// A CSS font-family list: the cell's face, then the default face under its
// Latin name, then any sans-serif face.
std::string fontFamily(const std::string& face)
{
    std::string out;
    out += "&#39;";
    appendEscaped(out, face);
    out += "&#39;";
    if (face == kDefaultFont)
        out += ", Gulim";
    out += ", sans-serif";
    return out;
}

// A cell's text: escaped, and with the blanks that HTML would fold kept as
// no-break spaces (the second and later of a run, and those at either end),
// so that "2026.12.27  08:30:00" keeps its two blanks.
void appendCellText(std::string& out, std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t blank = text.find(' ', i);
        if (blank == std::string_view::npos) {
            appendEscaped(out, text.substr(i));
            break;
        }
        appendEscaped(out, text.substr(i, blank - i));
        const bool kept = blank == 0 || text[blank - 1] == ' ' || blank + 1 == text.size();
        out += kept ? "&nbsp;" : " ";
        i = blank + 1;
    }
}

void appendCell(std::string& out, const Cell& cell, int columns)
{
    out += "<td";
    if (columns > 1)
        out += " colspan=\"" + std::to_string(columns) + "\"";
    if (cell.back != kWhite)
        out += " bgcolor=\"" + hexColour(cell.back) + "\"";
    // Marks the text as text for spreadsheet imports, which would otherwise
    // turn "10.0" into the number 10.
    if (!cell.text.empty())
        out += " sdnum=\"1033;0;@\"";
    std::string style;
    if (cell.back != kWhite)
        style += "background-color:" + hexColour(cell.back) + ";";
    if (cell.fore != kBlack)
        style += "color:" + hexColour(cell.fore) + ";";
    if (cell.bold)
        style += "font-weight:bold;";
    if (cell.framed)
        style += "border:1px solid #000000;";
    if (cell.font != kDefaultFont)
        style += "font-family:" + fontFamily(cell.font) + ";";
    if (cell.fontSize != kDefaultFontSize && std::isfinite(cell.fontSize) && cell.fontSize > 0)
        style += "font-size:" + number(cell.fontSize) + "pt;";
    if (!style.empty())
        out += " style=\"" + style + "\"";
    out += ">";
    if (cell.text.empty()) {
        out += "&nbsp;";
    } else {
        if (cell.bold)
            out += "<b>";
        if (cell.fore != kBlack)
            out += "<font color=\"" + hexColour(cell.fore) + "\">";
        appendCellText(out, cell.text);
        if (cell.fore != kBlack)
            out += "</font>";
        if (cell.bold)
            out += "</b>";
    }
    out += "</td>";
}

std::string systemMessage(int error)
{
    return std::error_code(error, std::generic_category()).message();
}

bool writeAll(int fd, const char* data, std::size_t size, int& error)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            return false;
        }
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

// Writes `bytes` to a temporary file beside `path` and renames it over
// `path` once it is complete on disk; any failure removes the temporary file
// and leaves `path` as it was.
WriteResult replaceFile(const std::string& path, const std::string& bytes)
{
    namespace fs = std::filesystem;
    const fs::path target(path);
    const std::string base = target.filename().string();
    if (base.empty() || base == "." || base == "..")
        return {false, "Cannot create " + path + ": it names no file."};

    std::random_device random;
    std::string temp;
    int fd = -1;
    int error = 0;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "%08x", unsigned(random()));
        temp = (target.parent_path() / ("." + base + "." + suffix + ".tmp")).string();
        // 0666 lets the umask decide, as for any new file.
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            error = errno;
            if (error != EEXIST)
                break;
        }
    }
    if (fd < 0)
        return {false, "Cannot create " + path + ": " + systemMessage(error) + "."};

    std::string failure;
    if (!writeAll(fd, bytes.data(), bytes.size(), error))
        failure = systemMessage(error);
    else if (::fsync(fd) != 0)
        failure = systemMessage(errno);
    if (::close(fd) != 0 && failure.empty())
        failure = systemMessage(errno);
    if (!failure.empty()) {
        ::unlink(temp.c_str());
        return {false, "Cannot write " + path + ": " + failure + "."};
    }
    if (::rename(temp.c_str(), path.c_str()) != 0) {
        const int renameError = errno;
        ::unlink(temp.c_str());
        return {false, "Cannot save " + path + ": " + systemMessage(renameError) + "."};
    }
    return {true, {}};
}

} // namespace

std::string HtmlWriter::page(const ReportSheet& sheet)
{
    std::string out;
    out.reserve(std::size_t(sheet.rowCount()) * 400 + 1024);
    out += "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n</head>\n<body>\n";
    out += "<table cellspacing=\"0\" cellpadding=\"2\" style=\"border-collapse:collapse;"
           "table-layout:fixed;width:" +
           std::to_string(sheet.totalWidth() / kTwipsPerPixel) +
           "px;font-family:" + fontFamily(kDefaultFont) +
           ";font-size:" + number(kDefaultFontSize) + "pt\">\n";
    for (int c = 1; c <= kColumnCount; ++c) {
        const int twips = sheet.columnWidth(c);
        out += "<col width=\"" + std::to_string(int(std::lround(double(twips) / kTwipsPerPixel))) +
               "\" style=\"width:" + number(twips / 20.0) + "pt\">\n";
    }
    for (int r = 1; r <= sheet.rowCount(); ++r) {
        out += "<tr>";
        for (int c = 1; c <= kColumnCount;) {
            const Span* span = sheet.spanAt(c, r);
            // A span's anchor cell stands for all its columns.
            const int columns = span && span->column == c ? span->columns : 1;
            appendCell(out, sheet.cell(c, r), columns);
            c += columns;
        }
        out += "</tr>\n";
    }
    out += "</table>\n</body>\n</html>\n";
    return out;
}

WriteResult HtmlWriter::write(const ReportSheet& sheet, const std::string& path)
{
    return replaceFile(path, page(sheet));
}

} // namespace corvane::report
