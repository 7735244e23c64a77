/*
 * Maps each TSettingKey type onto the matching typed TIniFile call, passing the key's section and
 * name. The compiler picks the overload from the key's type, so the caller never chooses how a
 * value is stored. Reads fall back to Key.Default unless a default is passed in.
 */
#include "Halix/Classes/SettingValue.h"

#include "Halix/Classes/IniFile.h"

namespace Halix {

std::string ReadSetting(const TIniFile& Settings, const TSettingKey<std::string>& Key)
{
    return Settings.ReadString(Key.Section, Key.Key, Key.Default);
}

// The run-time Default replaces Key.Default here; the key's own default is not used.
std::string ReadSetting(const TIniFile& Settings, const TSettingKey<std::string>& Key,
                        std::string_view Default)
{
    return Settings.ReadString(Key.Section, Key.Key, Default);
}

bool ReadSetting(const TIniFile& Settings, const TSettingKey<bool>& Key)
{
    return Settings.ReadBool(Key.Section, Key.Key, Key.Default);
}

int32_t ReadSetting(const TIniFile& Settings, const TSettingKey<int32_t>& Key)
{
    return Settings.ReadInteger(Key.Section, Key.Key, Key.Default);
}

int64_t ReadSetting(const TIniFile& Settings, const TSettingKey<int64_t>& Key)
{
    return Settings.ReadInt64(Key.Section, Key.Key, Key.Default);
}

// Date-time keys take their default only from the caller; Key.Default is not read.
TDateTime ReadSetting(const TIniFile& Settings, const TSettingKey<TDateTime>& Key, TDateTime Default)
{
    return Settings.ReadDateTime(Key.Section, Key.Key, Default);
}

bool WriteSetting(TIniFile& Settings, const TSettingKey<std::string>& Key, std::string_view Value)
{
    return Settings.WriteString(Key.Section, Key.Key, Value);
}

bool WriteSetting(TIniFile& Settings, const TSettingKey<bool>& Key, bool Value)
{
    return Settings.WriteBool(Key.Section, Key.Key, Value);
}

bool WriteSetting(TIniFile& Settings, const TSettingKey<int32_t>& Key, int32_t Value)
{
    return Settings.WriteInteger(Key.Section, Key.Key, Value);
}

bool WriteSetting(TIniFile& Settings, const TSettingKey<int64_t>& Key, int64_t Value)
{
    return Settings.WriteInt64(Key.Section, Key.Key, Value);
}

bool WriteSetting(TIniFile& Settings, const TSettingKey<TDateTime>& Key, TDateTime Value)
{
    return Settings.WriteDateTime(Key.Section, Key.Key, Value);
}

// Only asks whether the key is stored, whatever its value.
bool SettingExists(const TIniFile& Settings, const char* Section, const char* Key)
{
    return Settings.ValueExists(Section, Key);
}

} // namespace Halix
