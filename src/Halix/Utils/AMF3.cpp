/*
 * Decodes an AMF3 byte stream into a tree of TAMFValue nodes and renders that tree as JSON text.
 * TDecoder moves a cursor through the byte view and keeps three tables (strings, traits, and the
 * dates, arrays, objects and dictionaries already built) that later bytes point back to by index.
 * A reference to an array, object or dictionary becomes a full copy made through Clone, so the
 * result is a plain tree with no shared nodes. TAMFCloneBudget limits both the bytes charged and
 * the nesting of these copies, and each value and text read is charged against the decoder's
 * budget. Malformed input or a breached budget throws EAMFError.
 */
#include "Halix/Utils/AMF3.h"

#include "Halix/Utils/Strings.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

namespace Halix {

namespace {

// What a node costs besides its texts: about its size on the heap with the owning pointer.
constexpr int64_t NodeCost = 64;

// The subtraction comes first and the check after it, so the charge that crosses zero throws: with
// 10 bytes left, charging 64 leaves -54 and fails. The message quotes MaxAMFDecodedBytes in MiB
// (>> 20), whatever value Budget started from.
void Charge(TAMFCloneBudget& Budget, int64_t Bytes)
{
    Budget.Bytes -= Bytes;
    if (Budget.Bytes < 0)
        throw EAMFError("AMF3 value too large (more than " + std::to_string(MaxAMFDecodedBytes >> 20) +
                        " MiB decoded)");
}

// Enters one container level of a copy; the guard gives it back.
struct TDepthGuard {
    TAMFCloneBudget& Budget;
    // Depth counts the levels still allowed. At 0 the constructor throws before taking a level,
    // and because a throwing constructor never runs the destructor, only levels actually taken are
    // given back.
    explicit TDepthGuard(TAMFCloneBudget& B) : Budget(B)
    {
        if (Budget.Depth <= 0)
            throw EAMFError("AMF3 value nested too deeply");
        --Budget.Depth;
    }
    ~TDepthGuard() { ++Budget.Depth; }
    TDepthGuard(const TDepthGuard&) = delete;
    TDepthGuard& operator=(const TDepthGuard&) = delete;
};

// Escapes quotes, backslashes and control bytes below 0x20; bytes of 0x80 and above pass through
// unchanged, so multi-byte UTF-8 sequences stay as they are.
void AppendJsonString(std::string& Out, std::string_view S)
{
    static constexpr char Hex[] = "0123456789abcdef";
    Out += '"';
    for (const char C : S) {
        const auto U = static_cast<unsigned char>(C);
        switch (C) {
        case '"':
            Out += "\\\"";
            break;
        case '\\':
            Out += "\\\\";
            break;
        case '\n':
            Out += "\\n";
            break;
        case '\r':
            Out += "\\r";
            break;
        case '\t':
            Out += "\\t";
            break;
        case '\b':
            Out += "\\b";
            break;
        case '\f':
            Out += "\\f";
            break;
        default:
            if (U < 0x20) {
                Out += "\\u00";
                Out += Hex[U >> 4];
                Out += Hex[U & 15];
            } else {
                Out += C;
            }
        }
    }
    Out += '"';
}

// The shortest text that reads back to the same double, plain or with an exponent written as
// "E" without "+" or leading zeros (1.5, 1E-5, 1E20); never the user's decimal comma. JSON has no NaN or
// infinity: null.
void AppendDouble(std::string& Out, double V)
{
    if (!std::isfinite(V)) {
        Out += "null";
        return;
    }
    char Buffer[64];
    // to_chars without a format gives the shortest text that reads back to V, for example 1e-05
    // for 0.00001; on failure Text is empty.
    const auto [End, Error] = std::to_chars(Buffer, Buffer + sizeof Buffer, V);
    std::string_view Text(Buffer, Error == std::errc() ? static_cast<size_t>(End - Buffer) : 0);
    const size_t E = Text.find('e');
    if (E == std::string_view::npos) {
        Out += Text;
        return;
    }
    // Trace for 1e+20: the mantissa 1 is copied, then E, the + is dropped at the sign step, and 20
    // is kept, giving 1E20.
    Out += Text.substr(0, E);
    Out += 'E';
    std::string_view Exponent = Text.substr(E + 1);
    if (!Exponent.empty() && (Exponent[0] == '+' || Exponent[0] == '-')) {
        if (Exponent[0] == '-')
            Out += '-';
        Exponent.remove_prefix(1);
    }
    // Stripping stops while one digit remains, so 1e-05 ends as 1E-5.
    while (Exponent.size() > 1 && Exponent[0] == '0')
        Exponent.remove_prefix(1);
    Out += Exponent;
}

// Comparison goes by index, so the same members in a different order count as different.
bool MembersEqual(const TAMFObjectValue::TMembers& A, const TAMFObjectValue::TMembers& B)
{
    if (A.size() != B.size())
        return false;
    for (size_t I = 0; I < A.size(); ++I)
        if (A[I].first != B[I].first || !A[I].second->Equals(*B[I].second))
            return false;
    return true;
}

TAMFObjectValue::TMembers CloneMembers(const TAMFObjectValue::TMembers& Members, TAMFCloneBudget& Budget)
{
    TAMFObjectValue::TMembers Result;
    Result.reserve(Members.size());
    // Each member name is charged by its length here; the value's node and texts are charged
    // inside its own Clone.
    for (const auto& [Name, Value] : Members) {
        Charge(Budget, static_cast<int64_t>(Name.size()));
        Result.emplace_back(Name, Value->Clone(Budget));
    }
    return Result;
}

} // namespace

std::string TAMFValue::AsString() const
{
    std::string Out;
    AppendJson(Out);
    return Out;
}

TAMFValuePtr TAMFValue::Clone() const
{
    // Starts from the largest byte and depth budget the fields hold, so a plain copy is not cut
    // short by the budget.
    TAMFCloneBudget Unbounded{.Bytes = INT64_MAX, .Depth = INT32_MAX};
    return Clone(Unbounded);
}

void TAMFBasicValue::AppendJson(std::string& Out) const
{
    switch (ValueType) {
    case TAMFType::AMF_NULL:
        Out += "null";
        return;
    case TAMFType::AMF_FALSE:
    case TAMFType::AMF_TRUE:
        // The word printed follows the stored bool, not which of the two types the tag names; a
        // variant that holds no bool prints false.
        Out += std::get_if<bool>(&Value) && std::get<bool>(Value) ? "true" : "false";
        return;
    default:
        break;
    }
    // Every other type prints by what the variant holds, whatever ValueType says: a date holding
    // int64_t prints as a plain number, and a string goes through the JSON escaper.
    if (const auto* I = std::get_if<int32_t>(&Value))
        Out += std::to_string(*I);
    else if (const auto* L = std::get_if<int64_t>(&Value))
        Out += std::to_string(*L);
    else if (const auto* D = std::get_if<double>(&Value))
        AppendDouble(Out, *D);
    else if (const auto* S = std::get_if<std::string>(&Value))
        AppendJsonString(Out, *S);
    else if (const auto* B = std::get_if<bool>(&Value))
        Out += *B ? "true" : "false";
}

bool TAMFBasicValue::Equals(const TAMFValue& Other) const
{
    const auto* O = dynamic_cast<const TAMFBasicValue*>(&Other);
    // Equal only with the same class, the same type tag and the same variant content, so an
    // integer 1 and a double 1.0 differ.
    return O && O->ValueType == ValueType && O->Value == Value;
}

TAMFValuePtr TAMFBasicValue::Clone(TAMFCloneBudget& Budget) const
{
    const auto* S = std::get_if<std::string>(&Value);
    // A string's length is charged on top of the node cost; every other payload costs only the
    // node.
    Charge(Budget, NodeCost + (S ? static_cast<int64_t>(S->size()) : 0));
    return std::make_unique<TAMFBasicValue>(ValueType, Value);
}

void TAMFArrayValue::AppendJson(std::string& Out) const
{
    // The elements are framed by "[ " and " ]", so an empty array prints as "[  ]" with two
    // spaces.
    Out += "[ ";
    for (size_t I = 0; I < Value.size(); ++I) {
        if (I > 0)
            Out += ", ";
        Value[I]->AppendJson(Out);
    }
    Out += " ]";
}

bool TAMFArrayValue::Equals(const TAMFValue& Other) const
{
    const auto* O = dynamic_cast<const TAMFArrayValue*>(&Other);
    // IsReference is not compared, so an array equals a copy made from a reference to it.
    if (!O || O->Value.size() != Value.size())
        return false;
    for (size_t I = 0; I < Value.size(); ++I)
        if (!Value[I]->Equals(*O->Value[I]))
            return false;
    return true;
}

TAMFValuePtr TAMFArrayValue::Clone(TAMFCloneBudget& Budget) const
{
    // The node is charged first, then one level is taken for the elements; the guard gives the
    // level back when the copy ends or throws.
    Charge(Budget, NodeCost);
    TDepthGuard Level(Budget);
    auto Result = std::make_unique<TAMFArrayValue>();
    Result->Value.reserve(Value.size());
    for (const auto& V : Value)
        Result->Value.push_back(V->Clone(Budget));
    return Result;
}

void TAMFDictionaryValue::AppendJson(std::string& Out) const
{
    Out += "{ ";
    bool First = true;
    for (const auto& [Key, V] : Value) {
        if (!First)
            Out += ", ";
        First = false;
        // A key of any type other than string is written as the fixed text "dict", so several such
        // keys print alike.
        if (Key->ValueType == TAMFType::AMF_STRING)
            Key->AppendJson(Out);
        else
            Out += "\"dict\"";
        Out += ": ";
        V->AppendJson(Out);
    }
    Out += " }";
}

bool TAMFDictionaryValue::Equals(const TAMFValue& Other) const
{
    const auto* O = dynamic_cast<const TAMFDictionaryValue*>(&Other);
    // IsWeak takes part in equality and IsReference does not; entries are compared in order, key
    // and value alike.
    if (!O || O->IsWeak != IsWeak || O->Value.size() != Value.size())
        return false;
    for (size_t I = 0; I < Value.size(); ++I)
        if (!Value[I].first->Equals(*O->Value[I].first) || !Value[I].second->Equals(*O->Value[I].second))
            return false;
    return true;
}

TAMFValuePtr TAMFDictionaryValue::Clone(TAMFCloneBudget& Budget) const
{
    Charge(Budget, NodeCost);
    TDepthGuard Level(Budget);
    auto Result = std::make_unique<TAMFDictionaryValue>();
    Result->IsWeak = IsWeak;
    Result->Value.reserve(Value.size());
    for (const auto& [Key, V] : Value) {
        // The key is copied into its own variable first, so the key is always charged before the
        // value, whatever order the arguments of emplace_back are evaluated in.
        auto KeyCopy = Key->Clone(Budget);
        Result->Value.emplace_back(std::move(KeyCopy), V->Clone(Budget));
    }
    return Result;
}

void TAMFObjectValue::AppendJson(std::string& Out) const
{
    // The class name always comes first under _className, followed by the sealed members and then
    // the dynamic ones, each in decoding order.
    Out += "{ \"_className\": ";
    AppendJsonString(Out, Name);
    for (const auto* Members : {&Values, &DynamicValues})
        for (const auto& [MemberName, V] : *Members) {
            Out += ", ";
            AppendJsonString(Out, MemberName);
            Out += ": ";
            V->AppendJson(Out);
        }
    Out += " }";
}

bool TAMFObjectValue::Equals(const TAMFValue& Other) const
{
    const auto* O = dynamic_cast<const TAMFObjectValue*>(&Other);
    // HasDynamic and IsExtended take part, so two objects with equal members but different trait
    // flags differ.
    return O && O->Name == Name && O->HasDynamic == HasDynamic && O->IsExtended == IsExtended &&
           MembersEqual(Values, O->Values) && MembersEqual(DynamicValues, O->DynamicValues);
}

TAMFValuePtr TAMFObjectValue::Clone(TAMFCloneBudget& Budget) const
{
    // The class name is charged along with the node, before a depth level is taken.
    Charge(Budget, NodeCost + static_cast<int64_t>(Name.size()));
    TDepthGuard Level(Budget);
    auto Result = std::make_unique<TAMFObjectValue>();
    Result->Name = Name;
    Result->HasDynamic = HasDynamic;
    Result->IsExtended = IsExtended;
    Result->Values = CloneMembers(Values, Budget);
    Result->DynamicValues = CloneMembers(DynamicValues, Budget);
    return Result;
}

namespace {

// Class name, sealed member names and flags of an object, as a traits reference repeats them.
struct TTraits {
    std::string Name;
    // Sealed member names in stream order; each object that uses these traits reads one value per
    // name.
    std::vector<std::string> Members;
    bool HasDynamic = false;
    bool IsExtended = false;
};

class TDecoder {
  public:
    explicit TDecoder(std::string_view Bytes) : FBytes(Bytes) {}

