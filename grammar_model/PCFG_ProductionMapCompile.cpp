// Compiling the rule map of an ABNF_Grammar (or a list of rules in rule-map
// order) into the production map's flat tables, with dictionary pronunciations
// of the terminal words when asked.
//
// The compile reads the rules once, in order: the grammar only through its rule
// iterator. Every symbol that the PCFG_Symbol order holds equal gets one record
// (the first one met gives the record its texts); every distinct text is stored
// once.
//
// The rule map's nodes lie scattered in memory, so they are read in one pass
// only: symbols are found again through a hash index of compact keys, texts are
// kept as prefixes beside their views, and everything after that pass works on
// contiguous arrays. Its sorts are radix sorts, so that for most grammars the
// cost grows in proportion to the size of the grammar.
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <list>
#include <memory>
#include <numeric>
#include <string>
#include <string_view>
#include <vector>

#include "DICT.h"
#include "core/PageMemory.h"
#include "core/GuardedCall.h"
#include "grammar_model/PCFG_ProductionMap.h"
#include "grammar_model/PCFG_Symbol.h"
#include "grammar_sources/ABNF_Grammar.h"

namespace {

// Language code prefix (compared over `length` characters, without regard to
// case) to dictionary name; the first match wins.
const struct {
    const char* code;
    size_t length;
    const char* dictionary;
} kDictionaries[] = {
    {"EN-US-DI", 8, "AmericanEnglish"},
    {"EN-AU-DI", 8, "AustralianEnglish"},
    {"EN-AU", 5, "AustralianEnglish"},
    {"EN-GB-DI", 8, "BritishEnglish"},
    {"EN-GB", 5, "BritishEnglish"},
    {"EN", 2, "AmericanEnglish"},
    {"ES-MX-DI", 8, "MexicanSpanishDigits"},
    {"ES-MX", 5, "MexicanSpanish"},
    {"ES-CO-DI", 8, "ColombianSpanishDigits"},
    {"ES-CO", 5, "ColombianSpanish"},
    {"ES-DI", 5, "SpanishDigits"},
    {"ES", 2, "Spanish"},
    {"FR-CA-DI", 8, "CanadianFrenchDigits"},
    // Over 8 characters: the comparison ends at the row's NUL, so only FR-CA
    // itself matches.
    {"FR-CA", 8, "CanadianFrench"},
    {"FR-DI", 5, "FrenchDigits"},
    {"FR", 2, "French"},
    {"DE-DE-DI", 8, "GermanDigits"},
    {"DE-DE", 5, "GermanDigits"},
};
const char kDefaultDictionary[] = "AmericanEnglish";

bool IsWord(int type) { return type == PCFG_Symbol::TER || type == PCFG_Symbol::WILDCARD; }

// The scratch tables of the compile: large ones are the system's pages, given
// back when the table goes, so that they never add to the peak beside the
// records made after them.
template <class T>
using Scratch = std::vector<T, PageAllocator<T>>;

// Appends with growth by a quarter instead of doubling: the tables of a large
// grammar are built while its rule map is held, and a doubled table that is
// mostly empty would add to the peak.
template <class T>
void Append(Scratch<T>& v, const T& value) {
    if (v.size() == v.capacity()) v.reserve(v.size() + v.size() / 4 + 64);
    v.push_back(value);
}

// The first sixteen bytes of a text as two numbers whose order is the texts'
// byte order (texts hold no NUL, so the zero padding of a short text sorts
// first). With the length beside them, most comparisons of texts end here, and a
// text of up to sixteen bytes can be written out again without reading it. The
// last word is free for the user of the prefix.
struct TextPrefix {
    uint64_t high = 0;
    uint64_t low = 0;
    uint32_t size = 0;
    uint32_t tag = 0;

    TextPrefix() = default;
    explicit TextPrefix(std::string_view text) : size(static_cast<uint32_t>(text.size())) {
        unsigned char bytes[16] = {};
        std::memcpy(bytes, text.data(), std::min<size_t>(text.size(), sizeof bytes));
        high = BigEndian(bytes);
        low = BigEndian(bytes + 8);
    }
    bool Whole() const { return size <= 16; }
    // The first min(size, 16) bytes.
    void CopyTo(char* out) const {
        unsigned char bytes[16];
        ToBigEndian(high, bytes);
        ToBigEndian(low, bytes + 8);
        std::memcpy(out, bytes, std::min<size_t>(size, sizeof bytes));
    }

private:
    static uint64_t BigEndian(const unsigned char* bytes) {
        uint64_t word;
        std::memcpy(&word, bytes, sizeof word);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        word = __builtin_bswap64(word);
#endif
        return word;
    }
    static void ToBigEndian(uint64_t word, unsigned char* bytes) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        word = __builtin_bswap64(word);
#endif
        std::memcpy(bytes, &word, sizeof word);
    }
};

