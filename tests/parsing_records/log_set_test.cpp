// Grammar-log sets: private copies in append order, lookup and the stored record.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "clsTypedBTS.h"
#include "parsing/T_SRGSLogSet.h"
#include "parsing_records/RecordTestUtil.h"

namespace {

using records_test::Carried;
using records_test::Image;

// The uri tells one log from another in the checks on order and copies.
clsTypedBTS Log(const char* uri) {
    clsTypedBTS log(4096);
    log.AddString(uri, "GP_URI", -1);
    log.AddInt(2, "GP_COUNT", -1);
    return log;
}

TEST(GrammarLogSet, AppendCopiesAndLookup) {
    T_SRGSLogSet set;
    EXPECT_EQ(set.Size(), 0);
    clsTypedBTS first = Log("a.gram");
    set.AppendLogBTS(first);
    set.AppendLogBTS(Log("b.gram"));
    first.AddString("changed", "GP_URI", -1);  // the set holds its own copy
    ASSERT_EQ(set.Size(), 2);
    EXPECT_STREQ(set.GetLog(0).GetString("GP_URI", -1), "a.gram");
    EXPECT_STREQ(set.GetLog(1).GetString("GP_URI", -1), "b.gram");
    // With two logs the valid indices are 0 and 1, so these are just below the range, just past it
    // and far outside.
    for (int bad : {-1, 2, 1000}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(set.GetLog(bad), std::out_of_range);
    }

    T_SRGSLogSet copy(set), assigned;
    // A log held before the assignment must be replaced: the size expected below is 2, not 3.
    assigned.AppendLogBTS(Log("old.gram"));
    assigned = set;
    const T_SRGSLogSet& same = assigned;
    assigned = same;
    // Emptying the source after the copies were made shows that each of them holds logs of its
    // own.
    set.Clear();
    EXPECT_EQ(set.Size(), 0);
    EXPECT_THROW(set.GetLog(0), std::out_of_range);
    for (const T_SRGSLogSet* other : {&copy, &assigned}) {
        ASSERT_EQ(other->Size(), 2);
        EXPECT_STREQ(other->GetLog(1).GetString("GP_URI", -1), "b.gram");
    }
}

TEST(GrammarLogSet, StoredRecord) {
    // The set of 0 logs still stores its count, so a reader can tell an empty set from a missing
    // record.
    for (int n : {0, 1, 3}) {
        SCOPED_TRACE(n);
        T_SRGSLogSet set;
        for (int i = 0; i < n; ++i) set.AppendLogBTS(Log(("g" + std::to_string(i)).c_str()));
        clsTypedBTS tree(4096);
        tree.AddString("left over", "OTHER", -1);
        EXPECT_EQ(set.AddToBTS(tree), 0);
        EXPECT_FALSE(tree.KeyExists("OTHER", -1));
        // One entry for each log plus the count, so 3 logs give 4 entries.
        EXPECT_EQ(tree.EntryCount(), static_cast<size_t>(n) + 1);

        const clsTypedBTS carried = Carried(tree);
        ASSERT_EQ(carried.GetDataType("NUMBER_SRGS_GRAMMAR_LOG", -1), clsTypedBTS::BTS_INT);
        EXPECT_EQ(carried.GetInt("NUMBER_SRGS_GRAMMAR_LOG", -1), n);
        for (int i = 0; i < n; ++i) {
            clsTypedBTS log(4096);
            ASSERT_TRUE(carried.GetBTS(log, "SRGS_GRAMMAR_LOG", false, i));
            EXPECT_EQ(Image(log), Image(set.GetLog(i)));
        }
        // Logs are stored at 0 to n - 1, so nothing may stand at index n; for the empty set that
        // is index 0.
        EXPECT_FALSE(carried.KeyExists("SRGS_GRAMMAR_LOG", n));
    }
}

}  // namespace
