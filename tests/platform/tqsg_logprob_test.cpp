// The log-addition table and the log-add rule.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "TQSG_LogProb.h"

namespace {

using TQSG_LogProb::Addition_Table;
using TQSG_LogProb::kLogZero;
using TQSG_LogProb::LogAdd;
using TQSG_LogProb::Table_Size;

TEST(LogAdditionTable, EachEntryCorrectsTheSumOfTwoProbabilities) {
    ASSERT_GT(Table_Size, 0);
    EXPECT_EQ(Addition_Table[0], 6932);  // ln 2 / ln 1.0001
    // Entries count in steps of ln 1.0001, so entry d is ln(1 + 1.0001^-d) / ln 1.0001. At d = 0
    // that is 0.693147 / 0.000099995, about 6931.8, stored as 6932.
    const double unit = std::log(1.0001);
    for (int d = 0; d < Table_Size; d += 97) {
        SCOPED_TRACE(d);
        const double exact = std::log1p(std::pow(1.0001, -d)) / unit;
        // Half a unit is the most that rounding to the nearest whole number can be off.
        EXPECT_LE(std::fabs(Addition_Table[d] - exact), 0.5);
    }
    // Past the end the correction would round to nothing.
    EXPECT_LT(std::log1p(std::pow(1.0001, -Table_Size)) / unit, 0.5);
    // With the check above this pins the table's length: the last entry still adds something, and
    // the next would round to 0.
    EXPECT_GE(Addition_Table[Table_Size - 1], 1);
}

TEST(LogAdd, Table) {
    struct Case {
        const char* name;
        int s, a, want;
    };
    // The first difference without an entry: -far - 5 and -5 lie exactly Table_Size apart.
    const int far = Table_Size;
    // -2000 and -1000 differ by 1000, so entry 1000 is added to the larger value, -1000. For two
    // INT_MAX values the entry at 0 would overflow an int, so the result has to stop at INT_MAX.
    const Case cases[] = {
        {"equal values add the entry at 0", -1000, -1000, -1000 + 6932},
        {"the larger value takes the correction", -2000, -1000, -1000 + Addition_Table[1000]},
        {"either order", -1000, -2000, -1000 + Addition_Table[1000]},
        {"a difference at the table size leaves the larger", -far - 5, -5, -5},
        {"the other way round too", -5, -far - 5, -5},
        {"log zero adds nothing", kLogZero, -700, -700},
        {"into log zero nothing is added", -700, kLogZero, -700},
        {"log zero and log zero", kLogZero, kLogZero, kLogZero},
        {"a sum held at the top of the range", INT_MAX, INT_MAX, INT_MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LogAdd(c.s, c.a), c.want);
    }
}

}  // namespace
