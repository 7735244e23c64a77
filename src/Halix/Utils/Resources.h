#pragma once
// Built-in resources: the files of resources/ embedded into the binary at build time, each
// named by its file name without extension and found without regard to case.
#include "Halix/Utils/Json.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Halix {

// The bytes of a resource, valid for the whole run; nullopt when there is none of that name.
std::optional<std::string_view> FindResource(std::string_view Name);
bool ResourceExists(std::string_view Name);
// Every resource name, in the order they were embedded.
std::vector<std::string> ResourceNames();

// The resource as text lines (a byte-order mark decides the encoding); empty when missing.
std::vector<std::string> LoadResourceLines(std::string_view Name);
// The resource as text (byte-order mark honoured); empty when missing.
std::string LoadResourceText(std::string_view Name);
// Writes the resource to FileName, deleting an existing file first. Failures are ignored;
// the result only tells whether the file was written.
bool WriteResourceToFile(std::string_view Name, const std::filesystem::path& FileName);
// The resource parsed as JSON; a missing resource or unparsable text gives an empty object.
TJson LoadResourceJson(std::string_view Name);

} // namespace Halix
