#pragma once
// Names of keys for showing hotkeys. Hotkeys are stored as Windows virtual-key codes on every
// platform (the settings stay portable); each platform names them its own way.
#include <cstdint>
#include <string>

namespace Halix {

// The platform's name of a Windows virtual-key code, empty for a code without a key name
// (mouse buttons, unassigned codes). Linux: the X11 keysym name of the key on a US/ISO layout
// ("Prior", "minus", "less", "F5"), from a fixed table, so no display connection is needed.
std::string VirtualKeyName(int32_t VirtualKey);

} // namespace Halix