// Compares two texts through their prefixes, reading the texts only when the
// prefixes cannot decide.
int CompareTexts(const TextPrefix& a, std::string_view at, const TextPrefix& b, std::string_view bt) {
    if (a.high != b.high) return a.high < b.high ? -1 : 1;
    if (a.low != b.low) return a.low < b.low ? -1 : 1;
    if (a.Whole() && b.Whole()) return a.size == b.size ? 0 : (a.size < b.size ? -1 : 1);
    return at.compare(bt);
}

// The sorts of the compile. Items are ordered by a few 32-bit key words,
// compared as unsigned numbers one after another, and then by `less` (which
// must agree with the words). The items' numbers, each with one key word, are
// radix-sorted by that word; a run that shares it is sorted by the next word,
// or by `less` once it is short or the words are used up, unless the words so
// far already make its items equal. Linear in the items for most grammars,
// where a merge sort of the items themselves moves every item once per level.
// The items stay where they are: their order is the sorted numbers, which
// take no more room than the merge sort's buffer did.
struct Rank {
    uint32_t key;
    uint32_t item;
};

// Stable, eight bits at a time from the lowest; a digit that every key shares
// costs no pass, and is not even counted: counting the same bucket for every
// key would make each count wait for the one before.
void RadixSortRanks(Rank* ranks, Rank* spare, size_t n) {
    constexpr size_t kDigits = 4;
    uint32_t all_ones = ~0u, any_ones = 0;
    for (size_t i = 0; i < n; ++i) {
        all_ones &= ranks[i].key;
        any_ones |= ranks[i].key;
    }
    const uint32_t varying = all_ones ^ any_ones;
    if (varying == 0) return;
    uint32_t counts[kDigits][256] = {};
    for (size_t d = 0; d < kDigits; ++d) {
        if (((varying >> (8 * d)) & 0xFF) == 0) continue;
        uint32_t* const at = counts[d];
        for (size_t i = 0; i < n; ++i) ++at[(ranks[i].key >> (8 * d)) & 0xFF];
    }
    Rank* from = ranks;
    Rank* to = spare;
    for (size_t d = 0; d < kDigits; ++d) {
        if (((varying >> (8 * d)) & 0xFF) == 0) continue;
        uint32_t* const at = counts[d];
        uint32_t sum = 0;
        for (size_t b = 0; b < 256; ++b) {
            const uint32_t here = at[b];
            at[b] = sum;
            sum += here;
        }
        for (size_t i = 0; i < n; ++i) to[at[(from[i].key >> (8 * d)) & 0xFF]++] = from[i];
        std::swap(from, to);
    }
    if (from != ranks) std::memcpy(ranks, from, n * sizeof(Rank));
}

// `key_word(item, w)` for w < words; `equal(w, key)`: whether items that share
// words 0 to w, w being `key`, are equal; `less(item, item)`.
template <class Word, class Equal, class Less>
void SortRanks(Rank* ranks, Rank* spare, size_t n, unsigned word, unsigned words, const Word& key_word,
               const Equal& equal, const Less& less) {
    constexpr size_t kShortRun = 48;
    const auto by_less = [&less](const Rank& a, const Rank& b) { return less(a.item, b.item); };
    if (n <= kShortRun) {
        std::sort(ranks, ranks + n, by_less);
        return;
    }
    if (word == words) {
        // Merge sort: many texts that share their first sixteen bytes may come
        // in an order on which the quicksort's pivots degrade to its heap sort.
        std::stable_sort(ranks, ranks + n, by_less);
        return;
    }
    for (size_t i = 0; i < n; ++i) ranks[i].key = key_word(ranks[i].item, word);
    RadixSortRanks(ranks, spare, n);
    for (size_t begin = 0; begin < n;) {
        size_t end = begin + 1;
        while (end < n && ranks[end].key == ranks[begin].key) ++end;
        if (end - begin > 1 && !equal(word, ranks[begin].key))
            SortRanks(ranks + begin, spare, end - begin, word + 1, words, key_word, equal, less);
        begin = end;
    }
}

// The numbers of n items in their order.
template <class Word, class Equal, class Less>
Scratch<Rank> SortedRanks(size_t n, unsigned words, const Word& key_word, const Equal& equal, const Less& less) {
    Scratch<Rank> ranks(n);
    for (size_t i = 0; i < n; ++i) ranks[i].item = static_cast<uint32_t>(i);
    if (n > 1) {
        Scratch<Rank> spare(n);
        SortRanks(ranks.data(), spare.data(), n, 0, words, key_word, equal, less);
    }
    return ranks;
}

