#pragma once
// The per-user key-value store that stands for a registry key under HKEY_CURRENT_USER
// ("Software\Brindlecote\Quillane2"). On Linux it is one small JSON file below the user's
// configuration folder: "<ConfigFolder><key path without Software\>.json". Values are text or
// bytes; every write replaces the file atomically. Any thread.
#include <optional>
#include <string>
#include <string_view>

namespace Halix {

class TUserStore {
  public:
    // Key: the registry key's path, e.g. "Software\Brindlecote\Quillane2". Folder: where the
    // store lives; empty for the platform's place (ConfigFolder()). Removes the temporary files
    // that interrupted writes of the store left behind.
    explicit TUserStore(std::string_view Key, std::string Folder = {});

    const std::string& FileName() const { return FFileName; }

    std::string ReadString(std::string_view Name, std::string_view Default) const;
    bool WriteString(std::string_view Name, std::string_view Value);
    std::optional<std::string> ReadBinary(std::string_view Name) const;
    bool WriteBinary(std::string_view Name, std::string_view Bytes);
    bool ValueExists(std::string_view Name) const;
    bool DeleteValue(std::string_view Name);

  private:
    std::string FFileName;
};

} // namespace Halix
