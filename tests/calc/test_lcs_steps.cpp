// The Imin rows of the largest-cluster profile: each one first + i * step,
// and no step that cannot tell two rows apart.
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>

#include "calc/cmd_lcsprof.h"

namespace {

std::string Written(float v)
{
    std::ostringstream s;
    s << static_cast<double>(v);
    return s.str();
}

TEST(LcsProfileImins, EachRowIsFirstPlusIStepUpToTheLast)
{
    struct Case {
        float first, last, step;
        std::size_t rows;
        const char* lastRow;
    };
    const Case cases[] = {
        {0.0f, 9.0f, 1.0f, 10, "9"},
        {0.0f, 1.0f, 0.5f, 3, "1"},
        // A running sum reached 1.0000001 here and left the last row out.
        {0.0f, 1.0f, 0.1f, 11, "1"},
        // ... and wrote 4.99002 for the 500th row.
        {0.0f, 5.0f, 0.01f, 501, "5"},
        {1.0f, 2.0f, 5.0f, 1, "1"},
        {2.5f, 3.0f, 0.3f, 2, "2.8"},
        {0.0f, 1.0f, 0.000001f, 1000001, "1"},
    };
    for (const Case& c : cases) {
        const auto imins = LcsProfileImins(c.first, c.last, c.step);
        ASSERT_TRUE(imins.has_value()) << c.step;
        ASSERT_EQ(imins->size(), c.rows) << c.step;
        EXPECT_EQ(Written(imins->back()), c.lastRow) << c.step;
        for (std::size_t i = 0; i < imins->size(); i += 97)
            ASSERT_EQ((*imins)[i], static_cast<float>(static_cast<double>(c.first) +
                                                      static_cast<double>(i) * static_cast<double>(c.step)))
                << c.step << " row " << i;
    }
    // The 500th row of 0 by 0.01 reads as what it is meant to be.
    EXPECT_EQ(Written((*LcsProfileImins(0.0f, 5.0f, 0.01f))[499]), "4.99");
}

TEST(LcsProfileImins, AStepThatCannotMoveTheIminIsRefused)
{
    struct Case {
        float first, last, step;
    };
    const Case cases[] = {
        {2.0f, 3.0f, 0.0000001f},   // 2 + step is 2 again as a float
        {0.0f, 3.0f, 0.0000001f},   // moves the float, but rows read the same from 0.1 on
        {1000.0f, 1001.0f, 0.001f}, // 1000 and 1000.001 are both written 1000
        {100000.0f, 100010.0f, 0.5f},
        {0.0f, 1.0f, 0.0f},
    };
    for (const Case& c : cases)
        EXPECT_FALSE(LcsProfileImins(c.first, c.last, c.step).has_value()) << c.first << " " << c.step;
    // The refused steps give no rows rather than repeated ones.
    EXPECT_TRUE(LcsProfileRows({}, {}, 4, 0.0f, 3.0f, 0.0000001f).empty());
}

}  // namespace
