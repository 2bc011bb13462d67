// Stands in for the Options dialog until it joins this library: the General command
// links against it and opens nothing.
#include "desktop/form_settings.h"

namespace tallyvane::desktop {

TFormSettings* ShowOptionsDialog(TFormMenu& /*menu*/) { return nullptr; }

}  // namespace tallyvane::desktop
