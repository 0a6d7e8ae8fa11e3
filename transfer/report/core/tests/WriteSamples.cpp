// Writes every sample report as <kind>.xls, <kind>.htm and <kind>.json (the
// sheet the files were made from) into the folder given, for the outside
// checkers in tools/reportcheck.
#include "SampleReports.h"

#include "corvane/report/HtmlWriter.h"
#include "corvane/report/XlsWriter.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

using namespace corvane::report;

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const std::filesystem::path dir(argv[1]);
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    for (const std::string& kind : samples::sampleKinds()) {
        const ReportSheet sheet = samples::sampleReport(kind);
        for (const WriteResult& w : {XlsWriter::write(sheet, (dir / (kind + ".xls")).string()),
                                     HtmlWriter::write(sheet, (dir / (kind + ".htm")).string())}) {
            if (!w.ok) {
                std::fprintf(stderr, "%s\n", w.error.c_str());
                return 1;
            }
        }
        std::ofstream json(dir / (kind + ".json"), std::ios::binary);
        json << samples::sheetJson(sheet) << '\n';
        if (!json.flush()) {
            std::fprintf(stderr, "Cannot write %s\n", (dir / (kind + ".json")).c_str());
            return 1;
        }
    }
    return 0;
}
