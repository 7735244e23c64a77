#pragma once
// Where the operating system keeps the user's things. Each folder ends with a path separator;
// empty when it cannot be determined.
#include <string>

namespace Halix {

// The running executable's full path.
std::string ExecutablePath();
// The folder of the running executable.
std::string ExecutableFolder();
// The user's Documents folder (on Linux the XDG documents folder, else ~/Documents).
std::string DocumentsFolder();
// The user's configuration folder (on Linux $XDG_CONFIG_HOME, else ~/.config).
std::string ConfigFolder();
// A folder only this user can use, for locks and sockets that die with the session (on Linux
// $XDG_RUNTIME_DIR, else a private folder "quillane2-<uid>" below $TMPDIR or /tmp, created on
// demand). Empty when neither is usable.
std::string RuntimeFolder();
// The user's home folder.
std::string HomeFolder();

} // namespace Halix
