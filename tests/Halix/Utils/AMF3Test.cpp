#include "Halix/Utils/AMF3.h"

#include "Halix/Utils/Json.h"
#include "TestSupport.h"
#include "fakes/AMF3Writer.h"

#include <bit>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <locale>
#include <map>
#include <random>

using namespace Halix;

namespace {

std::string Bytes(std::initializer_list<int> List)
{
    std::string S;
    for (const int B : List)
        S += static_cast<char>(B);
    return S;
}

std::string Fixture(const std::string& Name)
{
    return TestSupport::ReadAll(TestSupport::FixturePath("amf3/" + Name));
}

// Random trees over small pools of texts, so that strings and traits repeat.
class TTreeMaker {
  public:
    explicit TTreeMaker(uint32_t Seed) : FRandom(Seed) {}

    TAMFValuePtr Make(int32_t Depth)
    {
        const int Kind = Pick(Depth > 0 ? 12 : 8);
        switch (Kind) {
        case 0:
            return Basic(TAMFType::AMF_UDF, int32_t{0});
        case 1:
            return Basic(TAMFType::AMF_NULL, int32_t{0});
        case 2:
            return Pick(2) ? Basic(TAMFType::AMF_TRUE, true) : Basic(TAMFType::AMF_FALSE, false);
        case 3:
            return Basic(TAMFType::AMF_INTEGER, static_cast<int32_t>(std::uniform_int_distribution<int32_t>(
                                                    -(1 << 28), (1 << 28) - 1)(FRandom)));
        case 4: {
            double D = 0;
            do
                D = std::bit_cast<double>(std::uniform_int_distribution<uint64_t>()(FRandom));
            while (std::isnan(D));
            return Basic(TAMFType::AMF_DOUBLE, D);
        }
        case 5:
        case 6:
            return Basic(TAMFType::AMF_STRING, Text());
        case 7:
            return Basic(TAMFType::AMF_DATE, int64_t{1500000000000} + Pick(1000000));
        case 8: {
            auto A = std::make_unique<TAMFArrayValue>();
            for (int I = Pick(4); I > 0; --I)
                A->Value.push_back(Make(Depth - 1));
            return A;
        }
        case 9: {
            auto D = std::make_unique<TAMFDictionaryValue>();
            D->IsWeak = Pick(2) == 1;
            for (int I = Pick(3); I > 0; --I)
                D->Value.emplace_back(Pick(2) ? Basic(TAMFType::AMF_STRING, Text())
                                              : Basic(TAMFType::AMF_INTEGER, int32_t{Pick(100)}),
                                      Make(Depth - 1));
            return D;
        }
        default:
            return Object(Depth);
        }
    }

  private:
    std::mt19937 FRandom;

    int Pick(int N) { return std::uniform_int_distribution<int>(0, N - 1)(FRandom); }
    std::string Text()
    {
        static const char* const Pool[] = {"",
                                           "a",
                                           "summonerName",
                                           "quote \" and \\",
                                           "\xC3\xA9t\xC3\xA9",
                                           "\xED\x95\x9C\xEA\xB5\xAD",
                                           "line\nbreak"};
        return Pool[Pick(7)];
    }
    static TAMFValuePtr Basic(TAMFType Type, TAMFBasicValue::TVariant V)
    {
        return std::make_unique<TAMFBasicValue>(Type, std::move(V));
    }
    TAMFValuePtr Object(int32_t Depth)
    {
        static const char* const Classes[] = {"", "com.x.PlayerStats", "com.x.Game"};
        static const char* const Members[] = {"teamId", "value", "statTypeName", "gameId"};
        auto O = std::make_unique<TAMFObjectValue>();
        O->Name = Classes[Pick(3)];
        O->HasDynamic = Pick(2) == 1;
        if (Pick(4) == 0) {
            O->IsExtended = true;
            auto A = std::make_unique<TAMFArrayValue>();
            A->Value.push_back(Make(Depth - 1));
            O->Values.emplace_back("arrayCollection", std::move(A));
        } else {
            // The member list depends on the class, as real traits do.
            const int Count = static_cast<int>(O->Name.size() % 4);
            for (int I = 0; I < Count; ++I)
                O->Values.emplace_back(Members[I], Make(Depth - 1));
        }
        if (O->HasDynamic)
            for (int I = Pick(3); I > 0; --I)
                O->DynamicValues.emplace_back(std::string("dyn") + Members[Pick(4)], Make(Depth - 1));
        return O;
    }
};

bool ParsesAsJson(const std::string& Text)
{
    std::string Error;
    const bool Ok = JsonParse(Text, &Error).has_value();
    if (!Ok)
        ADD_FAILURE() << Error << " in " << Text.substr(0, 200);
    return Ok;
}

} // namespace

