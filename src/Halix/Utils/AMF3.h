#pragma once
// Decoding of one AMF 3 value (the binary form of Flash remoting) into a tree, and the tree's
// JSON text. Only the subset that the end-of-game statistics service sends is read: undefined,
// null, Booleans, integers, doubles, strings, dates, dense arrays, objects (sealed, dynamic and
// the externalizable array collection) and dictionaries, with the string, object and traits
// reference tables. We never write AMF 3.
//
// The bytes come from the network. A reference repeats a value (as a copy: the tree never shares
// nodes), so a few bytes can ask for a huge tree: the decoder charges every node and string to a
// budget of MaxAMFDecodedBytes and fails cleanly past it. Nesting is bounded by MaxAMFDepth, below
// the JSON reader's own limit, so the rendered text always parses. Values are plain heap objects
// without locks: one thread per tree.
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace Halix {

// Each value is the type marker of the stream.
enum class TAMFType : uint8_t {
    AMF_UDF = 0,
    AMF_NULL = 1,
    AMF_FALSE = 2,
    AMF_TRUE = 3,
    AMF_INTEGER = 4,
    AMF_DOUBLE = 5,
    AMF_STRING = 6,
    AMF_XMLDOC = 7,
    AMF_DATE = 8,
    AMF_ARRAY = 9,
    AMF_OBJECT = 10,
    AMF_XML = 11,
    AMF_BYTEARRAY = 12,
    AMF_VECTOR_INT = 13,
    AMF_VECTOR_UINT = 14,
    AMF_VECTOR_DOUBLE = 15,
    AMF_VECTOR_OBJ = 16,
    AMF_DICT = 17,
};

// The deepest nesting of arrays, objects and dictionaries a decoded tree may have.
inline constexpr int32_t MaxAMFDepth = 256;
// What a decoded tree may cost: every node counts a fixed size plus its texts.
inline constexpr int64_t MaxAMFDecodedBytes = int64_t{64} << 20;

// A malformed stream, or one that would decode past the limits above.
class EAMFError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// What a copy may still spend, in nodes' cost and in levels below the copy's root.
struct TAMFCloneBudget {
    int64_t Bytes = MaxAMFDecodedBytes;
    int32_t Depth = MaxAMFDepth;
};

class TAMFValue;
using TAMFValuePtr = std::unique_ptr<TAMFValue>;

class TAMFValue {
  public:
    explicit TAMFValue(TAMFType Type) : ValueType(Type) {}
    virtual ~TAMFValue() = default;
    TAMFValue(const TAMFValue&) = delete;
    TAMFValue& operator=(const TAMFValue&) = delete;

    TAMFType ValueType;

    // The value as JSON text: "[ 1, 2 ]", "{ \"_className\": \"\", \"a\": 1 }" (see AppendJson).
    std::string AsString() const;
    virtual void AppendJson(std::string& Out) const = 0;
    // Structural comparison.
    virtual bool Equals(const TAMFValue& Other) const = 0;
    // A deep copy; a copied array or dictionary starts with IsReference false.
    TAMFValuePtr Clone() const;
    // As Clone, charging every node to Budget; throws EAMFError when it runs out.
    virtual TAMFValuePtr Clone(TAMFCloneBudget& Budget) const = 0;
};

// undefined and null (integer 0), false and true, integer, double, string, date (ms since 1970).
class TAMFBasicValue final : public TAMFValue {
  public:
    using TVariant = std::variant<int32_t, bool, double, std::string, int64_t>;
    TAMFBasicValue(TAMFType Type, TVariant Value) : TAMFValue(Type), Value(std::move(Value)) {}

    TVariant Value;

    void AppendJson(std::string& Out) const override;
    bool Equals(const TAMFValue& Other) const override;
    using TAMFValue::Clone;
    TAMFValuePtr Clone(TAMFCloneBudget& Budget) const override;
};

class TAMFArrayValue final : public TAMFValue {
  public:
    TAMFArrayValue() : TAMFValue(TAMFType::AMF_ARRAY) {}

    std::vector<TAMFValuePtr> Value;
    bool IsReference = false; // came from an object reference

    void AppendJson(std::string& Out) const override;
    bool Equals(const TAMFValue& Other) const override;
    using TAMFValue::Clone;
    TAMFValuePtr Clone(TAMFCloneBudget& Budget) const override;
};

// Keys are values of any type, told apart by identity: two equal keys are two entries. Entries
// keep the order of the stream.
class TAMFDictionaryValue final : public TAMFValue {
  public:
    TAMFDictionaryValue() : TAMFValue(TAMFType::AMF_DICT) {}

    std::vector<std::pair<TAMFValuePtr, TAMFValuePtr>> Value;
    bool IsWeak = false;
    bool IsReference = false;

    void AppendJson(std::string& Out) const override;
    bool Equals(const TAMFValue& Other) const override;
    using TAMFValue::Clone;
    TAMFValuePtr Clone(TAMFCloneBudget& Budget) const override;
};

class TAMFObjectValue final : public TAMFValue {
  public:
    using TMembers = std::vector<std::pair<std::string, TAMFValuePtr>>;
    TAMFObjectValue() : TAMFValue(TAMFType::AMF_OBJECT) {}

    std::string Name; // class name; empty for an anonymous object
    bool HasDynamic = false;
    bool IsExtended = false; // externalizable
    TMembers Values;         // sealed members in order
    TMembers DynamicValues;  // dynamic members in order

    void AppendJson(std::string& Out) const override;
    bool Equals(const TAMFValue& Other) const override;
    using TAMFValue::Clone;
    TAMFValuePtr Clone(TAMFCloneBudget& Budget) const override;
};

// Decodes one value from the first byte of Bytes (no envelope; bytes after the value are
// ignored). Throws EAMFError on malformed input; nothing of a failed decode survives.
class TAMF3Stream {
  public:
    explicit TAMF3Stream(std::string_view Bytes);

    const TAMFValue& Data() const { return *FData; }
    TAMFValuePtr TakeData() { return std::move(FData); }

  private:
    TAMFValuePtr FData;
};

// The JSON text of the AMF 3 value at the start of Bytes; throws EAMFError.
std::string AMF3ToJson(std::string_view Bytes);

} // namespace Halix