// Texts are ordered by their first sixteen bytes (four words), then by their
// sizes up to 17: a text of up to sixteen bytes comes before a longer one that
// it begins, and sizes beyond that decide nothing. Texts that share the five
// words and are up to sixteen bytes long are equal.
constexpr unsigned kTextWords = 5;
uint32_t TextWord(const TextPrefix& prefix, unsigned word) {
    switch (word) {
    case 0: return static_cast<uint32_t>(prefix.high >> 32);
    case 1: return static_cast<uint32_t>(prefix.high);
    case 2: return static_cast<uint32_t>(prefix.low >> 32);
    case 3: return static_cast<uint32_t>(prefix.low);
    default: return std::min<uint32_t>(prefix.size, 17);
    }
}
bool TextsEqual(unsigned word, uint32_t key) { return word == kTextWords - 1 && key <= 16; }

// A symbol reduced to what the PCFG_Symbol order looks at: the kind; for kinds
// above WILDCARD the scope; then the number of an unnamed rule (held in the
// prefix's first word) or the identifying text of the others. Fields the order
// ignores stay zero. The prefix's free word holds the distinct symbol's number.
struct SymbolKey {
    TextPrefix text;
    int32_t type = 0;
    int32_t scope = 0;
};

SymbolKey KeyOf(const PCFG_Symbol& s) {
    SymbolKey k;
    k.type = s.type;
    if (s.type <= PCFG_Symbol::WILDCARD) return k;  // one symbol per kind
    k.scope = s.scope_id;
    if (s.type > PCFG_Symbol::NR)
        k.text.high = s.id;  // unnamed rules, by number
    else
        k.text = TextPrefix(s.IdText());
    return k;
}

// The PCFG_Symbol order on keys: 0 for equal symbols, else the sign of the order.
// `at()` and `bt()` give the identifying texts of the keys' symbols; they are
// asked only when the prefixes cannot decide, so that the symbols themselves
// (scattered in memory) are seldom read.
template <class TextA, class TextB>
int CompareKeys(const SymbolKey& a, TextA at, const SymbolKey& b, TextB bt) {
    if (a.type != b.type) return a.type < b.type ? -1 : 1;
    if (a.type <= PCFG_Symbol::WILDCARD) return 0;
    if (a.scope != b.scope) return a.scope < b.scope ? -1 : 1;
    if (a.type > PCFG_Symbol::NR) return a.text.high == b.text.high ? 0 : (a.text.high < b.text.high ? -1 : 1);
    if (a.text.high != b.text.high) return a.text.high < b.text.high ? -1 : 1;
    if (a.text.low != b.text.low) return a.text.low < b.text.low ? -1 : 1;
    if (a.text.Whole() && b.text.Whole()) return a.text.size == b.text.size ? 0 : (a.text.size < b.text.size ? -1 : 1);
    return std::string_view(at()).compare(std::string_view(bt()));
}

// Open-addressing hash index over the keys of the distinct symbols met so far.
// A slot holds the symbol's number and the upper half of its hash: a probe
// that meets another symbol is turned away without reading that symbol's key,
// which in a large grammar is a cache miss of its own.
class SymbolIndex {
public:
    // The number of the symbol, added as a new one (key and first occurrence)
    // when not yet met; `key` and `h` are the symbol's KeyOf and HashOf.
    uint32_t FindOrAdd(const PCFG_Symbol& s, SymbolKey key, uint64_t h, Scratch<SymbolKey>& keys,
                       Scratch<const PCFG_Symbol*>& firsts) {
        if (keys.size() * 2 + 2 > slots_.size()) Grow(keys, firsts);
        const uint64_t check = h & kCheckBits;
        const size_t mask = slots_.size() - 1;
        for (size_t at = static_cast<size_t>(h) & mask;; at = (at + 1) & mask) {
            const uint64_t slot = slots_[at];
            if (slot == kEmpty) {
                key.text.tag = static_cast<uint32_t>(keys.size());
                slots_[at] = check | key.text.tag;
                Append(keys, key);
                Append(firsts, &s);
                return key.text.tag;
            }
            if ((slot & kCheckBits) != check) continue;
            const uint32_t d = static_cast<uint32_t>(slot);
            if (CompareKeys(keys[d], [&]() -> const std::string& { return firsts[d]->IdText(); }, key, [&]() -> const std::string& { return s.IdText(); }) == 0)
                return d;
        }
    }
    // Slots for `symbols` distinct symbols at once, so that an index of about
    // that many grows no more: the size it would reach by growing.
    void Reserve(size_t symbols) {
        size_t size = 1024;
        while (symbols * 2 + 2 > size) size *= 2;
        slots_.assign(size, kEmpty);
    }
    void Release() { Scratch<uint64_t>().swap(slots_); }
    // Asks for the first slot of a hash to be brought into the cache.
    void Prefetch(uint64_t h) const {
        if (!slots_.empty()) __builtin_prefetch(&slots_[static_cast<size_t>(h) & (slots_.size() - 1)]);
    }
    static uint64_t HashOf(const SymbolKey& k, const PCFG_Symbol& s) { return Hash(k, s.IdText()); }

private:
    static constexpr uint64_t kEmpty = UINT64_MAX;
    static constexpr uint64_t kCheckBits = 0xFFFFFFFF00000000ull;

