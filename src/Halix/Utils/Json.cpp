#include "Halix/Utils/Json.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace Halix {

namespace {

// One step of a path: a key, or an array index.
struct TStep {
    std::string_view Key;
    int64_t Index = -1;
    bool IsIndex = false;
};

// Splits "a.b[2].c" into steps; returns false for a malformed path.
template <typename F> bool ForEachStep(std::string_view Path, F&& Visit)
{
    size_t Pos = 0;
    while (Pos < Path.size()) {
        if (Path[Pos] == '[') {
            const size_t Close = Path.find(']', Pos);
            if (Close == std::string_view::npos)
                return false;
            int64_t Index = 0;
            auto Digits = Path.substr(Pos + 1, Close - Pos - 1);
            auto [End, Ec] = std::from_chars(Digits.data(), Digits.data() + Digits.size(), Index);
            if (Ec != std::errc() || End != Digits.data() + Digits.size() || Index < 0)
                return false;
            if (!Visit(TStep{{}, Index, true}))
                return false;
            Pos = Close + 1;
            if (Pos < Path.size() && Path[Pos] == '.')
                ++Pos;
            continue;
        }
        size_t End = Path.find_first_of(".[", Pos);
        if (End == std::string_view::npos)
            End = Path.size();
        if (!Visit(TStep{Path.substr(Pos, End - Pos), -1, false}))
            return false;
        Pos = End;
        if (Pos < Path.size() && Path[Pos] == '.')
            ++Pos;
    }
    return true;
}

bool ToInt64(const TJson& Value, int64_t& Out)
{
    if (Value.is_number_integer()) {
        Out = Value.get<int64_t>();
        return true;
    }
    if (Value.is_number_unsigned()) {
        Out = static_cast<int64_t>(Value.get<uint64_t>());
        return true;
    }
    if (Value.is_number_float()) {
        const double D = Value.get<double>();
        if (!std::isfinite(D) || D > 9.2e18 || D < -9.2e18)
            return false;
        Out = static_cast<int64_t>(D);
        return true;
    }
    if (Value.is_boolean()) {
        Out = Value.get<bool>() ? 1 : 0;
        return true;
    }
    if (Value.is_string()) {
        const auto& S = Value.get_ref<const std::string&>();
        auto [End, Ec] = std::from_chars(S.data(), S.data() + S.size(), Out);
        return Ec == std::errc() && End == S.data() + S.size();
    }
    return false;
}

// Whether the arrays and objects of Text nest at most Limit deep. Brackets inside strings do not
// count; a text that is not JSON may pass, the parser refuses it.
bool NestingWithin(std::string_view Text, int32_t Limit)
{
    int32_t Depth = 0;
    bool InString = false;
    for (size_t I = 0; I < Text.size(); ++I) {
        const char C = Text[I];
        if (InString) {
            if (C == '\\')
                ++I;
            else if (C == '"')
                InString = false;
        } else if (C == '"') {
            InString = true;
        } else if (C == '[' || C == '{') {
            if (++Depth > Limit)
                return false;
        } else if ((C == ']' || C == '}') && Depth > 0) {
            --Depth;
        }
    }
    return true;
}

} // namespace

const TJson* JsonFind(const TJson& Doc, std::string_view Path)
{
    const TJson* Current = &Doc;
    const bool Ok = ForEachStep(Path, [&](const TStep& Step) {
        if (Step.IsIndex) {
            if (!Current->is_array() || Step.Index >= static_cast<int64_t>(Current->size()))
                return false;
            Current = &(*Current)[static_cast<size_t>(Step.Index)];
            return true;
        }
        if (!Current->is_object())
            return false;
        auto It = Current->find(Step.Key);
        if (It == Current->end())
            return false;
        Current = &*It;
        return true;
    });
    return Ok ? Current : nullptr;
}

TJson& JsonAt(TJson& Doc, std::string_view Path)
{
    TJson* Current = &Doc;
    ForEachStep(Path, [&](const TStep& Step) {
        if (Step.IsIndex) {
            if (!Current->is_array())
                *Current = TJson::array();
            while (static_cast<int64_t>(Current->size()) <= Step.Index)
                Current->push_back(nullptr);
            Current = &(*Current)[static_cast<size_t>(Step.Index)];
            return true;
        }
        if (!Current->is_object())
            *Current = TJson::object();
        Current = &(*Current)[std::string(Step.Key)];
        return true;
    });
    return *Current;
}

