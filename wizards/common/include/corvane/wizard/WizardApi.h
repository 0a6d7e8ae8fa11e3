// The contract between the program's wizard host and a setup-wizard plug-in.
//
// A plug-in is a loadable module "Wizard_<model>.so" in the program folder
// whose one export is ShowWizardEx. The host hands it the drive model's
// parameter and option-text records (read only), a value table of
// group count x 100 entries indexed group x 100 + code, preset with the
// parameters' defaults, and its current language name (UTF-8, copied by the
// plug-in at entry). The plug-in runs its step-by-step dialog modally on the
// calling thread, writes every value the user accepts into the value fields
// of the table at once (never the address fields) and returns:
//   0  the user finished with the Install step;
//   1  any other end: Cancel, the close box, a null parameter spec or value
//      table, no QApplication or a call off its thread.
// A null message spec gives empty option lists. The host keeps the tables
// valid and unchanged for the whole call; the plug-in frees nothing of them.
#pragma once

#include "hxdatafile/records.h"

#ifdef __cplusplus
extern "C" {
#endif

// The value table is group count x 100 entries, addressed group x 100 + code.
#define CORVANE_WIZARD_CODES_PER_GROUP 100

__attribute__((visibility("default"))) int ShowWizardEx(const S_PARA_SPEC* paraSpec, const S_MSG_SPEC* msgSpec, S_PARM_VALUE* values,
                 const char* language);

typedef int (*ShowWizardExFn)(const S_PARA_SPEC*, const S_MSG_SPEC*, S_PARM_VALUE*, const char*);

#ifdef __cplusplus
}

namespace corvane::wizard {
// The name the host looks the entry point up by.
inline constexpr const char* kShowWizardExName = "ShowWizardEx";
inline constexpr int kResultInstalled = 0;
inline constexpr int kResultNotInstalled = 1;
} // namespace corvane::wizard
#endif