TEST(AMF3Test, IntegersAtTheirByteLengthEdges)
{
    const struct {
        std::string In;
        int32_t Value;
    } Cases[] = {
        {Bytes({0x04, 0x7F}), 127},
        {Bytes({0x04, 0x81, 0x00}), 128},
        {Bytes({0x04, 0x80, 0xC0, 0x80, 0x00}), 2097152},
        {Bytes({0x04, 0xBF, 0xFF, 0xFF, 0xFF}), 268435455},
        {Bytes({0x04, 0xFF, 0xFF, 0xFF, 0xFF}), -1},
        {Bytes({0x04, 0xFF, 0xFF, 0xFF, 0xFE}), -2},
        {Bytes({0x04, 0xC0, 0x80, 0x80, 0x00}), -268435456},
    };
    for (const auto& C : Cases) {
        TAMF3Stream S(C.In);
        const auto& V = dynamic_cast<const TAMFBasicValue&>(S.Data());
        EXPECT_EQ(V.ValueType, TAMFType::AMF_INTEGER);
        EXPECT_EQ(std::get<int32_t>(V.Value), C.Value);
        EXPECT_EQ(S.Data().AsString(), std::to_string(C.Value));
    }
}

TEST(AMF3Test, StringTableSkipsTheEmptyStringAndToleratesUnknownReferences)
{
    // [ "ab", "", <ref 0>, <ref 1> ]: the empty string takes no slot; slot 1 was never sent.
    const std::string In =
        Bytes({0x09, 0x09, 0x01, 0x06, 0x05, 'a', 'b', 0x06, 0x01, 0x06, 0x00, 0x06, 0x02});
    EXPECT_EQ(AMF3ToJson(In), R"([ "ab", "", "ab", "referenceerror" ])");
}

TEST(AMF3Test, RenderingFollowsTheFixedSpacing)
{
    const struct {
        std::string In;
        std::string Json;
    } Cases[] = {
        {Bytes({0x09, 0x01, 0x01}), "[  ]"},
        {Bytes({0x00}), "0"},
        {Bytes({0x09, 0x07, 0x01, 0x01, 0x02, 0x03}), "[ null, false, true ]"},
        {Bytes({0x05, 0x40, 0x04, 0, 0, 0, 0, 0, 0}), "2.5"},
        {Bytes({0x05, 0x3E, 0xE4, 0xF8, 0xB5, 0x88, 0xE3, 0x68, 0xF1}), "1E-5"},
        {Bytes({0x05, 0x44, 0x15, 0xAF, 0x1D, 0x78, 0xB5, 0x8C, 0x40}), "1E20"},
        {Bytes({0x06, 0x0B, 'a', '"', 'b', '\\', 0x01}), R"("a\"b\\\u0001")"},
        // Anonymous object with a sealed and a dynamic member.
        {Bytes({0x0A, 0x1B, 0x01, 0x03, 'x', 0x04, 0x05, 0x03, 'y', 0x01, 0x01}),
         R"({ "_className": "", "x": 5, "y": null })"},
        // Dictionary: a string key is its text, any other key "dict".
        {Bytes({0x11, 0x05, 0x00, 0x06, 0x03, 'k', 0x04, 0x01, 0x04, 0x02, 0x03}),
         R"({ "k": 1, "dict": true })"},
        {Bytes({0x11, 0x01, 0x01}), "{  }"},
        {Bytes({0x08, 0x01, 0x42, 0x76, 0x80, 0x6B, 0x5B, 0xC0, 0x00, 0x00}), "1546300800000"},
    };
    for (const auto& C : Cases) {
        EXPECT_EQ(AMF3ToJson(C.In), C.Json);
        ParsesAsJson(AMF3ToJson(C.In));
    }
}

