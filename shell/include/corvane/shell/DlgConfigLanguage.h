// The language-choice dialog: lists the language files of the program
// folder's "Lang" folder and returns the one the user picks.
#pragma once

#include <QDialog>

#include <functional>
#include <string>

class QComboBox;
class QGroupBox;
class QPushButton;

namespace corvane::lang {
class CLangIni;
}

namespace corvane::shell {

// Windows language id of Korean, the one system language with its own
// preselection.
constexpr int kLanguageIdKorean = 1042;

// The system's default language id. By default 1042 when
// QLocale::system().language() is Korean, otherwise 1033 (English); tests
// install their own. An empty function restores the default.
void setSystemLanguageHook(std::function<int()> hook);
int systemLanguageId();

class CDlgConfigLanguage : public QDialog
{
    Q_OBJECT

public:
    // `texts` gives the captions, `currentLanguage` the main frame's current
    // language name; both are read again each time the dialog opens. Without
    // a parent the dialog belongs to the application's main window.
    CDlgConfigLanguage(const lang::CLangIni &texts, std::function<std::string()> currentLanguage,
                       QWidget *parent = nullptr);
    ~CDlgConfigLanguage() override;

    // The language name: the current one while the dialog is open, the chosen
    // one, with its letter case as listed, after it ended with OK.
    std::string language() const { return m_language; }

    QComboBox *languageList() const { return m_list; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void prepare();
    void onOk();

    const lang::CLangIni &m_texts;
    std::function<std::string()> m_currentLanguage;
    std::string m_language;
    QGroupBox *m_group = nullptr;
    QComboBox *m_list = nullptr;
    QPushButton *m_ok = nullptr;
    QPushButton *m_close = nullptr;
};

} // namespace corvane::shell
