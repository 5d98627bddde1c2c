// Shared helpers of the record tests: carrying a record the way a caller does and
// comparing trees by their stored image.
#ifndef TQ_TESTS_PARSING_RECORDS_RECORDTESTUTIL_H
#define TQ_TESTS_PARSING_RECORDS_RECORDTESTUTIL_H

#include <gtest/gtest.h>

#include <vector>

#include "clsTypedBTS.h"

namespace records_test {

inline std::vector<unsigned char> Image(const clsTypedBTS& tree) {
    std::vector<unsigned char> image;
    EXPECT_EQ(tree.WriteBTSImage(image), 0);
    return image;
}

// The record nested at index 2 of a caller's tree beside other entries of the
// same key, written to a memory image, read back and taken out again.
inline clsTypedBTS Carried(const clsTypedBTS& record) {
    clsTypedBTS outer(4096);
    outer.AddInt(7, "RECORD", 1);
    outer.AddBTS(record, "RECORD", 2, 0);
    outer.AddString("after", "RECORD", 3);
    const std::vector<unsigned char> image = Image(outer);
    clsTypedBTS back(4096);
    EXPECT_EQ(back.ExistingBTS(image.data(), image.size(), true), 0);
    clsTypedBTS inner(4096);
    EXPECT_TRUE(back.GetBTS(inner, "RECORD", true, 2));
    return inner;
}

}  // namespace records_test

#endif