TEST(AMF3Test, AReferenceRepeatsTheValueAndConsumesOnlyItsHeader)
{
    // [ {a: 1}, <object ref 1>, 7 ]: the array itself is reference 0.
    const std::string In =
        Bytes({0x09, 0x07, 0x01, 0x0A, 0x13, 0x01, 0x03, 'a', 0x04, 0x01, 0x0A, 0x02, 0x04, 0x07});
    EXPECT_EQ(AMF3ToJson(In), R"([ { "_className": "", "a": 1 }, { "_className": "", "a": 1 }, 7 ])");

    // An array sent again by reference is a copy marked as such, not the same node.
    TAMF3Stream S(Bytes({0x09, 0x05, 0x01, 0x09, 0x03, 0x01, 0x04, 0x09, 0x09, 0x02}));
    const auto& Outer = dynamic_cast<const TAMFArrayValue&>(S.Data());
    const auto& First = dynamic_cast<const TAMFArrayValue&>(*Outer.Value[0]);
    const auto& Second = dynamic_cast<const TAMFArrayValue&>(*Outer.Value[1]);
    EXPECT_FALSE(First.IsReference);
    EXPECT_TRUE(Second.IsReference);
    EXPECT_NE(&First, &Second);
    EXPECT_TRUE(First.Equals(Second));
    EXPECT_EQ(Outer.AsString(), "[ [ 9 ], [ 9 ] ]");
}

TEST(AMF3Test, PublicVectors)
{
    const struct {
        const char* File;
        const char* Json; // nullptr: the decode fails
    } Cases[] = {
        {"amf3-0.bin", "0"},
        {"amf3-undefined.bin", "0"},
        {"amf3-null.bin", "null"},
        {"amf3-true.bin", "true"},
        {"amf3-integer-2byte.bin", "128"},
        {"amf3-integer-3byte.bin", "16384"},
        {"amf3-max.bin", "268435455"},
        {"amf3-float.bin", "3.5"},
        {"amf3-bignum.bin", "1.0715086071862673E301"},
        {"amf3-large-min.bin", "-268435457"},
        {"amf3-string.bin", R"("String . String")"},
        {"amf3-symbol.bin", R"("foo")"},
        {"amf3-date.bin", "0"},
        {"amf3-date-minus-millis.bin", "-1"},
        {"amf3-date-ref.bin", "[ 0, 0 ]"},
        {"amf3-primitive-array.bin", "[ 1, 2, 3, 4, 5 ]"},
        {"amf3-empty-array-ref.bin", "[ [  ], [  ], [  ], [  ] ]"},
        {"amf3-empty-string-ref.bin", R"([ "", "" ])"},
        {"amf3-encoded-string-ref.bin", "[ \"this is a \xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88\", \"this is a "
                                        "\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88\" ]"},
        {"amf3-typed-object.bin", R"({ "_className": "org.amf.ASClass", "foo": "bar", "baz": null })"},
        {"amf3-dynamic-object.bin",
         R"({ "_className": "", "property_one": "foo", "another_public_property": "a_public_value", "nil_property": null })"},
        {"amf3-array-collection.bin",
         R"({ "_className": "flex.messaging.io.ArrayCollection", "arrayCollection": [ "foo", "bar" ] })"},
        // The second collection's array is sent inline, the third element is a reference to it.
        {"amf3-complex-array-collection.bin",
         R"([ { "_className": "flex.messaging.io.ArrayCollection", "arrayCollection": [ "foo", "bar" ] }, )"
         R"({ "_className": "flex.messaging.io.ArrayCollection", "arrayCollection": [ )"
         R"({ "_className": "org.amf.ASClass", "foo": "bar", "baz": null }, )"
         R"({ "_className": "org.amf.ASClass", "foo": "asdf", "baz": null } ] }, )"
         R"({ "_className": "flex.messaging.io.ArrayCollection", "arrayCollection": [ )"
         R"({ "_className": "org.amf.ASClass", "foo": "bar", "baz": null }, )"
         R"({ "_className": "org.amf.ASClass", "foo": "asdf", "baz": null } ] } ])"},
        // A child refers to its parent while the parent is still being read: the copy holds what
        // the parent had so far (no members yet), and the tree stays a tree.
        {"amf3-graph-member.bin",
         R"({ "_className": "", "children": [ { "_className": "", "children": [  ], "parent": { "_className": "" } }, )"
         R"({ "_className": "", "children": [  ], "parent": { "_className": "" } } ], "parent": null })"},
        {"amf3-mixed-array.bin",
         R"([ { "_className": "", "foo_one": "bar_one" }, { "_className": "", "foo_two": "" }, )"
         R"({ "_className": "", "foo_three": 42 }, { "_className": "" }, [ { "_className": "", "foo_one": "bar_one" }, )"
         R"({ "_className": "", "foo_two": "" }, { "_className": "", "foo_three": 42 } ], [  ], 42, "", [  ], "", )"
         R"({ "_className": "" }, "bar_one", { "_className": "", "foo_three": 42 } ])"},
        // One string key and one object key.
        {"amf3-dictionary.bin", R"({ "bar": "asdf1", "dict": "asdf2" })"},
        {"amf3-empty-dictionary.bin", "{  }"},
        {"amf3-externalizable.bin", nullptr},
        {"amf3-associative-array.bin", nullptr},
        {"amf3-bad-object-ref.bin", nullptr},
        {"amf3-bad-trait-ref.bin", nullptr},
        {"amf3-byte-array.bin", nullptr},
        {"amf3-date-invalid-millis.bin", nullptr},
        {"amf3-double-partial.bin", nullptr},
        {"amf3-string-partial.bin", nullptr},
        {"amf3-unknown-marker.bin", nullptr},
        {"amf3-vector-int.bin", nullptr},
        {"amf3-vector-int-partial.bin", nullptr},
        {"amf3-vector-partial.bin", nullptr},
        {"amf3-vector-uint-partial.bin", nullptr},
        {"amf3-xml.bin", nullptr},
        {"amf3-xml-doc.bin", nullptr},
        {"amf3-xml-partial.bin", nullptr},
    };
    for (const auto& C : Cases) {
        SCOPED_TRACE(C.File);
        const std::string In = Fixture(C.File);
        ASSERT_FALSE(In.empty());
        if (C.Json) {
            const std::string Json = AMF3ToJson(In);
            EXPECT_EQ(Json, C.Json);
            ParsesAsJson(Json);
        } else {
            EXPECT_THROW(AMF3ToJson(In), EAMFError);
        }
    }
}

