/*
 * Runs one modal wizard call and keeps the language table, host folder and box sink it relies on
 * in function-local statics, each built on first use. RunWizard loads the language file before it
 * calls the dialog factory, so WizardText already finds the loaded texts while the dialog is being
 * built. A failed load shows a box through ShowBox but does not stop the run.
 */
#include "corvane/wizard/WizardShell.h"

#include "corvane/appdir.h"
#include "corvane/text_qt.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QThread>

namespace corvane::wizard {

namespace {

BoxSink& boxSink()
{
    static BoxSink sink;
    return sink;
}

} // namespace

lang::CLangIni& WizardTexts()
{
    static lang::CLangIni texts;
    return texts;
}

const std::string& GetHostFolder()
{
    static const std::string folder = lang::GetModuleDirectory(1);
    return folder;
}

QString WizardText(const char* section, const char* key, const QString& fallback)
{
    // A key that is present but has an empty value also gives the fallback.
    const std::string text = WizardTexts().GetString(section, key);
    return text.empty() ? fallback : text::fromRecord(text);
}

bool LoadWizardLangIni(const std::string& path)
{
    lang::CLangIni& texts = WizardTexts();
    texts.SetFileName(path);
    if (texts.Load())
        return true;
    ShowBox(nullptr, QStringLiteral("Unable to locate ini file: %1").arg(text::fromRecord(path)));
    return false;
}

void SetBoxSink(BoxSink sink)
{
    boxSink() = std::move(sink);
}

void ShowBox(QWidget* parent, const QString& text)
{
    // An empty std::function tests false, so SetBoxSink({}) brings back the real message box.
    if (boxSink()) {
        boxSink()(parent, text);
        return;
    }
    QMessageBox box(QMessageBox::NoIcon, QString(), text, QMessageBox::Ok, parent);
    box.exec();
}

int RunWizard(const S_PARA_SPEC* paraSpec, const S_MSG_SPEC* msgSpec, S_PARM_VALUE* values,
              const char* language, const DialogFactory& makeDialog)
{
    if (!paraSpec || !values)
        return kResultNotInstalled;
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    // The null test comes first because app->thread() needs a live application object.
    if (!app || QThread::currentThread() != app->thread())
        return kResultNotInstalled;

    WizardCall call;
    call.paraSpec = paraSpec;
    call.msgSpec = msgSpec;
    call.values = values;
    // Building a std::string from a null pointer is undefined, so null becomes "" and the path
    // ends in "/Lang/.ini".
    call.language = language ? language : "";

    // "<host folder>/Lang/<language>.ini"; an empty host folder leaves the
    // path at the root.
    LoadWizardLangIni(GetHostFolder() + "/Lang/" + call.language + ".ini");

    // Calling an empty std::function would throw, so a missing factory counts as no dialog.
    std::unique_ptr<QDialog> dialog = makeDialog ? makeDialog(call) : nullptr;
    if (!dialog)
        return kResultNotInstalled;
    const int result = dialog->exec();
    dialog.reset();
    return result == QDialog::Accepted ? kResultInstalled : kResultNotInstalled;
}

} // namespace corvane::wizard
