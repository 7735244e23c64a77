#include "Halix/Utils/ProgressLine.h"

#include <gtest/gtest.h>
#include <sstream>

using namespace Halix;
using namespace std::chrono_literals;

TEST(ProgressLine, DrawsInPlaceAndClearsItself)
{
    std::ostringstream Out;
    {
        TProgressLine Line(Out, "Converting", 0ms, 0ms);
        Line.Update(1, 4);
        Line.Update(40, 40);
    }
    EXPECT_EQ(Out.str(),
              "\rConverting 25% (1 of 4)\rConverting 100% (40 of 40)\r" + std::string(26, ' ') + "\r");
}

TEST(ProgressLine, QuickWorkPrintsNothing)
{
    std::ostringstream Out;
    {
        TProgressLine Line(Out, "Converting", 1h);
        Line.Update(1, 2);
        Line.Update(2, 2);
    }
    EXPECT_EQ(Out.str(), "");
}