    TAMFValuePtr ReadValue();

  private:
    std::string_view FBytes;
    size_t FPos = 0;
    int32_t FDepth = 0; // containers around the value being read
    // Shared by every read and every reference copy; CloneHere passes in the bytes remaining and
    // takes back what is left.
    TAMFCloneBudget FBudget;
    std::vector<TTraits> FTraits;
    // Each pointer addresses a node owned by the tree being returned; moving its unique_ptr into a
    // parent does not move the node, so the address stays valid for the whole decode.
    std::vector<const TAMFValue*> FObjects; // inside the tree being built, not owned
    // Empty inline strings return before they are added, so they never take a slot here.
    std::vector<std::string> FStrings;

    // The position given is FPos, which is past every byte already consumed.
    [[noreturn]] void Fail(const std::string& Message) const
    {
        throw EAMFError("AMF3: " + Message + " at byte " + std::to_string(FPos));
    }
    uint8_t ReadByte()
    {
        if (FPos >= FBytes.size())
            Fail("unexpected end of data");
        return static_cast<uint8_t>(FBytes[FPos++]);
    }
    void ExpectMarker(TAMFType Type)
    {
        if (ReadByte() != static_cast<uint8_t>(Type))
            Fail("unexpected marker");
    }
    int32_t ReadU29();
    // A header that must not be negative (arrays, objects, dictionaries).
    uint32_t ReadHeader()
    {
        // A header with bit 28 set would read as negative, and is refused here instead of being
        // cast.
        const int32_t H = ReadU29();
        if (H < 0)
            Fail("negative header");
        return static_cast<uint32_t>(H);
    }
    double ReadDouble();
    std::string ReadString();
    const TAMFValue& ObjectReference(uint32_t Index) const
    {
        if (Index >= FObjects.size())
            Fail("object reference " + std::to_string(Index) + " beyond the table");
        return *FObjects[Index];
    }
    // A copy of a referenced value placed at the current depth.
    TAMFValuePtr CloneHere(const TAMFValue& Value)
    {
        // The copy may nest only as deep as remains below the current position: with FDepth 3 and
        // a limit of 10, the referenced value may hold 7 levels.
        TAMFCloneBudget Budget{.Bytes = FBudget.Bytes, .Depth = MaxAMFDepth - FDepth};
        auto Copy = Value.Clone(Budget);
        FBudget.Bytes = Budget.Bytes;
        return Copy;
    }
    TAMFValuePtr ReadDate();
    TAMFValuePtr ReadArray();
    TAMFValuePtr ReadObject();
    TAMFValuePtr ReadDictionary();
    void ReadMembers(TAMFObjectValue& Object, const std::vector<std::string>& Names);
};

// While their top bit is set, up to three bytes give 7 bits each; a fourth byte, if reached, gives
// all 8 bits, for 29 bits in total. Bytes 0x81 0x00 give (1 << 7) | 0 = 128.
int32_t TDecoder::ReadU29()
{
    uint32_t Result = 0;
    uint8_t B = ReadByte();
    int32_t Count = 1;
    while ((B & 0x80) != 0 && Count < 4) {
        Result = (Result << 7) | (B & 0x7F);
        B = ReadByte();
        ++Count;
    }
    if (Count < 4)
        Result = (Result << 7) | B;
    else
        Result = (Result << 8) | B;
    // 29 bits in two's complement.
    if ((Result & 0x10000000U) != 0)
        Result |= 0xE0000000U;
    return static_cast<int32_t>(Result);
}

double TDecoder::ReadDouble()
{
    // Eight bytes, most significant first, so the stream's big-endian double reads the same on a
    // host of either byte order.
    uint64_t Bits = 0;
    for (int I = 0; I < 8; ++I)
        Bits = (Bits << 8) | ReadByte();
    return std::bit_cast<double>(Bits);
}

std::string TDecoder::ReadString()
{
    const auto H = static_cast<uint32_t>(ReadU29());
    // The low bit tells inline from reference: odd gives an inline length of H >> 1 bytes, even
    // gives an index of H >> 1 into FStrings. H == 1 is the empty inline string.
    if (H == 1)
        return {};
    if ((H & 1) == 0) {
        const uint32_t Index = H >> 1;
        // An index beyond the table does not fail; the fixed text referenceerror is returned
        // instead and charged by its 14 characters.
        if (Index >= FStrings.size()) {
            Charge(FBudget, 14);
            return "referenceerror";
        }
        Charge(FBudget, static_cast<int64_t>(FStrings[Index].size()));
        return FStrings[Index];
    }
    const size_t Length = H >> 1;
    // The length is compared with the bytes remaining after FPos, so no sum can overflow.
    if (Length > FBytes.size() - FPos)
        Fail("string length " + std::to_string(Length) + " beyond the data");
    // Invalid UTF-8 becomes U+FFFD, so the JSON text stays valid.
    std::string Text = Utf16ToUtf8(Utf8ToUtf16(FBytes.substr(FPos, Length)));
    FPos += Length;
    // Two copies are kept, one in FStrings and one returned, and both are charged: a 10-byte
    // string costs 20.
    Charge(FBudget, 2 * static_cast<int64_t>(Text.size()));
    FStrings.push_back(Text);
    return Text;
}

TAMFValuePtr TDecoder::ReadValue()
{
    if (FPos >= FBytes.size())
        Fail("unexpected end of data");
    // The marker is only peeked at. Simple values step past it here, while ReadDate, ReadArray,
    // ReadObject and ReadDictionary read it again through ExpectMarker.
    const auto Marker = static_cast<uint8_t>(FBytes[FPos]);
    // Charged for every value, including a reference whose copy then charges its nodes again.
    Charge(FBudget, NodeCost);
    switch (Marker) {
    case 0x01:
        ++FPos;
        return std::make_unique<TAMFBasicValue>(TAMFType::AMF_NULL, int32_t{0});
    case 0x02:
        ++FPos;
        return std::make_unique<TAMFBasicValue>(TAMFType::AMF_FALSE, false);
    case 0x03:
        ++FPos;
        return std::make_unique<TAMFBasicValue>(TAMFType::AMF_TRUE, true);
    case 0x04:
        ++FPos;
        return std::make_unique<TAMFBasicValue>(TAMFType::AMF_INTEGER, ReadU29());
    case 0x05:
        ++FPos;
        return std::make_unique<TAMFBasicValue>(TAMFType::AMF_DOUBLE, ReadDouble());
    case 0x06:
        ++FPos;
        return std::make_unique<TAMFBasicValue>(TAMFType::AMF_STRING, ReadString());
    case 0x08:
        return ReadDate();
    case 0x09:
        return ReadArray();
    case 0x0A:
        return ReadObject();
    case 0x11:
        return ReadDictionary();
    // Marker 0x00 gives AMF_UDF holding an int32 0; AppendJson prints it as 0, because only null,
    // false and true have words of their own.
    case 0x00:
        ++FPos;
        return std::make_unique<TAMFBasicValue>(TAMFType::AMF_UDF, int32_t{0});
    default:
        Fail("unsupported marker " + std::to_string(Marker));
    }
}

TAMFValuePtr TDecoder::ReadDate()
{
    ExpectMarker(TAMFType::AMF_DATE);
    const auto H = static_cast<uint32_t>(ReadU29());
    // An even header is a reference and must name a date already in FObjects; the copy is not
    // added to the table again.
    if ((H & 1) == 0) {
        const auto* Date = dynamic_cast<const TAMFBasicValue*>(&ObjectReference(H >> 1));
        if (!Date || Date->ValueType != TAMFType::AMF_DATE)
            Fail("date reference to a value that is not a date");
        return std::make_unique<TAMFBasicValue>(TAMFType::AMF_DATE, Date->Value);
    }
    // The value is rounded to a whole number before the range check, so 1.6 is stored as 2.
    const double Ms = std::round(ReadDouble());
    // A 64-bit integer holds any date a game can have; anything else is not a date.
    if (!(Ms > -9.2e18 && Ms < 9.2e18))
        Fail("date out of range");
    auto Result = std::make_unique<TAMFBasicValue>(TAMFType::AMF_DATE, static_cast<int64_t>(Ms));
    // Only inline dates enter FObjects, and they share the reference numbering with arrays,
    // objects and dictionaries.
    FObjects.push_back(Result.get());
    return Result;
}

TAMFValuePtr TDecoder::ReadArray()
{
    ExpectMarker(TAMFType::AMF_ARRAY);
    const uint32_t H = ReadHeader();
    // A reference becomes a full copy marked IsReference; the copy is not added to FObjects.
    if ((H & 1) == 0) {
        auto Copy = CloneHere(ObjectReference(H >> 1));
        auto* Array = dynamic_cast<TAMFArrayValue*>(Copy.get());
        if (!Array)
            Fail("array reference to a value that is not an array");
        Array->IsReference = true;
        return Copy;
    }
    // Only the dense form is read: the byte after the header must be 0x01, which ReadString would
    // take as an empty name.
    if (ReadByte() != 0x01)
        Fail("associative array entries");
    if (FDepth >= MaxAMFDepth)
        Fail("value nested too deeply");
    auto Result = std::make_unique<TAMFArrayValue>();
    // Registered before its elements are read, so an element can refer back to the array that
    // contains it.
    FObjects.push_back(Result.get());
    ++FDepth;
    // Every element takes at least one byte: the count cannot ask for more than the data has.
    const uint32_t Count = H >> 1;
    // A count of 1000000 with 20 bytes left reserves only 20 slots.
    Result->Value.reserve(std::min<size_t>(Count, FBytes.size() - FPos));
    for (uint32_t I = 0; I < Count; ++I)
        Result->Value.push_back(ReadValue());
    --FDepth;
    return Result;
}

// Sealed values are read in name order. For dynamic objects, name and value pairs follow until an
// empty name. Each sealed name is copied into the object and charged, even when the traits come
// from the table.
void TDecoder::ReadMembers(TAMFObjectValue& Object, const std::vector<std::string>& Names)
{
    // One level deeper for the member values; the caller has already checked the limit.
    ++FDepth;
    for (const auto& Name : Names) {
        Charge(FBudget, static_cast<int64_t>(Name.size()));
        auto Value = ReadValue();
        Object.Values.emplace_back(Name, std::move(Value));
    }
    if (Object.HasDynamic)
        for (;;) {
            std::string Name = ReadString();
            if (Name.empty())
                break;
            auto Value = ReadValue();
            Object.DynamicValues.emplace_back(std::move(Name), std::move(Value));
        }
    --FDepth;
}

TAMFValuePtr TDecoder::ReadObject()
{
    ExpectMarker(TAMFType::AMF_OBJECT);
    const uint32_t H = ReadHeader();
    // An object reference is copied whole, with no mark and no type check, unlike array and
    // dictionary references.
    if ((H & 1) == 0)
        return CloneHere(ObjectReference(H >> 1));
    if (FDepth >= MaxAMFDepth)
        Fail("value nested too deeply");
    auto Result = std::make_unique<TAMFObjectValue>();
    const TTraits* Traits = nullptr;
    // Low bits 01 give a traits reference with index H >> 2. Otherwise the traits are inline: bit
    // 3 marks dynamic members, low bits 111 the external form, and H >> 4 counts the sealed names.
    // H = 0x0B gives inline traits, dynamic, not external, with no sealed names.
    if ((H & 3) == 1) {
        const uint32_t Index = H >> 2;
        if (Index >= FTraits.size())
            Fail("traits reference " + std::to_string(Index) + " beyond the table");
        Traits = &FTraits[Index];
    } else {
        TTraits Inline;
        Inline.HasDynamic = (H & 8) != 0;
        Inline.IsExtended = (H & 7) == 7;
        Inline.Name = ReadString();
        if (Inline.IsExtended) {
            // The external form of the array collection: its one member is an array.
            Inline.Members.emplace_back("arrayCollection");
        } else {
            const uint32_t Count = H >> 4;
            for (uint32_t I = 0; I < Count; ++I)
                Inline.Members.push_back(ReadString());
        }
        FTraits.push_back(std::move(Inline));
        Traits = &FTraits.back();
    }
    Result->Name = Traits->Name;
    Result->HasDynamic = Traits->HasDynamic;
    Result->IsExtended = Traits->IsExtended;
    Charge(FBudget, static_cast<int64_t>(Result->Name.size()));
    // Registered before its members are read, so a member can refer to this object.
    FObjects.push_back(Result.get());
    // The table may grow while the members are read: keep our own copy of the names.
    const std::vector<std::string> Names = Traits->Members;
    // In the external form the next byte must be an array marker, which ReadMembers then reads as
    // the single arrayCollection member.
    if ((H & 7) == 7 && (FPos >= FBytes.size() || static_cast<uint8_t>(FBytes[FPos]) != 0x09))
        Fail("array collection without an array");
    ReadMembers(*Result, Names);
    return Result;
}

TAMFValuePtr TDecoder::ReadDictionary()
{
    ExpectMarker(TAMFType::AMF_DICT);
    const uint32_t H = ReadHeader();
    if ((H & 1) == 0) {
        auto Copy = CloneHere(ObjectReference(H >> 1));
        auto* Dictionary = dynamic_cast<TAMFDictionaryValue*>(Copy.get());
        if (!Dictionary)
            Fail("dictionary reference to a value that is not a dictionary");
        Dictionary->IsReference = true;
        return Copy;
    }
    // After the header, one byte flags weak keys and must be 0 or 1.
    const uint8_t Weak = ReadByte();
    if (Weak > 1)
        Fail("weak-keys flag " + std::to_string(Weak));
    if (FDepth >= MaxAMFDepth)
        Fail("value nested too deeply");
    auto Result = std::make_unique<TAMFDictionaryValue>();
    Result->IsWeak = Weak == 1;
    FObjects.push_back(Result.get());
    ++FDepth;
    const uint32_t Count = H >> 1;
    for (uint32_t I = 0; I < Count; ++I) {
        // The key is read into its own variable first, so key and value are read in stream order
        // whatever order the arguments are evaluated in.
        auto Key = ReadValue();
        Result->Value.emplace_back(std::move(Key), ReadValue());
    }
    --FDepth;
    return Result;
}

} // namespace

// Exactly one value is decoded; any bytes after it are left unread.
TAMF3Stream::TAMF3Stream(std::string_view Bytes) : FData(TDecoder(Bytes).ReadValue()) {}

std::string AMF3ToJson(std::string_view Bytes)
{
    // Malformed input or a breached budget is reported as an EAMFError thrown from this call.
    return TAMF3Stream(Bytes).Data().AsString();
}

} // namespace Halix
