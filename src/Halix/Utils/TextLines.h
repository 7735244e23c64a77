#pragma once
// Text split into lines that remember their own line ending, for editors of other programs'
// files (settings, YAML) that must write back every line they did not change byte for byte.
#include <string>
#include <string_view>
#include <vector>

namespace Halix {

struct TTextLine {
    std::string Text;
    std::string Eol; // "\r\n", "\n", "\r", or empty for an unterminated last line
};

std::vector<TTextLine> SplitLinesKeepingEnds(std::string_view Text);
std::string JoinLines(const std::vector<TTextLine>& Lines);
// The ending new lines should get: the first one the text uses, "\n" when it has none.
std::string DominantLineEnd(const std::vector<TTextLine>& Lines);

} // namespace Halix
