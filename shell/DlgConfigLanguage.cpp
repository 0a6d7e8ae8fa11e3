/*
 * Offers the language files found in the program's Lang folder and keeps the chosen name in
 * m_language. The list and captions are rebuilt by prepare each time the dialog is shown, so one
 * dialog object can be used again after the language or the files have changed. The preselected
 * entry is the current language, else one that fits the system language, which a hook can replace.
 * Loading the chosen language is not done here; OK only records the name.
 */
#include "corvane/shell/DlgConfigLanguage.h"

#include "corvane/lang/LangIni.h"

#include <corvane/appdir.h>
#include <corvane/text.h>

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLocale>
#include <QMainWindow>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <vector>

namespace corvane::shell {

namespace {

constexpr int kLanguageIdEnglish = 1033;

// Guards systemLanguageHook, which is both set and called under it.
std::mutex hookLock;
std::function<int()> systemLanguageHook;

QWidget *mainWindow()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<QMainWindow *>(widget))
            return widget;
    }
    return nullptr;
}

QString toQString(const std::string &text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

// Folds only A to Z, without any locale, so the bytes of UTF-8 letters beyond ASCII pass through
// unchanged.
std::string lower(std::string_view text)
{
    std::string out(text);
    for (char &c : out) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return out;
}

// The names, without ".ini", of the files in `folder` whose names end in
// exactly ".ini". Sorted without regard to case, as the list shows them.
std::vector<std::string> languageNames(const std::string &folder)
{
    namespace fs = std::filesystem;
    std::vector<std::string> names;
    std::error_code ec;
    // The error_code forms keep a missing or unreadable folder from throwing: the loop ends and
    // the names found so far, perhaps none, are returned.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        if (it->is_directory(typeError))
            continue;
        const std::string name = it->path().filename().string();
        if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".ini") == 0)
            names.push_back(name.substr(0, name.size() - 4));
    }
    // Comparing folded names puts "german" before "Korean", where plain byte order would do the
    // reverse. Names that differ only in case fall back to byte order, so the result does not
    // depend on the folder's own order.
    std::sort(names.begin(), names.end(), [](const std::string &a, const std::string &b) {
        const std::string la = lower(a), lb = lower(b);
        return la != lb ? la < lb : a < b;
    });
    return names;
}

} // namespace

void setSystemLanguageHook(std::function<int()> hook)
{
    std::lock_guard lock(hookLock);
    systemLanguageHook = std::move(hook);
}

int systemLanguageId()
{
    {
        // The hook runs with the lock held, so it must not call systemLanguageId or
        // setSystemLanguageHook itself.
        std::lock_guard lock(hookLock);
        if (systemLanguageHook)
            return systemLanguageHook();
    }
    return QLocale::system().language() == QLocale::Korean ? kLanguageIdKorean
                                                           : kLanguageIdEnglish;
}

CDlgConfigLanguage::CDlgConfigLanguage(const lang::CLangIni &texts,
                                       std::function<std::string()> currentLanguage,
                                       QWidget *parent)
    : QDialog(parent ? parent : mainWindow()),
      m_texts(texts),
      m_currentLanguage(std::move(currentLanguage))
{
    if (m_currentLanguage)
        m_language = m_currentLanguage();

    m_group = new QGroupBox(this);
    m_list = new QComboBox(m_group);
    m_list->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    auto *groupLayout = new QVBoxLayout(m_group);
    groupLayout->addWidget(m_list);

    m_ok = new QPushButton(this);
    m_ok->setDefault(true);
    m_close = new QPushButton(this);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_ok);
    buttons->addWidget(m_close);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_group);
    layout->addLayout(buttons);

    connect(m_ok, &QPushButton::clicked, this, &CDlgConfigLanguage::onOk);
    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);
}

CDlgConfigLanguage::~CDlgConfigLanguage() = default;

void CDlgConfigLanguage::showEvent(QShowEvent *event)
{
    // A spontaneous show comes from the window system, such as when the window is restored.
    // Preparing again then would throw away a selection the user has made but not confirmed.
    if (!event->spontaneous())
        prepare();
    QDialog::showEvent(event);
}

void CDlgConfigLanguage::prepare()
{
    if (m_currentLanguage)
        m_language = m_currentLanguage();

    // A missing text falls back to the built-in English word; the group title has none and stays
    // empty.
    const auto caption = [this](const char *key, const char *builtIn) {
        const std::string text = m_texts.GetString("Dialog Language", key);
        return toQString(text.empty() && builtIn ? std::string(builtIn) : text);
    };
    setWindowTitle(caption("Title", "Language"));
    m_group->setTitle(caption("Group01", nullptr));
    m_ok->setText(caption("OK", "OK"));
    m_close->setText(caption("Close", "Close"));

    m_list->clear();
    const std::vector<std::string> names = languageNames(lang::GetModuleDirectory(1) + "/Lang");
    // The item data keeps the exact bytes of the file name, since the shown text has been through
    // a UTF-8 conversion that need not be reversible.
    for (const std::string &name : names)
        m_list->addItem(toQString(name), QByteArray(name.data(), qsizetype(name.size())));

    // Items were added in the order of names, so a position in names is also the list index; -1
    // means not found.
    const auto find = [&names](std::string_view wanted) {
        const auto it = std::find_if(names.begin(), names.end(), [wanted](const std::string &n) {
            return text::equalsNoCase(n, wanted);
        });
        return it == names.end() ? -1 : int(it - names.begin());
    };
    int selected = find(m_language);
    if (selected < 0)
        selected = find(systemLanguageId() == kLanguageIdKorean ? "korean" : "english");
    // An index of -1 leaves nothing selected, which onOk takes as no choice.
    m_list->setCurrentIndex(selected);
    m_list->setEnabled(!names.empty());
}

void CDlgConfigLanguage::onOk()
{
    if (m_list->currentIndex() >= 0) {
        const QByteArray chosen = m_list->currentData().toByteArray();
        const std::string name(chosen.constData(), std::size_t(chosen.size()));
        // A name that differs only in case counts as the same language, so m_language keeps its
        // present spelling. With nothing selected it also stays as it was, and the dialog is still
        // accepted.
        if (!text::equalsNoCase(name, m_language))
            m_language = name;
    }
    accept();
}

} // namespace corvane::shell
