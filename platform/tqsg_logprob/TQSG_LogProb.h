// Log-domain addition of probabilities held as integer logarithms to base
// 1.0001 (ln p / ln 1.0001; probability zero is -690810000).
//
// Addition_Table[d] is the correction, in the same unit, for the sum of two
// probabilities whose logarithms differ by d: log(a + b) = max + table[max - min].
// Past Table_Size the correction rounds to zero.
#ifndef TQ_TQSG_LOGPROB_H
#define TQ_TQSG_LOGPROB_H

#include <cstdint>

namespace TQSG_LogProb {

extern const int32_t Table_Size;
extern const int16_t* const Addition_Table;

// Log zero and the largest log value a sum may reach.
inline constexpr int32_t kLogZero = -690810000;

// Adds the probability of log value `a` to the accumulator `s` (both clamped
// to [kLogZero, INT32_MAX]); log zero on either side leaves the other one.
inline int32_t LogAdd(int32_t s, int32_t a) {
    int64_t larger, smaller;
    if (a < s) {
        larger = s;
        smaller = a;
    } else {
        larger = a;
        smaller = s;
    }
    int64_t sum = larger;
    if (smaller > kLogZero && larger - smaller < Table_Size)
        sum += Addition_Table[larger - smaller];
    if (sum > INT32_MAX) sum = INT32_MAX;
    if (sum < kLogZero) sum = kLogZero;
    return static_cast<int32_t>(sum);
}

}  // namespace TQSG_LogProb

#endif
