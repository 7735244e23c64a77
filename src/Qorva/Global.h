#pragma once
// The program-wide identity and environment.
#include <string>

namespace Qorva {

inline constexpr const char* ApplicationName = "Quillane2";
// Compared by the update check and sent in the user agent.
inline constexpr const char* ProgramVersion = QUILLANE_PROGRAM_VERSION;
// Shown to the user.
inline constexpr const char* DisplayVersion = QUILLANE_DISPLAY_VERSION;

// "Quillane2 (v2.9.0)", the main window's title.
std::string MainWindowTitle();

} // namespace Qorva
