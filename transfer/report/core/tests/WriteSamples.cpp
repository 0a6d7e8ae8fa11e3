// Writes sample reports as <name>.xls, <name>.htm and <name>.json (the sheet
// the files were made from) into the folder given, for the outside checkers
// in tools/reportcheck: the reports the report builder makes from the test
// models, and "mixed", a 1,000-row sheet whose texts alternate between
// one-byte and two-byte characters.
#include "BuiltReports.h"
#include "SampleReports.h"

#include "corvane/report/HtmlWriter.h"
#include "corvane/report/XlsWriter.h"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>

using namespace corvane::report;

namespace {

bool writeAll(const std::filesystem::path& dir, const std::string& name, const ReportSheet& sheet)
{
    for (const WriteResult& w : {XlsWriter::write(sheet, (dir / (name + ".xls")).string()),
                                 HtmlWriter::write(sheet, (dir / (name + ".htm")).string())}) {
        if (!w.ok) {
            std::fprintf(stderr, "%s\n", w.error.c_str());
            return false;
        }
    }
    const auto json = dir / (name + ".json");
    std::ofstream out(json, std::ios::binary);
    out << samples::sheetJson(sheet) << '\n';
    if (!out.flush()) {
        std::fprintf(stderr, "Cannot write %s\n", json.c_str());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const std::filesystem::path dir(argv[1]);
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    try {
        samples::BuiltReports built;
        for (const std::string& kind : samples::BuiltReports::kinds())
            if (!writeAll(dir, kind, built.report(kind)))
                return 1;
        if (!writeAll(dir, "mixed", samples::sampleReport("large")))
            return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
