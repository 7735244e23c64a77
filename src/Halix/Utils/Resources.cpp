#include "Halix/Utils/Resources.h"

#include "Halix/Utils/Files.h"
#include "Halix/Utils/Strings.h"

namespace {
struct TEmbeddedResource {
    const char* Name;
    const char* Begin;
    const char* End;
};
} // namespace

// Generated at build time from resources/ (see cmake/EmbedResources.cmake).
extern "C" const TEmbeddedResource* QuillaneResourceTable();

namespace Halix {

std::optional<std::string_view> FindResource(std::string_view Name)
{
    for (const auto* R = QuillaneResourceTable(); R->Name != nullptr; ++R)
        if (SameText(R->Name, Name))
            return std::string_view(R->Begin, static_cast<size_t>(R->End - R->Begin));
    return std::nullopt;
}

bool ResourceExists(std::string_view Name)
{
    return FindResource(Name).has_value();
}

std::vector<std::string> ResourceNames()
{
    std::vector<std::string> Names;
    for (const auto* R = QuillaneResourceTable(); R->Name != nullptr; ++R)
        Names.emplace_back(R->Name);
    return Names;
}

std::string LoadResourceText(std::string_view Name)
{
    auto Bytes = FindResource(Name);
    return Bytes ? DecodeTextBytes(*Bytes) : std::string();
}

std::vector<std::string> LoadResourceLines(std::string_view Name)
{
    return SplitLines(LoadResourceText(Name));
}

bool WriteResourceToFile(std::string_view Name, const std::filesystem::path& FileName)
{
    auto Bytes = FindResource(Name);
    if (!Bytes)
        return false;
    std::error_code Ec;
    std::filesystem::remove(FileName, Ec);
    return WriteFileAtomically(FileName, *Bytes);
}

TJson LoadResourceJson(std::string_view Name)
{
    return JsonParseObject(LoadResourceText(Name));
}

} // namespace Halix