    static uint64_t Hash(const SymbolKey& k, std::string_view id) {
        uint64_t h = static_cast<uint64_t>(k.type) * 0x9E3779B97F4A7C15ull;
        h ^= static_cast<uint64_t>(static_cast<uint32_t>(k.scope)) * 0xC2B2AE3D27D4EB4Full;
        h ^= k.text.high * 0x27D4EB2F165667C5ull;
        h ^= (k.text.low + k.text.size) * 0x94D049BB133111EBull;
        if (!k.text.Whole()) h ^= std::hash<std::string_view>()(id);
        h ^= h >> 31;
        h *= 0xBF58476D1CE4E5B9ull;  // the slot comes from the low bits, the check from the high
        return h ^ (h >> 29);
    }
    void Grow(const Scratch<SymbolKey>& keys, const Scratch<const PCFG_Symbol*>& firsts) {
        slots_.assign(slots_.empty() ? 1024 : slots_.size() * 2, kEmpty);
        const size_t mask = slots_.size() - 1;
        for (uint32_t d = 0; d < keys.size(); ++d) {
            const uint64_t h = Hash(keys[d], firsts[d]->IdText());
            size_t at = static_cast<size_t>(h) & mask;
            while (slots_[at] != kEmpty) at = (at + 1) & mask;
            slots_[at] = (h & kCheckBits) | d;
        }
    }
    Scratch<uint64_t> slots_;
};

// The symbol occurrences of the pass (each rule's left side, then its right
// side, for at most `limit` rules) keyed and hashed some way ahead of the pass,
// their index slots fetched into the cache meanwhile: in a large grammar each
// occurrence's slot is a cache miss, which the pass would otherwise wait for
// one at a time.
template <class RuleIt>
class Lookahead {
public:
    struct Keyed {
        const PCFG_Symbol* symbol = nullptr;
        const PCFG_Rule* rule = nullptr;  // set when the symbol is this rule's left side
        SymbolKey key;
        uint64_t hash = 0;
    };

    Lookahead(RuleIt begin, RuleIt end, size_t limit, const SymbolIndex& index)
        : rule_(begin), end_(end), limit_(limit), index_(index) {
        for (size_t i = 0; i < kDistance; ++i) Fill();
    }
    bool Done() const { return taken_ == filled_; }
    // The next occurrence of the pass; not when Done.
    Keyed Take() {
        const Keyed next = ring_[taken_++ % kDistance];
        Fill();
        return next;
    }

private:
    static constexpr size_t kDistance = 16;

    void Fill() {
        const PCFG_Rule* rule = nullptr;
        const PCFG_Symbol* s = NextOccurrence(rule);
        if (s == nullptr) return;
        Keyed& e = ring_[filled_++ % kDistance];
        e.symbol = s;
        e.rule = rule;
        e.key = KeyOf(*s);
        e.hash = SymbolIndex::HashOf(e.key, *s);
        index_.Prefetch(e.hash);
    }
    const PCFG_Symbol* NextOccurrence(const PCFG_Rule*& rule) {
        for (;;) {
            if (!in_rule_) {
                if (rule_ == end_ || rules_ == limit_) return nullptr;
                in_rule_ = true;
                ++rules_;
                symbol_ = rule_->rhs.begin();
                rule = &*rule_;
                return &rule_->lhs;
            }
            if (symbol_ != rule_->rhs.end()) return &*symbol_++;
            ++rule_;
            in_rule_ = false;
        }
    }

    RuleIt rule_;
    const RuleIt end_;
    const size_t limit_;
    const SymbolIndex& index_;
    size_t rules_ = 0;
    bool in_rule_ = false;
    std::list<PCFG_Symbol>::const_iterator symbol_;
    Keyed ring_[kDistance];
    size_t taken_ = 0;
    size_t filled_ = 0;
};

// Texts to be stored once each, in byte order. A text added with a slot learns
// the place it gets in the table part it is copied into.
class TextTable {
public:
    static constexpr uint32_t kNoSlot = UINT32_MAX;

