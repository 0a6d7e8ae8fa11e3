// A stand-in plug-in for the wizard host's tests.
//
// With CORVANE_WIZARD_TEST_AUTO=N it shows no dialog: it changes the values
// of the first N parameters (in spec order) that are not read-only and
// whose range leaves room, to their value in the table plus one (or minus
// one), and
// returns 0 (1 with CORVANE_WIZARD_TEST_CANCEL=1). Without it, it runs a
// small modal dialog through the shared shell: "id2017" (Install) ends with
// 0, "id2016" (Cancel) and the close box with 1, and "id1001" changes the
// first such parameter by one.
#include "corvane/wizard/WizardShell.h"

#include <QDialog>
#include <QHBoxLayout>
#include <QPushButton>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

using corvane::wizard::WizardCall;

// Changes up to `count` entries; the number changed.
int changeEntries(const WizardCall& call, int count)
{
    const long long tableSize =
        static_cast<long long>(call.paraSpec->nGroup) * CORVANE_WIZARD_CODES_PER_GROUP;
    int changed = 0;
    for (int g = 0; g < call.paraSpec->nGroup && changed < count; ++g) {
        const S_GROUP_INFO& group = call.paraSpec->pGroup[g];
        for (int i = 0; i < group.nParam && changed < count; ++i) {
            const S_PARA_INFO& p = group.pParam[i];
            if ((p.nAttr & 1) != 0 || p.nCode < 0 || p.nCode >= CORVANE_WIZARD_CODES_PER_GROUP)
                continue;
            const long long index = static_cast<long long>(g) * CORVANE_WIZARD_CODES_PER_GROUP + p.nCode;
            if (index >= tableSize)
                continue;
            int value = call.values[index].nValue;
            if (value < p.nMax)
                ++value;
            else if (value > p.nMin)
                --value;
            else
                continue;
            call.values[index].nValue = value;
            ++changed;
        }
    }
    return changed;
}

std::unique_ptr<QDialog> makeDialog(const WizardCall& call)
{
    auto dialog = std::make_unique<QDialog>();
    dialog->setObjectName(QStringLiteral("id2003"));
    dialog->setWindowTitle(corvane::wizard::WizardText("Wizard_TEST", "Title", QStringLiteral("Test Wizard")));
    auto* layout = new QHBoxLayout(dialog.get());
    auto* change = new QPushButton(QStringLiteral("Change"), dialog.get());
    change->setObjectName(QStringLiteral("id1001"));
    auto* install = new QPushButton(QStringLiteral("Install"), dialog.get());
    install->setObjectName(QStringLiteral("id2017"));
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), dialog.get());
    cancel->setObjectName(QStringLiteral("id2016"));
    for (QPushButton* b : {change, install, cancel}) {
        b->setAutoDefault(false);
        layout->addWidget(b);
    }
    QDialog* d = dialog.get();
    QObject::connect(change, &QPushButton::clicked, d, [call] { changeEntries(call, 1); });
    QObject::connect(install, &QPushButton::clicked, d, &QDialog::accept);
    QObject::connect(cancel, &QPushButton::clicked, d, &QDialog::reject);
    return dialog;
}

} // namespace

extern "C" __attribute__((visibility("default"))) int
ShowWizardEx(const S_PARA_SPEC* paraSpec, const S_MSG_SPEC* msgSpec, S_PARM_VALUE* values,
             const char* language)
{
    if (!paraSpec || !values)
        return corvane::wizard::kResultNotInstalled;
    if (const char* automatic = std::getenv("CORVANE_WIZARD_TEST_AUTO"); automatic && *automatic) {
        WizardCall call{paraSpec, msgSpec, values, language ? language : ""};
        changeEntries(call, std::atoi(automatic));
        const char* cancel = std::getenv("CORVANE_WIZARD_TEST_CANCEL");
        return cancel && std::string(cancel) == "1" ? corvane::wizard::kResultNotInstalled
                                                     : corvane::wizard::kResultInstalled;
    }
    return corvane::wizard::RunWizard(paraSpec, msgSpec, values, language, makeDialog);
}
