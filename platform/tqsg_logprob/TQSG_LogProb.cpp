// The log-addition table, computed once when the library is loaded.
#include "TQSG_LogProb.h"

#include <cmath>
#include <vector>

namespace {

const double kLnBase = std::log(1.0001);

// Entry d = round(ln(1 + 1.0001^-d) / ln 1.0001); the table ends where the
// entry has rounded down to zero.
std::vector<int16_t> BuildTable() {
    std::vector<int16_t> table;
    for (int32_t d = 0;; ++d) {
        const double correction = std::log1p(std::exp(-d * kLnBase)) / kLnBase;
        const long rounded = std::lround(correction);
        if (rounded == 0) break;
        table.push_back(static_cast<int16_t>(rounded));
    }
    return table;
}

const std::vector<int16_t>& Table() {
    static const std::vector<int16_t> table = BuildTable();
    return table;
}

}  // namespace

namespace TQSG_LogProb {

const int32_t Table_Size = static_cast<int32_t>(Table().size());
const int16_t* const Addition_Table = Table().data();

}  // namespace TQSG_LogProb