    // Room for the texts of about `symbols` symbols.
    void Reserve(size_t symbols) {
        entries_.reserve(symbols);
        places_.reserve(2 * symbols);
    }
    void Add(std::string_view text, uint32_t slot) {
        Entry e{TextPrefix(text), text.data()};
        e.prefix.tag = slot;
        Append(entries_, e);
        if (slot != kNoSlot) NoteSlot(slot);
    }
    // The slot gets the place of another slot (its text equals that slot's).
    void Alias(uint32_t slot, uint32_t same_as) {
        aliases_.emplace_back(slot, same_as);
        NoteSlot(slot);
    }
    // Sorts and places the texts; `searchable` keeps them for Find. The order of
    // the distinct texts is kept at the front of the sorted numbers.
    void Finish(bool searchable) {
        // Equal texts keep any one copy, so the order among them is free.
        order_ = SortedRanks(
            entries_.size(), kTextWords, [this](uint32_t i, unsigned word) { return TextWord(entries_[i].prefix, word); },
            TextsEqual, [this](uint32_t a, uint32_t b) { return Compare(entries_[a], entries_[b]) < 0; });
        places_.assign(slots_, 0);
        size_t place = 0;
        size_t kept = 0;
        uint32_t start = 0;  // place of the last distinct text
        for (size_t i = 0; i < order_.size(); ++i) {
            const Rank r = order_[i];
            const Entry& e = entries_[r.item];
            if (kept == 0 || Compare(entries_[order_[kept - 1].item], e) != 0) {
                order_[kept++] = r;
                start = static_cast<uint32_t>(place);
                if (searchable) starts_.push_back(start);
                place += e.prefix.size + 1;
            }
            if (e.prefix.tag != kNoSlot) places_[e.prefix.tag] = start;
        }
        order_.resize(kept);
        for (const auto& alias : aliases_) places_[alias.first] = places_[alias.second];
        bytes_ = place;
        Scratch<std::pair<uint32_t, uint32_t>>().swap(aliases_);
    }
    size_t Place(uint32_t slot) const { return places_[slot]; }
    // The place of a text, or false when the table does not hold it (only
    // after Finish(true)).
    bool Find(std::string_view text, size_t& place) const {
        const Entry probe{TextPrefix(text), text.data()};
        const auto it = std::lower_bound(order_.begin(), order_.end(), probe,
                                         [this](const Rank& a, const Entry& b) { return Compare(entries_[a.item], b) < 0; });
        if (it == order_.end() || Compare(entries_[it->item], probe) != 0) return false;
        place = starts_[it - order_.begin()];
        return true;
    }
    size_t Bytes() const { return bytes_; }
    // Drops the sorted texts once they are copied out and no Find follows;
    // the places stay.
    void ReleaseTexts() {
        Scratch<Entry>().swap(entries_);
        Scratch<Rank>().swap(order_);
        Scratch<uint32_t>().swap(starts_);
    }
    // Writes the texts back to back, each with its NUL.
    void CopyTo(char* out) const {
        for (const Rank& r : order_) {
            const Entry& e = entries_[r.item];
            if (e.prefix.Whole())
                e.prefix.CopyTo(out);
            else
                std::memcpy(out, e.data, e.prefix.size);
            out += e.prefix.size;
            *out++ = '\0';
        }
    }

private:
    struct Entry {
        TextPrefix prefix;  // its free word holds the slot
        const char* data;
    };
    static int Compare(const Entry& a, const Entry& b) {
        return CompareTexts(a.prefix, std::string_view(a.data, a.prefix.size), b.prefix,
                            std::string_view(b.data, b.prefix.size));
    }
    // The places are made in Finish, for every slot up to the highest one.
    void NoteSlot(uint32_t slot) { slots_ = std::max(slots_, static_cast<size_t>(slot) + 1); }

    Scratch<Entry> entries_;
    Scratch<Rank> order_;  // after Finish: the distinct texts, in byte order
    Scratch<uint32_t> starts_;
    Scratch<uint32_t> places_;
    Scratch<std::pair<uint32_t, uint32_t>> aliases_;
    size_t slots_ = 0;
    size_t bytes_ = 0;
};

// ln(weight) / PCFG_LOG_SCALE rounded to the nearest integer, halves away from
// zero; PCFG_LOG_ZERO for weight 0.
int32_t WeightToLogProb(double weight) {
    // A negative or undefined weight has no logarithm; it is stored as
    // probability zero.
    if (!(weight > 0)) return PCFG_LOG_ZERO;
    const double scaled = std::log(weight) / PCFG_LOG_SCALE;
    const double rounded = weight > 1 ? scaled + 0.5 : scaled - 0.5;
    if (!(rounded < 2147483647.0)) return INT32_MAX;
    if (rounded <= static_cast<double>(PCFG_LOG_ZERO)) return PCFG_LOG_ZERO;
    return static_cast<int32_t>(rounded);  // truncation toward zero
}

