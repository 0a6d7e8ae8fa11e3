#include "corvane/shell/LanguageSwitch.h"

#include "corvane/lang/LangIni.h"

#include <corvane/connections/CommConfig.h>
#include <corvane/prompt.h>
#include <corvane/text.h>

namespace corvane::shell {

std::string languageFilePath(const std::string &name)
{
    return lang::GetModuleDirectory(1) + "/Lang/" + name + ".ini";
}

bool loadLanguageFile(lang::CLangIni &texts, const std::string &path, QWidget *parent)
{
    texts.SetFileName(path);
    if (texts.Load())
        return true;
    prompt().message(parent, "", "Unable to locate ini file: " + path, PromptButtons::Ok,
                     PromptIcon::Warning);
    return false;
}

bool switchLanguage(const std::string &chosen, std::string &current,
                    connections::CCommConfig &config, lang::CLangIni &texts,
                    const std::function<void()> &applyTexts, QWidget *parent)
{
    if (text::equalsNoCase(chosen, current))
        return false;
    current = chosen;
    // The next start is in English all the same; the setting only records
    // the choice.
    config.SetLanguage(chosen);
    if (!loadLanguageFile(texts, languageFilePath(chosen), parent))
        return false;
    if (applyTexts)
        applyTexts();
    return true;
}

} // namespace corvane::shell
