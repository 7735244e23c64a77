#include "Qorva/Global.h"

namespace Qorva {

std::string MainWindowTitle() { return std::string(ApplicationName) + " (v" + DisplayVersion + ")"; }

} // namespace Qorva