// The dictionary of a header's language code; AmericanEnglish when no row matches.
const char* DictionaryName(const char* language) {
    const char* code = language ? language : "";
    for (const auto& row : kDictionaries)
        if (strncasecmp(code, row.code, row.length) == 0) return row.dictionary;
    return kDefaultDictionary;
}

}  // namespace

PCFG_ProductionMap::PCFG_ProductionMap(ABNF_Grammar& grammar) { LoadGrammar(grammar); }

template <class CompileWith>
void PCFG_ProductionMap::LoadWith(const char* language, bool pronounce, CompileWith compile) {
    const bool compiled = GuardedCall(
        [&] {
            if (!pronounce) {
                compile(nullptr);
                return true;
            }
            const char* name = DictionaryName(language);
            DICT dictionary;
            if (DICT::IsLanguageAvailable(name) != 0) {
                compile(nullptr);
                return true;
            }
            dictionary.LoadDictionary(name);
            compile(&dictionary);
            return true;
        },
        [](const char*) { return false; });
    if (compiled || symbol_table != nullptr) return;
    // Memory ran out before a new map had any tables: it becomes the default map.
    GuardedCall(
        [this] {
            AssembleDefault();
            return true;
        },
        [](const char*) { return false; });
}

template <class RuleIt>
void PCFG_ProductionMap::Compile(RuleIt begin, RuleIt end, size_t rule_total, DICT* dictionary) {
    // The one pass over the rule map, rule by rule (left side, then the right
    // side in order), then the three marker symbols. Each occurrence becomes the
    // number of its distinct symbol; a symbol met for the first time gives its
    // record the texts (slots 2d and 2d + 1 of the text table: display text and
    // identifying text). Later occurrences add their texts only when they differ.
    const size_t n_rules = rule_total;
    Scratch<int32_t> log_probs;  // the rule records are made once the pass is done
    log_probs.reserve(n_rules);
    Scratch<uint32_t> rhs_sizes;
    rhs_sizes.reserve(n_rules);
    Scratch<uint32_t> distinct_of;  // per occurrence, in pass order
    distinct_of.reserve(static_cast<size_t>(n_rules) * 2 + 3);
    Scratch<SymbolKey> keys;                   // per distinct symbol
    Scratch<const PCFG_Symbol*> firsts;   // per distinct symbol
    // Most grammars have about as many distinct symbols as rules.
    keys.reserve(static_cast<size_t>(n_rules) + 64);
    firsts.reserve(static_cast<size_t>(n_rules) + 64);
    Scratch<uint8_t> label_forms;  // per distinct symbol, its first occurrence's
    label_forms.reserve(static_cast<size_t>(n_rules) + 64);
    SymbolIndex index;
    index.Reserve(static_cast<size_t>(n_rules) + 64);
    TextTable texts;
    texts.Reserve(static_cast<size_t>(n_rules) + 64);
    const PCFG_Symbol* previous_lhs = nullptr;
    SymbolKey previous_lhs_key;
    uint32_t previous_lhs_distinct = 0;

    // Whether a symbol has the texts of one that the order holds equal to it
    // (so of its kind, with its identifying text), whose label is held in
    // `first_form`, without reading that one: for terminals, named rules and
    // tags the texts follow from the identifying text and from how the label
    // is held, unless the label is a text of its own.
    auto texts_follow = [](PCFG_Symbol::LabelForm first_form, const PCFG_Symbol& s) {
        const PCFG_Symbol::LabelForm form = s.HeldLabel();
        return form != PCFG_Symbol::kOwnLabel && form == first_form &&
               (s.type == PCFG_Symbol::TER || s.type == PCFG_Symbol::NR || s.type == PCFG_Symbol::TAG);
    };

    auto intern = [&](const PCFG_Symbol& s, const SymbolKey& key, uint64_t hash) {
        const size_t known = keys.size();
        const uint32_t d = index.FindOrAdd(s, key, hash, keys, firsts);
        if (d == known) {
            const std::string& label = s.Label();
            const std::string& id = s.ID_String();
            texts.Add(label, 2 * d);
            if (&id == &label || id == label)
                texts.Alias(2 * d + 1, 2 * d);
            else
                texts.Add(id, 2 * d + 1);
            Append(label_forms, static_cast<uint8_t>(s.HeldLabel()));
        } else {
            // The first occurrence lies far off in memory: it is read only when
            // the texts do not follow.
            if (!texts_follow(static_cast<PCFG_Symbol::LabelForm>(label_forms[d]), s)) {
                const PCFG_Symbol& first = *firsts[d];
                if (s.Label() != first.Label()) texts.Add(s.Label(), TextTable::kNoSlot);
                if (s.ID_String() != first.ID_String()) texts.Add(s.ID_String(), TextTable::kNoSlot);
            }
        }
        Append(distinct_of, d);
        return d;
    };

    // The pass takes the occurrences from the lookahead, which alone walks the
    // rule map: a rule comes with its left side.
    Lookahead<RuleIt> ahead(begin, end, n_rules, index);
    size_t n_rhs = 0;
    while (!ahead.Done()) {
        const auto next = ahead.Take();
        if (next.rule == nullptr) {
            intern(*next.symbol, next.key, next.hash);
            continue;
        }
        const PCFG_Rule& rule = *next.rule;
        log_probs.push_back(WeightToLogProb(rule.weight));
        rhs_sizes.push_back(static_cast<uint32_t>(rule.rhs.size()));
        n_rhs += rule.rhs.size();
        // The rules of one left side are adjacent in the rule map; a repeated
        // left side is its first occurrence again, texts and all.
        if (previous_lhs &&
            CompareKeys(previous_lhs_key, [&]() -> const std::string& { return previous_lhs->IdText(); }, next.key,
                        [&]() -> const std::string& { return rule.lhs.IdText(); }) == 0 &&
            (texts_follow(previous_lhs->HeldLabel(), rule.lhs) ||
             (previous_lhs->Label() == rule.lhs.Label() && previous_lhs->ID_String() == rule.lhs.ID_String())))
            Append(distinct_of, previous_lhs_distinct);
        else
            previous_lhs_distinct = intern(rule.lhs, next.key, next.hash);
        previous_lhs = &rule.lhs;
        previous_lhs_key = next.key;
    }
    const PCFG_Symbol markers[] = {CreateStartRuleSymbol(), CreateEndOfRuleSymbol(), CreateEndOfParseSymbol()};
    for (const PCFG_Symbol& m : markers) {
        const SymbolKey key = KeyOf(m);
        intern(m, key, SymbolIndex::HashOf(key, m));
    }
    index.Release();
    texts.Finish(dictionary != nullptr);

    // The distinct symbols in PCFG_Symbol order: record k stands for the
    // distinct symbol order[k].item, whose key is keys[order[k].item] (no two
    // keys are equal). The order's signed kind and scope come first, shifted
    // to unsigned numbers; the number of an unnamed rule is the prefix's
    // first eight bytes.
    Scratch<Rank> order = SortedRanks(
        keys.size(), 2 + kTextWords,
        [&keys](uint32_t i, unsigned word) -> uint32_t {
            const SymbolKey& k = keys[i];
            if (word == 0) return static_cast<uint32_t>(k.type) ^ 0x80000000u;
            if (word == 1) return static_cast<uint32_t>(k.scope) ^ 0x80000000u;
            return TextWord(k.text, word - 2);
        },
        [](unsigned word, uint32_t key) { return word >= 2 && TextsEqual(word - 2, key); },
        [&](uint32_t a, uint32_t b) {
            return CompareKeys(keys[a], [&]() -> const std::string& { return firsts[a]->IdText(); }, keys[b],
                               [&]() -> const std::string& { return firsts[b]->IdText(); }) < 0;
        });
    const size_t n_symbols = keys.size();
    Scratch<uint32_t> record(n_symbols);  // distinct symbol -> record
    for (size_t k = 0; k < n_symbols; ++k) record[order[k].item] = static_cast<uint32_t>(k);

    // Pronunciations of the words, every variation kept for the string table.
    std::vector<std::string> variations;
    std::vector<std::pair<size_t, size_t>> word_variations;  // per record: first, count
    TextTable pronunciations;
    if (dictionary) {
        word_variations.assign(n_symbols, {0, 0});
        for (size_t k = 0; k < n_symbols; ++k) {
            if (!IsWord(keys[order[k].item].type)) continue;
            dictionary->CreateList(firsts[order[k].item]->ID_String().c_str());
            const int n = dictionary->NumberOfVariations();
            word_variations[k] = {variations.size(), n > 0 ? static_cast<size_t>(n) : 0};
            for (int v = 0; v < n; ++v) variations.emplace_back(dictionary->variations[v]);
        }
        for (const std::string& v : variations) pronunciations.Add(v, TextTable::kNoSlot);
        pronunciations.Finish(true);
    }

    const size_t string_size = texts.Bytes() + pronunciations.Bytes();
    TablePtr<char> strings(NewTable<char>(string_size));
    texts.CopyTo(strings.get());
    pronunciations.CopyTo(strings.get() + texts.Bytes());
    // Without pronunciations nothing looks a text up again: its sorted copy goes
    // before the symbol records are made.
    if (!dictionary) texts.ReleaseTexts();
    // A pronunciation that equals a symbol text points at that first copy.
    auto pronunciation_at = [&](std::string_view text) {
        size_t place = 0;
        if (texts.Find(text, place)) return strings.get() + place;
        pronunciations.Find(text, place);
        return strings.get() + texts.Bytes() + place;
    };

    // At most sixteen pronunciations of a word are kept.
    auto kept = [&](size_t k) { return std::min<size_t>(word_variations[k].second, PCFG_MAX_PRONUNCIATIONS); };
    size_t n_prons = 0;
    if (dictionary)
        for (size_t k = 0; k < n_symbols; ++k) n_prons += kept(k);
    TablePtr<const char*> prons(n_prons ? NewTable<const char*>(n_prons) : nullptr);
    size_t pron_slot = 0;

    TablePtr<PCFG_IndexedSymbol> symbol_records(NewTable<PCFG_IndexedSymbol>(n_symbols));
    for (size_t k = 0; k < n_symbols; ++k) {
        const uint32_t d = order[k].item;
        PCFG_IndexedSymbol& out = symbol_records[k];
        out.rules_begin = out.rules_end = nullptr;
        out.label = strings.get() + texts.Place(2 * d);
        out.id = strings.get() + texts.Place(2 * d + 1);
        out.pron = nullptr;
        out.n_pron = 0;
        if (dictionary && kept(k) > 0) {
            out.n_pron = static_cast<int32_t>(kept(k));
            out.pron = prons.get() + pron_slot;
            for (size_t v = 0; v < kept(k); ++v)
                prons[pron_slot++] = pronunciation_at(variations[word_variations[k].first + v]);
        }
        out.type = keys[d].type;
    }

    // The symbols' sort keys and texts are done with: they go before the rule
    // records are made.
    Scratch<SymbolKey>().swap(keys);
    Scratch<Rank>().swap(order);
    Scratch<const PCFG_Symbol*>().swap(firsts);
    Scratch<uint8_t>().swap(label_forms);
    texts = TextTable();
    pronunciations = TextTable();
    std::vector<std::string>().swap(variations);

    // The rule records in rule-map order, right sides back to back.
    const size_t n_rule_records = rhs_sizes.size();
    TablePtr<PCFG_IndexedRule> rule_records(n_rule_records ? NewTable<PCFG_IndexedRule>(n_rule_records) : nullptr);
    TablePtr<PCFG_IndexedSymbol*> rhs(NewTable<PCFG_IndexedSymbol*>(n_rhs + 1));
    size_t occurrence = 0;
    size_t slot = 0;
    for (size_t i = 0; i < rhs_sizes.size(); ++i) {
        PCFG_IndexedRule& out = rule_records[i];
        out.log_prob = log_probs[i];
        out.lhs = &symbol_records[record[distinct_of[occurrence++]]];
        out.rhs_begin = out.rhs_end = nullptr;
        if (rhs_sizes[i] == 0) continue;
        out.rhs_begin = rhs.get() + slot;
        for (uint32_t k = 0; k < rhs_sizes[i]; ++k) rhs[slot++] = &symbol_records[record[distinct_of[occurrence++]]];
        out.rhs_end = rhs.get() + slot;
    }
    rhs[n_rhs] = nullptr;

    FreeTables();
    rule_table = rule_records.release();
    rule_count = static_cast<unsigned>(rhs_sizes.size());
    rhs_table = rhs.release();
    rhs_count = static_cast<unsigned>(n_rhs);
    symbol_table = symbol_records.release();
    symbol_count = static_cast<unsigned>(n_symbols);
    string_table = strings.release();
    string_table_size = static_cast<unsigned>(string_size);
    pron_table = prons.release();
    pron_count = static_cast<unsigned>(n_prons);
    phoneme_version = dictionary ? 1 : 2;
    set_markers();
}

void PCFG_ProductionMap::LoadGrammar(ABNF_Grammar& grammar) { LoadGrammar(grammar, nullptr, false); }

void PCFG_ProductionMap::LoadGrammar(ABNF_Grammar& grammar, const char* language) {
    LoadGrammar(grammar, language, true);
}

void PCFG_ProductionMap::LoadGrammar(ABNF_Grammar& grammar, const char* language, bool pronounce) {
    LoadWith(language, pronounce, [&](DICT* dictionary) {
        const unsigned n_rules = grammar.NumberOfRules();
        Compile(grammar.RulesBegin(), grammar.RulesEnd(), n_rules, dictionary);
    });
}

void PCFG_ProductionMap::LoadRules(const PageRules& rules) {
    LoadWith(nullptr, false, [&](DICT* dictionary) { Compile(rules.data(), rules.data() + rules.size(), rules.size(), dictionary); });
}

void PCFG_ProductionMap::LoadRules(const PageRules& rules, const char* language) {
    LoadWith(language, true, [&](DICT* dictionary) { Compile(rules.data(), rules.data() + rules.size(), rules.size(), dictionary); });
}
