// Reports as the report builder writes them, from the test models made into
// data files at run time (model A, model B, the generated 1,000-parameter
// model), with a few values away from their defaults. Needs the test
// environment (CORVANE_BUILD_DIR for mkinv, CORVANE_SOURCE_DIR, TMPDIR).
#pragma once

#include "corvane/report/ReportSheet.h"

#include <memory>
#include <string>
#include <vector>

namespace corvane::report::samples {

class BuiltReports {
public:
    // Makes a program folder with the models' data files and loads them.
    BuiltReports();
    ~BuiltReports();

    // drive: model A, all groups, from the drive, two values changed, one
    //   signed value at 65535 against -1, one never read; the company
    //   <script>alert(1)</script> and a Korean department;
    // diff: the same under Show Diff;
    // usergroup: a user group of the drive with entries of several groups,
    //   a maker-only one and one beyond the model's groups;
    // header: the keypad report with the keypad view closed (header only);
    // modelb: model B's one group, from a parameter file;
    // large: the 1,000-parameter model from a parameter file, one value in
    //   seven changed.
    static std::vector<std::string> kinds();
    ReportSheet report(const std::string& kind);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace corvane::report::samples
