// Index checks of the list getters: an index outside its list throws
// std::out_of_range with the one text every getter of the libraries gives,
// "vector::_M_range_check", whatever the list's type or the index's sign.
#ifndef TQ_CORE_INDEXCHECK_H
#define TQ_CORE_INDEXCHECK_H

#include <cstddef>
#include <stdexcept>
#include <type_traits>

inline constexpr char kIndexOutOfRangeText[] = "vector::_M_range_check";

// `i` as a position in a list of `size` elements; a negative index is refused.
template <class Index>
size_t CheckedIndex(Index i, size_t size) {
    static_assert(std::is_integral<Index>::value, "an index is an integer");
    if constexpr (std::is_signed<Index>::value) {
        if (i < 0) throw std::out_of_range(kIndexOutOfRangeText);
    }
    if (static_cast<size_t>(i) >= size) throw std::out_of_range(kIndexOutOfRangeText);
    return static_cast<size_t>(i);
}

// Element i of a list with size() and operator[], checked.
template <class List, class Index>
decltype(auto) CheckedAt(List& list, Index i) {
    return list[CheckedIndex(i, list.size())];
}

#endif
