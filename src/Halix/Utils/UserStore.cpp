#include "Halix/Utils/UserStore.h"

#include "Halix/Utils/Files.h"
#include "Halix/Utils/Json.h"
#include "Halix/Utils/Strings.h"
#include "Halix/Utils/UserFolders.h"

#include <filesystem>
#include <mutex>

namespace Halix {

namespace {

// One lock for every store of this process: writes read, change and replace the whole file.
std::mutex GStoreLock;

TJson Load(const std::string& FileName)
{
    const auto Text = ReadTextFile(FileName);
    if (!Text)
        return TJson::object();
    auto Document = JsonParseObject(*Text);
    return Document.is_object() ? Document : TJson::object();
}

bool Save(const std::string& FileName, const TJson& Document)
{
    std::error_code Error;
    std::filesystem::create_directories(std::filesystem::path(FileName).parent_path(), Error);
    return WriteFileAtomically(FileName, Document.dump(2) + "\n");
}

std::string ToHex(std::string_view Bytes)
{
    static const char Hex[] = "0123456789abcdef";
    std::string Result;
    for (unsigned char C : Bytes) {
        Result += Hex[C >> 4];
        Result += Hex[C & 15];
    }
    return Result;
}

std::optional<std::string> FromHex(std::string_view Text)
{
    auto Nibble = [](char C) -> int {
        if (C >= '0' && C <= '9')
            return C - '0';
        if (C >= 'a' && C <= 'f')
            return C - 'a' + 10;
        if (C >= 'A' && C <= 'F')
            return C - 'A' + 10;
        return -1;
    };
    if (Text.size() % 2)
        return std::nullopt;
    std::string Result;
    for (size_t I = 0; I < Text.size(); I += 2) {
        const int High = Nibble(Text[I]), Low = Nibble(Text[I + 1]);
        if (High < 0 || Low < 0)
            return std::nullopt;
        Result += char(High * 16 + Low);
    }
    return Result;
}

} // namespace

TUserStore::TUserStore(std::string_view Key, std::string Folder)
{
    std::string Relative(Key);
    if (StartsText("Software\\", Relative))
        Relative.erase(0, 9);
    Relative = ReplaceAll(Relative, "\\", "/");
    // A key never climbs out of the store's folder.
    Relative = ReplaceAll(Relative, "..", "_");
    if (Folder.empty())
        Folder = ConfigFolder();
    FFileName = IncludeTrailingSeparator(Folder) + Relative + ".json";
    // Writes killed halfway left their temporary files; nobody else will ever remove them.
    RemoveStaleTemporaryFiles(FFileName);
}

std::string TUserStore::ReadString(std::string_view Name, std::string_view Default) const
{
    std::lock_guard Guard(GStoreLock);
    const TJson Document = Load(FFileName);
    const auto It = Document.find(std::string(Name));
    if (It == Document.end() || !It->is_string())
        return std::string(Default);
    return It->get<std::string>();
}

bool TUserStore::WriteString(std::string_view Name, std::string_view Value)
{
    std::lock_guard Guard(GStoreLock);
    TJson Document = Load(FFileName);
    Document[std::string(Name)] = std::string(Value);
    return Save(FFileName, Document);
}

std::optional<std::string> TUserStore::ReadBinary(std::string_view Name) const
{
    std::lock_guard Guard(GStoreLock);
    const TJson Document = Load(FFileName);
    const auto It = Document.find(std::string(Name));
    if (It == Document.end() || !It->is_object())
        return std::nullopt;
    return FromHex(JsonStr(*It, "binary", ""));
}

bool TUserStore::WriteBinary(std::string_view Name, std::string_view Bytes)
{
    std::lock_guard Guard(GStoreLock);
    TJson Document = Load(FFileName);
    Document[std::string(Name)] = TJson{{"binary", ToHex(Bytes)}};
    return Save(FFileName, Document);
}

bool TUserStore::ValueExists(std::string_view Name) const
{
    std::lock_guard Guard(GStoreLock);
    return Load(FFileName).contains(std::string(Name));
}

bool TUserStore::DeleteValue(std::string_view Name)
{
    std::lock_guard Guard(GStoreLock);
    TJson Document = Load(FFileName);
    if (Document.erase(std::string(Name)) == 0)
        return false;
    return Save(FFileName, Document);
}

} // namespace Halix