TEST(AMF3Test, MalformedInputFails)
{
    const struct {
        const char* What;
        std::string In;
    } Cases[] = {
        {"nothing", ""},
        {"byte array deep inside", Bytes({0x09, 0x05, 0x01, 0x04, 0x01, 0x09, 0x03, 0x01, 0x0C, 0x01})},
        {"marker with the high bit", Bytes({0x84, 0x01})},
        {"negative array header", Bytes({0x09, 0xFF, 0xFF, 0xFF, 0xFF})},
        {"negative object header", Bytes({0x0A, 0xC0, 0x80, 0x80, 0x01})},
        {"array reference beyond the table", Bytes({0x09, 0x02})},
        {"date reference to an array", Bytes({0x09, 0x03, 0x01, 0x08, 0x00})},
        {"weak-keys flag 2", Bytes({0x11, 0x01, 0x02})},
        {"string longer than the data", Bytes({0x06, 0x09, 'a'})},
        {"truncated U29", Bytes({0x04, 0x81})},
        {"array count past the data", Bytes({0x09, 0x07, 0x01, 0x04, 0x01})},
        {"array collection without an array", Bytes({0x0A, 0x07, 0x03, 'C', 0x04, 0x01})},
    };
    for (const auto& C : Cases)
        EXPECT_THROW(AMF3ToJson(C.In), EAMFError) << C.What;
}