bool JsonExists(const TJson& Doc, std::string_view Path)
{
    return JsonFind(Doc, Path) != nullptr;
}

std::string JsonStr(const TJson& Doc, std::string_view Path, std::string_view Default)
{
    const TJson* Value = JsonFind(Doc, Path);
    if (Value == nullptr || Value->is_null())
        return std::string(Default);
    if (Value->is_string())
        return Value->get<std::string>();
    if (Value->is_number() || Value->is_boolean())
        return Value->dump();
    return std::string(Default);
}

int64_t JsonInt64(const TJson& Doc, std::string_view Path, int64_t Default)
{
    const TJson* Value = JsonFind(Doc, Path);
    int64_t Out = 0;
    return Value != nullptr && ToInt64(*Value, Out) ? Out : Default;
}

int32_t JsonInt(const TJson& Doc, std::string_view Path, int32_t Default)
{
    const TJson* Value = JsonFind(Doc, Path);
    int64_t Out = 0;
    if (Value == nullptr || !ToInt64(*Value, Out) || Out < std::numeric_limits<int32_t>::min() ||
        Out > std::numeric_limits<int32_t>::max())
        return Default;
    return static_cast<int32_t>(Out);
}

double JsonDouble(const TJson& Doc, std::string_view Path, double Default)
{
    const TJson* Value = JsonFind(Doc, Path);
    if (Value == nullptr)
        return Default;
    if (Value->is_number())
        return Value->get<double>();
    if (Value->is_string()) {
        const auto& S = Value->get_ref<const std::string&>();
        double Out = 0;
        auto [End, Ec] = std::from_chars(S.data(), S.data() + S.size(), Out);
        if (Ec == std::errc() && End == S.data() + S.size())
            return Out;
    }
    return Default;
}

bool JsonBool(const TJson& Doc, std::string_view Path, bool Default)
{
    const TJson* Value = JsonFind(Doc, Path);
    if (Value == nullptr)
        return Default;
    if (Value->is_boolean())
        return Value->get<bool>();
    if (Value->is_number())
        return Value->get<double>() != 0;
    if (Value->is_string()) {
        const auto& S = Value->get_ref<const std::string&>();
        if (S == "true" || S == "1")
            return true;
        if (S == "false" || S == "0")
            return false;
    }
    return Default;
}

TJson JsonArray(const TJson& Doc, std::string_view Path)
{
    const TJson* Value = JsonFind(Doc, Path);
    return Value != nullptr && Value->is_array() ? *Value : TJson::array();
}

TJson JsonObject(const TJson& Doc, std::string_view Path)
{
    const TJson* Value = JsonFind(Doc, Path);
    return Value != nullptr && Value->is_object() ? *Value : TJson::object();
}

std::optional<TJson> JsonParse(std::string_view Text, std::string* Error)
{
    // The parser itself does not recurse, but everything done with its result does: the depth
    // is checked on the text, before a document exists.
    if (!NestingWithin(Text, MaxJsonDepth)) {
        if (Error)
            *Error = "nested deeper than " + std::to_string(MaxJsonDepth) + " levels";
        return std::nullopt;
    }
    try {
        return TJson::parse(Text.begin(), Text.end());
    } catch (const TJson::exception& E) {
        if (Error)
            *Error = E.what();
        return std::nullopt;
    }
}

std::string JsonDump(const TJson& Doc, int Indent)
{
    return Doc.dump(Indent, ' ', false, TJson::error_handler_t::replace);
}

TJson JsonParseObject(std::string_view Text)
{
    auto Doc = JsonParse(Text);
    return Doc && Doc->is_object() ? std::move(*Doc) : TJson::object();
}

std::string JsonStripTrailingCommas(std::string_view Text)
{
    std::string Out;
    Out.reserve(Text.size());
    bool InString = false;
    for (size_t I = 0; I < Text.size(); ++I) {
        const char C = Text[I];
        if (InString) {
            Out += C;
            if (C == '\\' && I + 1 < Text.size())
                Out += Text[++I];
            else if (C == '"')
                InString = false;
            continue;
        }
        if (C == '"') {
            InString = true;
        } else if (C == ',') {
            size_t J = I + 1;
            while (J < Text.size() &&
                   (Text[J] == ' ' || Text[J] == '\t' || Text[J] == '\r' || Text[J] == '\n'))
                ++J;
            if (J < Text.size() && (Text[J] == '}' || Text[J] == ']'))
                continue;
        }
        Out += C;
    }
    return Out;
}

} // namespace Halix
