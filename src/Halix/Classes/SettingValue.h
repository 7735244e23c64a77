#pragma once
// A setting's place and default, declared once beside the code that owns it, so that every
// read gets the same default and the type of the value cannot differ between a read and a write:
//   namespace SettingKey { inline const Halix::TSettingKey<bool> Shown{"General", "Shown", false}; }
//   if (!Halix::ReadSetting(Settings(), SettingKey::Shown)) ...
// A default known only at run time (a folder below the data folder) is given where it is read.
#include "Halix/Utils/DateTime.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace Halix {

class TIniFile;

template <typename T> struct TSettingKey {
    const char* Section;
    const char* Key;
    T Default;
};

std::string ReadSetting(const TIniFile& Settings, const TSettingKey<std::string>& Key);
std::string ReadSetting(const TIniFile& Settings, const TSettingKey<std::string>& Key,
                        std::string_view Default);
bool ReadSetting(const TIniFile& Settings, const TSettingKey<bool>& Key);
int32_t ReadSetting(const TIniFile& Settings, const TSettingKey<int32_t>& Key);
int64_t ReadSetting(const TIniFile& Settings, const TSettingKey<int64_t>& Key);
TDateTime ReadSetting(const TIniFile& Settings, const TSettingKey<TDateTime>& Key, TDateTime Default);

// False when the file could not be written (see TIniFile::WriteString).
bool WriteSetting(TIniFile& Settings, const TSettingKey<std::string>& Key, std::string_view Value);
bool WriteSetting(TIniFile& Settings, const TSettingKey<bool>& Key, bool Value);
bool WriteSetting(TIniFile& Settings, const TSettingKey<int32_t>& Key, int32_t Value);
bool WriteSetting(TIniFile& Settings, const TSettingKey<int64_t>& Key, int64_t Value);
bool WriteSetting(TIniFile& Settings, const TSettingKey<TDateTime>& Key, TDateTime Value);

// Whether the file holds a value for the key (its default then does not apply).
bool SettingExists(const TIniFile& Settings, const char* Section, const char* Key);
template <typename T> bool SettingExists(const TIniFile& Settings, const TSettingKey<T>& Key)
{
    return SettingExists(Settings, Key.Section, Key.Key);
}

} // namespace Halix
