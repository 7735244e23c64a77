// What a "Range" header asks of a body, checked against the body's size.
#include "Halix/Utils/HttpServer.h"

#include <gtest/gtest.h>
#include <tuple>

using Halix::THttpByteRange;

TEST(HttpByteRangeTest, KeepsEveryRangeWithinTheBody)
{
    constexpr auto Whole = THttpByteRange::Whole, Partial = THttpByteRange::Partial,
                   None = THttpByteRange::Unsatisfiable;
    // Each row holds the header, the body size, the expected kind, the offset and the length. For
    // example, bytes=-100 of 559 is the last 100 bytes, starting at 459, and an end past the body
    // is cut, so 0-20000 gives 559 bytes.
    const std::tuple<const char*, size_t, THttpByteRange::TKind, size_t, size_t> Cases[] = {
        {"bytes=0-20000", 559, Partial, 0, 559}, // cut at the end
        {"bytes=10-19", 559, Partial, 10, 10},
        {"bytes=558-558", 559, Partial, 558, 1},
        {"bytes=100-", 559, Partial, 100, 459},
        {"bytes=-100", 559, Partial, 459, 100},
        {"bytes=-1000", 559, Partial, 0, 559},
        {"bytes=559-", 559, None, 0, 0},
        {"bytes=600-700", 559, None, 0, 0},
        {"bytes=-0", 559, None, 0, 0},
        {"bytes=0-", 0, None, 0, 0}, // nothing of an empty body
        {"bytes=-5", 0, None, 0, 0},
        {"bytes=99999999999999999999999-", 559, None, 0, 0},
        {"bytes=0-99999999999999999999999", 559, Partial, 0, 559},
        {"bytes=0-1, 5-6", 559, Whole, 0, 559},     // several: the whole body
        {"bytes=600-700,800-900", 559, None, 0, 0}, // ... unless none lies in it
        {"bytes=-", 559, Whole, 0, 559},
        {"bytes=5-3", 559, Whole, 0, 559}, // malformed: ignored
        {"bytes=a-3", 559, Whole, 0, 559},
        {"items=0-5", 559, Whole, 0, 559},
        {"", 559, Whole, 0, 559},
    };
    for (const auto& [Header, Size, Kind, Offset, Length] : Cases) {
        const THttpByteRange Range = Halix::HttpByteRange(Header, Size);
        EXPECT_EQ(Range.Kind, Kind) << Header << " of " << Size;
        // Offset and length are only checked when the range is satisfiable.
        if (Kind != THttpByteRange::Unsatisfiable) {
            EXPECT_EQ(Range.Offset, Offset) << Header << " of " << Size;
            EXPECT_EQ(Range.Length, Length) << Header << " of " << Size;
            // Whatever the header asks, a range that is kept never reaches past the body. The huge
            // numbers check that this holds without overflow.
            EXPECT_LE(Range.Offset + Range.Length, Size) << Header << " of " << Size;
        }
    }
}
