#pragma once
// The settings store over an ini file ("settings.ini"). Every read sees the file as it is now
// and every write goes to the file at once (there is no explicit save); writes are serialised
// by one lock and replace the file atomically, so that a crash never leaves half a file.
// Any thread may read and write.
//
// Profile-file rules: section and key names match without regard to case, values are trimmed,
// the first of duplicate sections or keys wins, lines that are neither (comments, garbage) are
// ignored by reads and kept byte for byte by writes, as are a byte-order mark and each line's
// own line ending. Values are returned exactly as stored (no quotes are stripped), so that a
// delimited list reads back what was written.
#include "Halix/Utils/DateTime.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace Halix {

class TIniFile {
  public:
    // Removes the temporary files that interrupted writes of FileName left behind.
    explicit TIniFile(std::string FileName);
    ~TIniFile();
    TIniFile(const TIniFile&) = delete;
    TIniFile& operator=(const TIniFile&) = delete;

    const std::string& FileName() const { return FFileName; }

    std::string ReadString(std::string_view Section, std::string_view Ident, std::string_view Default) const;
    // The locked write; every typed write goes through it. False when the file could not be
    // written or the names cannot be stored (an empty name, a section with "]", a key with "=",
    // a line break in either). Line breaks in Value are stored as spaces: a value never adds lines.
    bool WriteString(std::string_view Section, std::string_view Ident, std::string_view Value);

    // Booleans are "1"/"0"; any integer text reads as (value != 0); other text gives Default.
    bool ReadBool(std::string_view Section, std::string_view Ident, bool Default) const;
    bool WriteBool(std::string_view Section, std::string_view Ident, bool Value);
    int32_t ReadInteger(std::string_view Section, std::string_view Ident, int32_t Default) const;
    bool WriteInteger(std::string_view Section, std::string_view Ident, int32_t Value);
    int64_t ReadInt64(std::string_view Section, std::string_view Ident, int64_t Default) const;
    bool WriteInt64(std::string_view Section, std::string_view Ident, int64_t Value);
    double ReadFloat(std::string_view Section, std::string_view Ident, double Default) const;
    bool WriteFloat(std::string_view Section, std::string_view Ident, double Value);
    TDateTime ReadDateTime(std::string_view Section, std::string_view Ident, TDateTime Default) const;
    bool WriteDateTime(std::string_view Section, std::string_view Ident, TDateTime Value);
    TDateTime ReadDate(std::string_view Section, std::string_view Ident, TDateTime Default) const;
    bool WriteDate(std::string_view Section, std::string_view Ident, TDateTime Value);

    // Key names of a section, in file order; sections in file order; "key=value" lines.
    std::vector<std::string> ReadSection(std::string_view Section) const;
    std::vector<std::string> ReadSections() const;
    std::vector<std::string> ReadSectionValues(std::string_view Section) const;
    bool SectionExists(std::string_view Section) const;
    bool ValueExists(std::string_view Section, std::string_view Ident) const;
    bool DeleteKey(std::string_view Section, std::string_view Ident);
    bool EraseSection(std::string_view Section);

    // Delimited lists: split strictly at Delimiter; items holding the delimiter or a double
    // quote, or starting or ending with a blank, are quoted with inner quotes doubled; a list of
    // one empty item is stored as "". Items are kept as given, except that each line break
    // becomes a space: Write, Add, Remove and Contained all use that one form, so an item added
    // with a line break is found and removed by the same text. Add, Remove and the read of the
    // list they change happen under the write lock, so that concurrent changes of one list do
    // not lose each other.
    std::vector<std::string> ReadDelimited(std::string_view Section, std::string_view Ident,
                                           char Delimiter = ',') const;
    bool WriteDelimited(std::string_view Section, std::string_view Ident,
                        const std::vector<std::string>& Items, char Delimiter = ',');
    void AddToDelimitedSetting(std::string_view Section, std::string_view Ident, std::string_view Prop,
                               char Delimiter = ',');
    void RemoveFromDelimitedSetting(std::string_view Section, std::string_view Ident, std::string_view Prop,
                                    char Delimiter = ',');
    bool ContainedInDelimitedSetting(std::string_view Section, std::string_view Ident, std::string_view Prop,
                                     char Delimiter = ',') const;
    static std::string JoinDelimited(const std::vector<std::string>& Items, char Delimiter);
    static std::vector<std::string> SplitDelimited(std::string_view Text, char Delimiter);

    // Bit sets as "1"/"0" strings, character i giving bit i. Reading sets bit i for each
    // character while i < Bits.size(); bits beyond the string keep their values.
    void ReadBits(std::string_view Section, std::string_view Ident, std::string_view Default,
                  std::vector<bool>& Bits) const;
    bool WriteBits(std::string_view Section, std::string_view Ident, const std::vector<bool>& Bits);

    // The parsed file; defined and used only inside the unit.
    struct TParsed;

  private:
    // The parsed file, re-read only when the file's size, times or inode changed.
    std::shared_ptr<const TParsed> Current() const;
    // Applies Change to a fresh copy of the file under FSyncSection and writes the result when
    // Change reports that it changed something. False when the file cannot be read or written.
    bool Update(const std::function<bool(TParsed&)>& Change);

    std::string FFileName;
    std::mutex FSyncSection; // serialises writes
    mutable std::mutex FCacheLock;
    mutable std::shared_ptr<const TParsed> FCache;
};

} // namespace Halix
