// The part every setup-wizard plug-in shares around its dialog: the
// plug-in's own language table and host folder, its message boxes, and the
// run of one ShowWizardEx call.
//
// Each plug-in links its own copy of this library, so the language table
// below is private to the plug-in: the host's texts never reach it, and it
// lives (and grows with each call's load) for as long as the plug-in stays
// loaded. GUI thread only.
#pragma once

#include "corvane/lang/LangIni.h"
#include "corvane/wizard/WizardApi.h"

#include <QString>

#include <functional>
#include <memory>
#include <string>

class QDialog;
class QWidget;

namespace corvane::wizard {

// What one ShowWizardEx call hands the dialog.
struct WizardCall {
    const S_PARA_SPEC* paraSpec = nullptr; // never null in a dialog
    const S_MSG_SPEC* msgSpec = nullptr;   // may be null: empty option lists
    S_PARM_VALUE* values = nullptr;        // paraSpec->nGroup x 100 entries
    std::string language;                  // a copy of the host's text
};

// The plug-in's language table, and the host folder it reads from: the
// program folder (CORVANE_HOME first), with its case kept, worked out once.
lang::CLangIni& WizardTexts();
const std::string& GetHostFolder();

// A text of the plug-in's table, or `fallback` when it is empty.
QString WizardText(const char* section, const char* key, const QString& fallback);

// Loads `path` into the plug-in's table; on failure shows "Unable to locate
// ini file: <path>" and returns false (the dialog then runs with its
// built-in English texts).
bool LoadWizardLangIni(const std::string& path);

// The plug-in's message boxes: an OK box of the text over `parent`. Tests
// replace the sink (an empty one restores the QMessageBox).
using BoxSink = std::function<void(QWidget* parent, const QString& text)>;
void SetBoxSink(BoxSink sink);
void ShowBox(QWidget* parent, const QString& text);

// Makes the wizard's dialog for one call (parentless, not shown).
using DialogFactory = std::function<std::unique_ptr<QDialog>(const WizardCall& call)>;

// The body of ShowWizardEx: 1 at once for a null parameter spec or value
// table, without a QApplication or off its thread; otherwise loads
// <host folder>/Lang/<language>.ini, runs the dialog modally and deletes
// it before returning 0 (accepted, the Install step) or 1.
int RunWizard(const S_PARA_SPEC* paraSpec, const S_MSG_SPEC* msgSpec, S_PARM_VALUE* values,
              const char* language, const DialogFactory& makeDialog);

} // namespace corvane::wizard
