#include "Halix/Utils/Localization.h"

#include "Halix/Classes/LogFile.h"
#include "Halix/Utils/Files.h"
#include "Halix/Utils/KeyNames.h"
#include "Halix/Utils/Resources.h"
#include "Halix/Utils/Strings.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace Halix {

namespace {

constexpr const char* LanguageResources[] = {
    "lang_eng", "lang_ger", "lang_fra", "lang_esp", "lang_kor", "lang_swe", "lang_pol", "lang_ita",
    "lang_dut", "lang_bul", "lang_fin", "lang_lit", "lang_por", "lang_cze", "lang_rom", "lang_hun",
    "lang_rus", "lang_dan", "lang_tur", "lang_gre", "lang_lat", "lang_alb", "lang_nor", "lang_jap",
};

using TTable = std::shared_ptr<const TJson>;

// The table itself is immutable; only the pointer changes, under a lock held for a pointer copy.
// (std::atomic<std::shared_ptr> would do the same, but ThreadSanitizer cannot see through the
// lock bit libstdc++ hides in it and reports every swap.)
std::mutex GTableLock;
TTable& TableSlot()
{
    static TTable Current = std::make_shared<const TJson>(TJson::object());
    return Current;
}

TTable CurrentTable()
{
    std::lock_guard Lock(GTableLock);
    return TableSlot();
}

std::atomic<int32_t> GLanguageIndex{0};

TSignal<> GTranslate;

std::optional<TJson> ParseTable(std::string_view Text)
{
    auto Doc = JsonParse(JsonStripTrailingCommas(Text));
    if (!Doc || !Doc->is_object())
        return std::nullopt;
    return Doc;
}

void SetTable(TJson Doc)
{
    TTable Fresh = std::make_shared<const TJson>(std::move(Doc));
    std::lock_guard Lock(GTableLock);
    TableSlot().swap(Fresh);
    // The old table is freed after the lock is released, when Fresh goes out of scope.
}

} // namespace

std::string Translate(std::string_view Key, std::string_view Default)
{
    const TTable T = CurrentTable();
    const TJson* Text = JsonFind(*T, Key);
    if (!Key.empty() && Text && Text->is_string())
        return Text->get<std::string>();
    return std::string(Default);
}

std::string TranslateCount(std::string_view Key, int64_t Count, std::string_view Default)
{
    const std::string Path = std::string(Key) + (Count == 1 ? ".one" : ".multiple");
    return std::to_string(Count) + " " + Translate(Path, Default);
}

std::string LanguageResourceName(int32_t Index)
{
    if (Index < 0 || Index >= static_cast<int32_t>(std::size(LanguageResources)))
        return LanguageResources[0];
    return LanguageResources[Index];
}

void LoadLanguage(int32_t Index)
{
    GLanguageIndex = Index;
    std::string Name = LanguageResourceName(Index);
    if (!ResourceExists(Name))
        Name = LanguageResources[0];
    auto Doc = ParseTable(LoadResourceText(Name));
    if (!Doc)
        Log("Failed parsing language table (" + Name + ")");
    SetTable(Doc ? std::move(*Doc) : TJson::object());
}

void LoadLanguageFile(const std::string& FileName)
{
    const auto Bytes = ReadFileBytes(FileName);
    if (!Bytes) {
        // Start-up loads the file named in the settings; a file that has since gone must not
        // leave every text reading "localization error".
        Log("Failed reading language file (" + FileName + ")");
        LoadLanguage(0);
        return;
    }
    GLanguageIndex = 0;
    auto Doc = ParseTable(DecodeTextBytes(*Bytes));
    if (!Doc)
        Log("Failed parsing language file (" + FileName + ")");
    SetTable(Doc ? std::move(*Doc) : TJson::object());
}

void SetLanguageText(std::string_view Text)
{
    auto Doc = ParseTable(Text);
    SetTable(Doc ? std::move(*Doc) : TJson::object());
}

int32_t CurrentLanguageIndex()
{
    return GLanguageIndex;
}

TConnection RegisterTranslation(std::function<void()> Procedure)
{
    return GTranslate.Connect(std::move(Procedure));
}

void TranslateAll()
{
    GTranslate.Emit();
}

std::string KeyDisplayName(int32_t VirtualKey)
{
    return VirtualKeyName(VirtualKey);
}

} // namespace Halix
