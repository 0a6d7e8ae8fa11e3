// The export of the TM6 wizard plug-in.
#include "corvane/wizard/DlgWizardTm6.h"

// C linkage keeps the exported name unmangled. The lambda is a factory: it turns the WizardCall
// handed to it into a newly made TM6 dialog.
extern "C" int ShowWizardEx(const S_PARA_SPEC* paraSpec, const S_MSG_SPEC* msgSpec, S_PARM_VALUE* values,
                            const char* language)
{
    return corvane::wizard::RunWizard(paraSpec, msgSpec, values, language,
                                      [](const corvane::wizard::WizardCall& call) -> std::unique_ptr<QDialog> {
                                          return std::make_unique<corvane::wizard::CDlgWizard_tm6>(call);
                                      });
}