TEST(AMF3Test, TextIsAlwaysValidJson)
{
    const struct {
        const char* What;
        std::string In;
        std::string Json;
    } Cases[] = {
        {"invalid UTF-8", Bytes({0x06, 0x07, 'a', 0xFF, 0xC3}), "\"a\xEF\xBF\xBD\xEF\xBF\xBD\""},
        {"NaN", Bytes({0x05, 0x7F, 0xF8, 0, 0, 0, 0, 0, 0}), "null"},
        {"infinity", Bytes({0x05, 0x7F, 0xF0, 0, 0, 0, 0, 0, 0}), "null"},
        {"minus infinity", Bytes({0x05, 0xFF, 0xF0, 0, 0, 0, 0, 0, 0}), "null"},
        {"control characters", Bytes({0x06, 0x07, 0x00, 0x1F, '\t'}), R"("\u0000\u001f\t")"},
    };
    for (const auto& C : Cases) {
        const std::string Json = AMF3ToJson(C.In);
        EXPECT_EQ(Json, C.Json) << C.What;
        ParsesAsJson(Json);
    }
}

TEST(AMF3Test, DoublesIgnoreTheUsersDecimalComma)
{
    struct TComma : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
    };
    const std::locale Saved = std::locale::global(std::locale(std::locale::classic(), new TComma));
    const std::string Json = AMF3ToJson(Bytes({0x05, 0x40, 0x04, 0, 0, 0, 0, 0, 0}));
    std::locale::global(Saved);
    EXPECT_EQ(Json, "2.5");
}

TEST(AMF3Test, ExpandingReferencesFailInsteadOfExhaustingMemory)
{
    // a0 = [1]; a(n) = [ref a(n-1), ref a(n-1)]: 40 doublings would be 2^40 nodes. Each array
    // is the next entry of the object table (the outer array is entry 0).
    std::string In = Bytes({0x09, 0x53, 0x01, 0x09, 0x03, 0x01, 0x04, 0x01});
    for (int N = 1; N <= 40; ++N)
        In += Bytes({0x09, 0x05, 0x01, 0x09, N << 1, 0x09, N << 1});
    EXPECT_THROW(
        {
            try {
                AMF3ToJson(In);
            } catch (const EAMFError& E) {
                EXPECT_NE(std::string(E.what()).find("too large"), std::string::npos) << E.what();
                throw;
            }
        },
        EAMFError);

    // Twelve doublings (4096 leaves) stay far below the limit and decode.
    std::string Small = Bytes({0x09, 0x1B, 0x01, 0x09, 0x03, 0x01, 0x04, 0x01});
    for (int N = 1; N <= 12; ++N)
        Small += Bytes({0x09, 0x05, 0x01, 0x09, N << 1, 0x09, N << 1});
    const std::string Json = AMF3ToJson(Small);
    ASSERT_TRUE(ParsesAsJson(Json));
    EXPECT_EQ(JsonParse(Json)->at(12).dump().size(), 3 * 4096 + 3 * 4095);
}

TEST(AMF3Test, NestingIsBounded)
{
    const auto Nested = [](int Levels) {
        std::string S;
        for (int I = 0; I < Levels; ++I)
            S += Bytes({0x09, 0x03, 0x01});
        return S + Bytes({0x04, 0x01});
    };
    EXPECT_TRUE(ParsesAsJson(AMF3ToJson(Nested(MaxAMFDepth))));
    EXPECT_THROW(AMF3ToJson(Nested(MaxAMFDepth + 1)), EAMFError);
    EXPECT_THROW(AMF3ToJson(Nested(100000)), EAMFError);

    // A reference cannot stack a deep value below another deep one: [ deep200, [..200.. ref] ].
    std::string In = Bytes({0x09, 0x05, 0x01}) + Nested(200);
    for (int I = 0; I < 200; ++I)
        In += Bytes({0x09, 0x03, 0x01});
    In += Bytes({0x09, 0x02});
    EXPECT_THROW(AMF3ToJson(In), EAMFError);
}

TEST(AMF3Test, RoundTripsThroughAnEncoder)
{
    for (uint32_t Seed = 1; Seed <= 300; ++Seed) {
        SCOPED_TRACE(Seed);
        TTreeMaker Maker(Seed);
        const auto Tree = Maker.Make(5);
        Fakes::TAMF3Writer Encoder;
        Encoder.Value(*Tree);
        TAMF3Stream S(Encoder.Out + "trailing bytes are ignored");
        ASSERT_TRUE(S.Data().Equals(*Tree)) << S.Data().AsString() << "\n" << Tree->AsString();
        ParsesAsJson(S.Data().AsString());
        EXPECT_TRUE(Tree->Clone()->Equals(*Tree));
    }
}
