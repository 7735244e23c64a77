#pragma once
// Translations: one JSON table per language, texts addressed by dotted paths
// ("Bugreports.CrashOccured"). The table is replaced on the main thread (start-up and language
// change); Translate may be called from any thread: the table is immutable and replaced whole.
#include "Halix/Utils/Json.h"
#include "Halix/Utils/Signal.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace Halix {

// The text at Key in the current table, or Default when the path is missing.
std::string Translate(std::string_view Key, std::string_view Default = "localization error");
// Count in decimal, a space, then Translate(Key + ".one"/".multiple", Default).
std::string TranslateCount(std::string_view Key, int64_t Count,
                           std::string_view Default = "localization error");

// Loads a built-in language (0 lang_eng, 1 lang_ger, ... 23 lang_jap); any other index, or a
// table missing from the build, loads "lang_eng". Stores Index as the current index.
void LoadLanguage(int32_t Index);
// Loads a table from a file (encoding from its byte-order mark); the current index becomes 0.
// A file that is not JSON gives an empty table (every text then shows its default); a file
// that cannot be read loads the built-in English table. Both write a log line.
void LoadLanguageFile(const std::string& FileName);
// Replaces the current table with already parsed text (trailing commas accepted).
void SetLanguageText(std::string_view Text);
int32_t CurrentLanguageIndex();
// The resource name of a built-in language index ("lang_eng" for unknown ones).
std::string LanguageResourceName(int32_t Index);

// Windows and components that show translated texts register a procedure, called in
// registration order by TranslateAll (main thread) until its connection is disconnected. A
// procedure may register or disconnect others (or itself) while TranslateAll runs; one
// disconnected before its turn is not called.
[[nodiscard]] TConnection RegisterTranslation(std::function<void()> Procedure);
void TranslateAll();

// The keyboard's name of a Windows virtual-key code (the keys' identity in the settings), for
// showing hotkeys, as the platform names keys (on Linux the X11 names: "Shift_L", "F5",
// "Prior", "minus"); empty for codes without a name.
std::string KeyDisplayName(int32_t VirtualKey);

} // namespace Halix
