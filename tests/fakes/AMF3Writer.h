/*
 * Builds AMF 3 bytes in Out from a TAMFValue tree by recursing through Value, which writes the
 * type marker and then dispatches on the concrete value class. Strings and object traits go
 * through the FStrings and FTraits tables, which fill in first-seen order and persist for the
 * writer's lifetime. Calling Value twice on one writer appends to Out and can reference entries
 * from the earlier call. EncodeAMF3 uses a fresh writer, so each call starts with empty tables.
 */
#pragma once
// An AMF 3 writer for the stand-ins and the tests: writes a value tree the way a remoting server
// does, sending strings and traits that repeat by reference, so a reader's tables are exercised.
// It never writes object references (every object is sent inline).
#include "Halix/Utils/AMF3.h"

#include <bit>
#include <map>
#include <string>

namespace Fakes {

// Writes a value tree the way a remoting server does: strings and traits sent twice go by
// reference, so a round trip exercises the decoder's tables.
class TAMF3Writer {
  public:
    // Encoded bytes accumulate here and are never cleared.
    std::string Out;

    // Masks to 29 bits. For example, 300 becomes 0x82 0x2C, while -1 takes the four-byte form.
    void U29(int32_t Signed)
    {
        const uint32_t V = static_cast<uint32_t>(Signed) & 0x1FFFFFFFU;
        if (V < 0x80) {
            Put(V);
        } else if (V < 0x4000) {
            Put((V >> 7) | 0x80);
            Put(V & 0x7F);
        } else if (V < 0x200000) {
            Put((V >> 14) | 0x80);
            Put(((V >> 7) & 0x7F) | 0x80);
            Put(V & 0x7F);
        } else {
            Put((V >> 22) | 0x80);
            Put(((V >> 15) & 0x7F) | 0x80);
            Put(((V >> 8) & 0x7F) | 0x80);
            // The fourth byte carries a full 8 bits, which is why the byte before it shifts by 8
            // rather than 7.
            Put(V & 0xFF);
        }
    }
    void String(const std::string& S)
    {
        // The empty string is sent inline with length zero and never enters the table.
        if (S.empty())
            return U29(1);
        if (const auto It = FStrings.find(S); It != FStrings.end())
            return U29(It->second << 1);
        // The index equals the table size before insertion, so the first new string gets 0, the
        // next 1, and so on.
        FStrings.emplace(S, static_cast<int32_t>(FStrings.size()));
        // The length counts bytes, not characters.
        U29(static_cast<int32_t>(S.size() << 1 | 1));
        Out += S;
    }
    void Double(double D)
    {
        // Sent as the 8 bytes of the IEEE bit pattern, most significant byte first.
        const auto Bits = std::bit_cast<uint64_t>(D);
        for (int Shift = 56; Shift >= 0; Shift -= 8)
            Put(static_cast<uint32_t>(Bits >> Shift) & 0xFF);
    }
    void Value(const Halix::TAMFValue& V)
    {
        // The enum's numeric value is written as the marker byte. Basic values other than integer,
        // double, string and date, such as null, true and false, write nothing after it.
        Put(static_cast<uint32_t>(V.ValueType));
        if (const auto* B = dynamic_cast<const Halix::TAMFBasicValue*>(&V)) {
            if (V.ValueType == Halix::TAMFType::AMF_INTEGER)
                U29(std::get<int32_t>(B->Value));
            else if (V.ValueType == Halix::TAMFType::AMF_DOUBLE)
                Double(std::get<double>(B->Value));
            else if (V.ValueType == Halix::TAMFType::AMF_STRING)
                String(std::get<std::string>(B->Value));
            else if (V.ValueType == Halix::TAMFType::AMF_DATE) {
                // Inline flag, then the stored integer written as a double.
                U29(1);
                Double(static_cast<double>(std::get<int64_t>(B->Value)));
            }
        } else if (const auto* A = dynamic_cast<const Halix::TAMFArrayValue*>(&V)) {
            U29(static_cast<int32_t>(A->Value.size() << 1 | 1));
            // An empty name ends the associative part, so only the dense elements follow.
            Put(1);
            for (const auto& E : A->Value)
                Value(*E);
        } else if (const auto* D = dynamic_cast<const Halix::TAMFDictionaryValue*>(&V)) {
            U29(static_cast<int32_t>(D->Value.size() << 1 | 1));
            // The weak-keys flag is a single byte.
            Put(D->IsWeak ? 1 : 0);
            for (const auto& [Key, Item] : D->Value) {
                Value(*Key);
                Value(*Item);
            }
        } else {
            // A reference cast, so any other value class throws std::bad_cast.
            Object(dynamic_cast<const Halix::TAMFObjectValue&>(V));
        }
    }

  private:
    // Maps each string to its reference index.
    std::map<std::string, int32_t> FStrings;
    // Maps a traits key to its reference index.
    std::map<std::string, int32_t> FTraits;

    void Put(uint32_t B) { Out += static_cast<char>(B); }
    void Object(const Halix::TAMFObjectValue& O)
    {
        // The key combines the class name, both flags and the ordered member names. Objects whose
        // traits differ in any of these get separate entries.
        std::string Key = O.Name + (O.HasDynamic ? "|d" : "|s") + (O.IsExtended ? "|x" : "|o");
        for (const auto& Member : O.Values)
            Key += "|" + Member.first;
        if (const auto It = FTraits.find(Key); It != FTraits.end()) {
            // Low bits 01 mean an inline object with referenced traits.
            U29(It->second << 2 | 1);
        } else {
            FTraits.emplace(Key, static_cast<int32_t>(FTraits.size()));
            // 3 is inline object plus inline traits, 4 adds externalizable, and 8 adds dynamic.
            // For example, a sealed object with 2 members gives (2<<4)|3 = 35.
            const int32_t Flags = (O.HasDynamic ? 8 : 0) | (O.IsExtended ? 7 : 3);
            U29(O.IsExtended ? Flags : static_cast<int32_t>(O.Values.size() << 4) | Flags);
            String(O.Name);
            // Externalizable traits carry no member names, but the member values are still written
            // below in order.
            if (!O.IsExtended)
                for (const auto& Member : O.Values)
                    String(Member.first);
        }
        for (const auto& Member : O.Values)
            Value(*Member.second);
        if (O.HasDynamic) {
            for (const auto& Member : O.DynamicValues) {
                String(Member.first);
                Value(*Member.second);
            }
            // An empty name ends the dynamic members.
            U29(1);
        }
    }
};

inline std::string EncodeAMF3(const Halix::TAMFValue& Value)
{
    TAMF3Writer Writer;
    Writer.Value(Value);
    return Writer.Out;
}

} // namespace Fakes
