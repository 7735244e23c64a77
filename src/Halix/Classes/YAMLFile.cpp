/*
 * Holds a YAML file as line texts with a parallel list of their endings, plus whether it had a
 * byte-order mark, and edits it as text. FindProperty walks a dotted path level by level using the
 * indentation unit FIndent, and GetProperty reads from the line it finds. SetProperty and
 * RemoveProperty change lines through InsertLine and EraseLine, then rewrite the whole file with
 * Save.
 */
#include "Halix/Classes/YAMLFile.h"

#include "Halix/Utils/Files.h"
#include "Halix/Utils/Strings.h"
#include "Halix/Utils/TextLines.h"

namespace Halix {

namespace {

// SetProperty looks up at most this many paths: the full one and its nine nearest parents.
constexpr int MaxSetAttempts = 10;
// Used for new nested levels when the file has no indented line to learn the unit from:
// without it a new child would land at its parent's level and change the document's meaning.
constexpr const char* FallbackIndent = "  ";

bool StartsWith(std::string_view S, std::string_view Prefix)
{
    return S.substr(0, Prefix.size()) == Prefix;
}

// A line without ':' belongs to the value above it, such as a list item; any line holding a ':' is
// taken as a key.
bool IsContinuation(std::string_view Line)
{
    return Line.find(':') == std::string_view::npos;
}

std::string LeadingWhiteSpace(std::string_view Line)
{
    size_t N = 0;
    while (N < Line.size() && (Line[N] == ' ' || Line[N] == '\t'))
        ++N;
    return std::string(Line.substr(0, N));
}

} // namespace

TYAMLFile::TYAMLFile(std::string FileName) : FFileName(std::move(FileName))
{
    auto Bytes = ReadFileBytes(FFileName);
    if (!Bytes)
        return;
    std::string_view Text = *Bytes;
    if (StartsWith(Text, "\xEF\xBB\xBF")) {
        FHasBom = true;
        Text.remove_prefix(3);
    }
    auto Lines = SplitLinesKeepingEnds(Text);
    // Inserted lines take this ending, learned from the file's own lines; a missing file keeps the
    // default "\n".
    FDefaultEol = DominantLineEnd(Lines);
    for (auto& L : Lines) {
        FContents.push_back(std::move(L.Text));
        FLineEnds.push_back(std::move(L.Eol));
    }
    // Only leading spaces count; with no unit, FindProperty looks for child keys at the left edge.
    for (const auto& Line : FContents)
        if (StartsWith(Line, " ")) {
            FIndent = Line.substr(0, Line.find_first_not_of(' '));
            break;
        }
}

int32_t TYAMLFile::FindProperty(std::string_view Prop) const
{
    if (Prop.empty())
        return -1;
    const auto Parts = Split(Prop, '.');
    const auto Count = static_cast<int64_t>(FContents.size());
    std::string Prefix;
    int64_t Index = -1;
    for (const auto& Part : Parts) {
        const std::string Key = Prefix + Part + ":";
        ++Index;
        // Skips lines of the current parent's block (any line still starting with Prefix) until
        // the key; a line without Prefix leaves the block, and the check below then fails. E.g.
        // with FIndent "  " and lines "install:", "  globals:", "    region: EUW", the path
        // "install.globals.region" matches indices 0, 1 and 2.
        while (Index < Count - 1 && StartsWith(FContents[static_cast<size_t>(Index)], Prefix) &&
               !StartsWith(FContents[static_cast<size_t>(Index)], Key))
            ++Index;
        if (Index >= Count || !StartsWith(FContents[static_cast<size_t>(Index)], Key))
            return -1;
        Prefix += FIndent;
    }
    return static_cast<int32_t>(Index);
}

bool TYAMLFile::PropertyExists(std::string_view Prop) const
{
    return FindProperty(Prop) != -1;
}

std::string TYAMLFile::GetProperty(std::string_view Prop, std::string_view Default) const
{
    const int32_t Found = FindProperty(Prop);
    if (Found == -1)
        return std::string(Default);
    auto Index = static_cast<size_t>(Found);
    const std::string& Line = FContents[Index];
    std::string Value = Trim(std::string_view(Line).substr(Line.find(':') + 1));
    // Removes every double quote, not only the surrounding ones.
    std::erase(Value, '"');
    // Continuation lines are appended as they stand, indentation included.
    while (++Index < FContents.size() && IsContinuation(FContents[Index]))
        Value.append("\n").append(FContents[Index]);
    return Value;
}

void TYAMLFile::InsertLine(size_t At, std::string Text)
{
    // A last line without an ending gets one before a line follows it, so the two do not merge;
    // the inserted line always gets an ending, so appending at the end leaves the file ending in a
    // line break.
    if (At > 0 && FLineEnds[At - 1].empty())
        FLineEnds[At - 1] = FDefaultEol;
    FContents.insert(FContents.begin() + static_cast<std::ptrdiff_t>(At), std::move(Text));
    FLineEnds.insert(FLineEnds.begin() + static_cast<std::ptrdiff_t>(At), FDefaultEol);
}

void TYAMLFile::EraseLine(size_t At)
{
    FContents.erase(FContents.begin() + static_cast<std::ptrdiff_t>(At));
    FLineEnds.erase(FLineEnds.begin() + static_cast<std::ptrdiff_t>(At));
}

void TYAMLFile::SetProperty(std::string_view Prop, std::string_view Value)
{
    // Look for the path, then for ever shorter parents of it.
    std::string Current(Prop);
    int32_t Found = -1;
    for (int Attempt = 0; Attempt < MaxSetAttempts; ++Attempt) {
        Found = FindProperty(Current);
        if (Found != -1 || Current.empty())
            break;
        const size_t Dot = Current.rfind('.');
        Current = Dot == std::string::npos ? std::string() : Current.substr(0, Dot);
    }
    if (Found == -1)
        Current.clear(); // a path deeper than the attempts reach is created from the top

    // Replacing keeps everything before the first ':' (indentation and key) and drops the old
    // value with its continuation lines.
    if (Found != -1 && Current == Prop) {
        const auto Index = static_cast<size_t>(Found);
        while (Index + 1 < FContents.size() && IsContinuation(FContents[Index + 1]))
            EraseLine(Index + 1);
        std::string& Line = FContents[Index];
        Line = Line.substr(0, Line.find(':')) + ": " + std::string(Value);
    } else {
        // The levels below the deepest parent found. E.g. Prop "install.globals.region" with only
        // "install" found leaves "globals.region", inserted as "  globals:" and "    region: "
        // plus Value right after the parent line, so they become its first children.
        const std::string_view Remaining = Current.empty() ? Prop : Prop.substr(Current.size() + 1);
        const auto Parts = Split(Remaining, '.');
        // Only below a top-level parent (or none): deeper parents of a file without an
        // indentation unit sit at the left edge, and the new lines must match how they were found.
        if (FIndent.empty() && Current.find('.') == std::string::npos && (Found != -1 || Parts.size() > 1))
            FIndent = FallbackIndent;
        std::string Indentation =
            Found == -1 ? std::string() : LeadingWhiteSpace(FContents[static_cast<size_t>(Found)]) + FIndent;
        size_t At = static_cast<size_t>(Found + 1);
        for (size_t I = 0; I < Parts.size(); ++I) {
            std::string Line = Indentation + Parts[I] + ":";
            if (I + 1 == Parts.size())
                Line.append(" ").append(Value);
            InsertLine(At++, std::move(Line));
            Indentation += FIndent;
        }
    }
    // Save's result is dropped: after a failed write the change lives only in memory.
    Save();
}

void TYAMLFile::RemoveProperty(std::string_view Prop)
{
    const int32_t Found = FindProperty(Prop);
    if (Found == -1)
        return;
    const auto Index = static_cast<size_t>(Found);
    EraseLine(Index);
    while (Index < FContents.size() && IsContinuation(FContents[Index]))
        EraseLine(Index);
    Save();
}

bool TYAMLFile::Save()
{
    std::string Text = FHasBom ? "\xEF\xBB\xBF" : "";
    for (size_t I = 0; I < FContents.size(); ++I) {
        Text += FContents[I];
        Text += FLineEnds[I];
    }
    return WriteFileAtomically(FFileName, Text);
}

} // namespace Halix
