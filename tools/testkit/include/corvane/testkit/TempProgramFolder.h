// A throw-away program folder: a fresh folder under $TMPDIR (or /tmp) that
// the program takes for its home, with chosen parts of the staged program
// folder ($CORVANE_BUILD_DIR/app) linked or copied in.
//
//     testkit::TempProgramFolder home;      // CORVANE_HOME=<the folder>
//     home.link("Lang");                    // read-only parts: a symlink
//     home.copy("hxConfig.ini");            // parts the test changes: a copy
//     home.write("Drives/test.hxp", bytes);
//     ... code under test finds its files through CORVANE_HOME ...
//
// Entry names are relative to app/ and to the folder (subfolders allowed;
// absolute names throw std::invalid_argument). link() and copy() throw
// std::runtime_error when the staged entry does not exist, naming it. The
// destructor removes the folder and restores CORVANE_HOME to what it was
// (or removes it). setenv() is not thread-safe: construct and destroy the
// folder while no other thread runs.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::testkit {

class TempProgramFolder {
public:
    TempProgramFolder();
    ~TempProgramFolder();
    TempProgramFolder(const TempProgramFolder&) = delete;
    TempProgramFolder& operator=(const TempProgramFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // $CORVANE_BUILD_DIR/app; std::runtime_error when CORVANE_BUILD_DIR is unset.
    static std::filesystem::path stagedApp();

    // Each returns the path of the entry inside the folder.
    std::filesystem::path link(const std::filesystem::path& entry);
    std::filesystem::path copy(const std::filesystem::path& entry);
    std::filesystem::path write(const std::filesystem::path& entry, std::string_view content);

private:
    std::filesystem::path target(const std::filesystem::path& entry) const;
    std::filesystem::path staged(const std::filesystem::path& entry) const;

    std::filesystem::path path_;
    std::optional<std::string> oldHome_;
};

} // namespace corvane::testkit
