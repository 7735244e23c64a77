#include "Halix/Utils/TextLines.h"

namespace Halix {

std::vector<TTextLine> SplitLinesKeepingEnds(std::string_view Text)
{
    std::vector<TTextLine> Lines;
    size_t Start = 0;
    while (Start < Text.size()) {
        size_t End = Start;
        while (End < Text.size() && Text[End] != '\r' && Text[End] != '\n')
            ++End;
        size_t EolEnd = End;
        if (EolEnd < Text.size())
            EolEnd += (Text[EolEnd] == '\r' && EolEnd + 1 < Text.size() && Text[EolEnd + 1] == '\n') ? 2 : 1;
        Lines.push_back(
            {std::string(Text.substr(Start, End - Start)), std::string(Text.substr(End, EolEnd - End))});
        Start = EolEnd;
    }
    return Lines;
}

std::string JoinLines(const std::vector<TTextLine>& Lines)
{
    std::string Text;
    for (const auto& L : Lines) {
        Text += L.Text;
        Text += L.Eol;
    }
    return Text;
}

std::string DominantLineEnd(const std::vector<TTextLine>& Lines)
{
    for (const auto& L : Lines)
        if (!L.Eol.empty())
            return L.Eol;
    return "\n";
}

} // namespace Halix
