#pragma once
// Reading JSON documents by path: dots for nested keys, brackets for array elements
// ("gameData.queue.id", "participants[0].summonerName", "[2].name"), with a default for
// every missing path or a value of another type. Nobody walks a document by hand.
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace Halix {

using TJson = nlohmann::ordered_json;

// The value at Path, or nullptr when any step is missing. An empty path is the document.
const TJson* JsonFind(const TJson& Doc, std::string_view Path);
// The value at Path, creating objects and growing arrays (with nulls) along the way.
TJson& JsonAt(TJson& Doc, std::string_view Path);
bool JsonExists(const TJson& Doc, std::string_view Path);

// Typed reads. A number stored as text ("42") and text stored as a number are converted the
// way a lenient reader would; anything else gives the default.
std::string JsonStr(const TJson& Doc, std::string_view Path, std::string_view Default = {});
int32_t JsonInt(const TJson& Doc, std::string_view Path, int32_t Default = 0);
int64_t JsonInt64(const TJson& Doc, std::string_view Path, int64_t Default = 0);
double JsonDouble(const TJson& Doc, std::string_view Path, double Default = 0);
bool JsonBool(const TJson& Doc, std::string_view Path, bool Default = false);
// The array or object at Path, or an empty one of that kind.
TJson JsonArray(const TJson& Doc, std::string_view Path);
TJson JsonObject(const TJson& Doc, std::string_view Path);

// The deepest nesting of arrays and objects a parsed document may have. Copying, comparing and
// printing a document recurse once per level, so a hostile text of a few hundred thousand
// brackets would overflow the stack; no document we read comes near this.
inline constexpr int32_t MaxJsonDepth = 512;

// Parses Text; an unparsable text, or one nested deeper than MaxJsonDepth, gives std::nullopt
// (never throws) and the reason in Error. Every parse of outside data goes through here.
std::optional<TJson> JsonParse(std::string_view Text, std::string* Error = nullptr);
// Parses Text; an unparsable text or one that is not an object gives an empty object.
TJson JsonParseObject(std::string_view Text);
// Doc as text (Indent < 0: compact). Bytes of strings that are not UTF-8 become U+FFFD instead
// of throwing, so the result is always valid JSON.
std::string JsonDump(const TJson& Doc, int Indent = -1);
// Removes a comma that stands right before a closing brace or bracket (outside strings), as
// hand-edited tables often have.
std::string JsonStripTrailingCommas(std::string_view Text);

} // namespace Halix
