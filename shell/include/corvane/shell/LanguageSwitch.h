// Loading a language file into the program's texts, and switching the
// language at run time.
#pragma once

#include <functional>
#include <string>

class QWidget;

namespace corvane::lang {
class CLangIni;
}
namespace corvane::connections {
class CCommConfig;
}

namespace corvane::shell {

// programFolder()/Lang/<name>.ini
std::string languageFilePath(const std::string &name);

// Loads the file into `texts` (over what they hold). When it cannot be
// loaded, shows "Unable to locate ini file: <path>" and returns false; the
// texts held stay as they were.
bool loadLanguageFile(lang::CLangIni &texts, const std::string &path, QWidget *parent = nullptr);

// The language command after the dialog ended with OK. Nothing happens when
// `chosen` equals `current` without regard to case. Otherwise `current`
// becomes `chosen` as it is (no case change), the configuration's LANGUAGE
// takes it and its common section is marked changed, the language's file is
// loaded into `texts`, and `applyTexts` is called when it loaded. Returns
// whether new texts were loaded.
bool switchLanguage(const std::string &chosen, std::string &current,
                    connections::CCommConfig &config, lang::CLangIni &texts,
                    const std::function<void()> &applyTexts, QWidget *parent = nullptr);

} // namespace corvane::shell
