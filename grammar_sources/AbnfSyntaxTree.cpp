// Syntax-tree node operations: pooled copies, list appends, tag stripping, weight
// and repeat parsing and the repeat setter with its warnings.
#include "grammar_sources/AbnfSyntaxTree.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "grammar_sources/GramParserMessage.h"

namespace {

// SetRepeat stores a pointer to this array in a node's text through a const_cast, so that text
// isn't always pool memory and must never be written through.
const char kNullRuleText[] = "NULL";

// strtol of a count, held inside the int range instead of wrapping.
int ToCount(const char* text) {
    // Parsing stops at the first character that isn't a digit, so "2-5" gives 2, and an empty text
    // gives 0.
    const long value = std::strtol(text, nullptr, 10);
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

// strtod of a text without its first and last character (the two slashes).
double InnerNumber(const char* text) {
    // "/0.5/" becomes "0.5" and then 0.5; "//" leaves an empty text, which strtod reads as 0.0.
    const size_t length = std::strlen(text);
    if (length < 2) return 0.0;
    std::string inner(text + 1, length - 2);
    return std::strtod(inner.c_str(), nullptr);
}

}  // namespace

std::string StripTagDelimiters(const char* tagText) {
    const size_t length = std::strlen(tagText);
    size_t start = 1;
    size_t drop = 2;
    if (std::strncmp(tagText, "{!{", 3) == 0) {
        start = 3;
        drop = 6;
    }
    // Tested before the subtraction because the lengths are unsigned and would wrap. "{!{a}!}" has
    // 7 characters, so 7 - 6 leaves "a" from index 3; a cut-off "{!{}" has only 4 and gives an
    // empty string.
    if (start >= length || length < drop) return std::string();
    return std::string(tagText + start, length - drop);
}

char* T_BaseTokenType::CopyString(clsMemoryPool* pool, const char* text) {
    if (text == nullptr) return nullptr;
    const size_t length = std::strlen(text);
    char* copy = CarvePoolText(pool, length + 1);
    std::memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

// An empty list counts as tags only; the mark can only be cleared, by the owning node's Append.
T_NodeList::T_NodeList() : first(nullptr), last(nullptr), count(0), tags_only(true) {}

// Links the item itself in a new cell at the tail, so order is kept and no walk is needed. It
// leaves tags_only alone, since the base type doesn't tell what the item is.
void T_NodeList::Append(clsMemoryPool* pool, T_BaseTokenType* item) {
    T_NodeListCell* cell = static_cast<T_NodeListCell*>(CarvePoolMemory(pool, sizeof(T_NodeListCell)));
    cell->next = nullptr;
    cell->item = item;
    if (last == nullptr)
        first = cell;
    else
        last->next = cell;
    last = cell;
    ++count;
}

T_RULE_DEF::T_RULE_DEF(clsMemoryPool*) : expansion(nullptr), is_public(false), name(nullptr), rhs_text(nullptr) {}

T_RULE_DEF::T_RULE_DEF(clsMemoryPool* pool, const char* name_, T_RULE_EXP* expansion_, bool isPublic)
    : expansion(expansion_), is_public(isPublic), name(CopyString(pool, name_)), rhs_text(nullptr) {}

void T_RULE_DEF::SetName(clsMemoryPool* pool, const char* text) { name = CopyString(pool, text); }

void T_RULE_DEF::SetRhsText(clsMemoryPool* pool, const char* text) { rhs_text = CopyString(pool, text); }

T_RULE_EXP::T_RULE_EXP(clsMemoryPool*) {}

void T_RULE_EXP::Append(clsMemoryPool* pool, T_RULE_ALTER* alternative) {
    alternatives.Append(pool, alternative);
    // The mark is read once, here: an alternative must have its elements before it is appended, or
    // a later non-tag element goes unnoticed in this node.
    if (!alternative->TagsOnly()) alternatives.tags_only = false;
}

T_RULE_ALTER::T_RULE_ALTER(clsMemoryPool*) : weight(1.0) {}

void T_RULE_ALTER::Append(clsMemoryPool* pool, T_SEQ_ELEM* element) {
    elements.Append(pool, element);
    // Likewise the element's kind must be set before this call; a later change doesn't reach the
    // mark.
    if (element->kind != SE_TAG) elements.tags_only = false;
}

// A null text gives weight 0.0, not the constructor's 1.0.
void T_RULE_ALTER::SetWeight(const char* text) { weight = text ? InnerNumber(text) : 0.0; }

T_SEQ_ELEM::T_SEQ_ELEM(clsMemoryPool*)
    : repeat_prob(1.0),
      group(nullptr),
      text(nullptr),
      language(nullptr),
      value(nullptr),
      repeat_min(1),
      repeat_max(1),
      kind(SE_TERMINAL),
      optional(false) {}

void T_SEQ_ELEM::SetText(clsMemoryPool* pool, const char* text_) { text = CopyString(pool, text_); }

void T_SEQ_ELEM::SetGroup(T_RULE_EXP* group_) {
    kind = SE_GROUP;
    group = group_;
}

void T_SEQ_ELEM::SetFromTerminal(T_TERMINAL* terminal) {
    kind = SE_TERMINAL;
    text = terminal->text;  // pool text, as long-lived as this node
}

void T_SEQ_ELEM::SetFromRuleRef(T_RULE_REF* reference) {
    // The two enums number their kinds differently (RR_SPECIAL is 0, as is SE_TERMINAL), so the
    // value can't be copied across.
    switch (reference->kind) {
    case RR_LOCAL: kind = SE_RULE_REF; break;
    case RR_EXTERNAL: kind = SE_EXTERNAL_REF; break;
    case RR_SPECIAL: kind = SE_SPECIAL_RULE; break;
    default: break;
    }
    text = reference->name;  // pool text, as long-lived as this node
}

void T_SEQ_ELEM::SetAttachment(T_ATTACHMENT* attachment) {
    // Pool texts, as long-lived as this node.
    language = attachment->language;
    value = attachment->value;
}

void T_SEQ_ELEM::SetTag(clsMemoryPool* pool, const char* tagText) {
    kind = SE_TAG;
    // The temporary string lives until the end of the full expression, long enough for CopyString
    // to read it.
    text = tagText ? CopyString(pool, StripTagDelimiters(tagText).c_str()) : nullptr;
}

int T_SEQ_ELEM::SetRepeat(int min, int max, double prob) {
    int result = 0;
    // The optional flag must be set before this call: a bracketed element with 2-5 becomes 0-5.
    repeat_min = optional ? 0 : min;
    repeat_max = max;
    // The -1.0 that T_REPEAT_OP::Set leaves after a rejected probability keeps the current value
    // here.
    if (prob != -1.0) repeat_prob = prob;

    // A VOID that may be left out (minimum 0) keeps its range; otherwise it is held at exactly
    // once.
    if (kind == SE_SPECIAL_RULE && text != nullptr && std::strcmp(text, "VOID") == 0 && repeat_min > 0) {
        repeat_min = repeat_max = 1;
        result = GPE_REPEATED_VOID;
    }
    // Repeating zero times matches nothing, so the element becomes one NULL rule. Changing the
    // kind and dropping the group before the tag test keeps a former tag or tag group from raising
    // the tag warning.
    if (repeat_min == 0 && repeat_max == 0) {
        kind = SE_SPECIAL_RULE;
        text = const_cast<char*>(kNullRuleText);
        repeat_min = repeat_max = 1;
        group = nullptr;
    }
    const bool tagsOnly = kind == SE_TAG || (kind == SE_GROUP && group != nullptr && group->TagsOnly());
    // An unbounded maximum counts as above the minimum: a tag repeated without
    // bound would only loop on nothing.
    if (tagsOnly && repeat_min > 0 && (repeat_max == -1 || repeat_max > repeat_min)) {
        // A tag with 1-3 becomes 1-1 and one with "2-" becomes 2-2, while 0-3 stays as it is. This
        // can't overwrite the VOID warning, because a special rule is never tags only.
        repeat_max = repeat_min;
        result = GPE_REPEATED_TAG;
    }
    return result;
}

T_TERMINAL::T_TERMINAL(clsMemoryPool*) : text(nullptr) {}

void T_TERMINAL::SetText(clsMemoryPool* pool, const char* text_) { text = CopyString(pool, text_); }

T_RULE_REF::T_RULE_REF(clsMemoryPool*) : kind(RR_LOCAL), name(nullptr) {}

void T_RULE_REF::SetName(clsMemoryPool* pool, const char* text) { name = CopyString(pool, text); }

T_ATTACHMENT::T_ATTACHMENT(clsMemoryPool*) : language(nullptr), value(nullptr) {}

void T_ATTACHMENT::Set(clsMemoryPool* pool, const char* language_, const char* value_) {
    language = CopyString(pool, language_);
    value = CopyString(pool, value_);
}

// The 0.5 stays in force when Set gets no probability, unlike the 1.0 of an element without a
// repeat.
T_REPEAT_OP::T_REPEAT_OP(clsMemoryPool*) : min(1), max(1), prob(0.5) {}

int T_REPEAT_OP::Set(const char* count, const char* probability) {
    int result = 0;
    if (count == nullptr) count = "";
    const char* dash = std::strchr(count, '-');
    if (dash == nullptr) {
        // Without a dash the count is exact: "3" gives 3-3, and a null or empty count gives 0-0.
        min = max = ToCount(count);
    } else if (dash[1] == '\0') {
        // "3-" gives minimum 3 and no upper bound; taking this case first keeps the -1 out of the
        // swap test below.
        min = ToCount(count);
        max = -1;
    } else {
        min = ToCount(count);
        max = ToCount(dash + 1);
        if (max < min) {
            // "5-2" is kept as 2-5, with the warning.
            std::swap(min, max);
            result = GPE_REPEAT_RANGE_SWITCHED;
        }
    }
    if (probability != nullptr) {
        prob = InnerNumber(probability);
        if (prob < 0.0 || prob > 1.0) {
            prob = -1.0;
            // Replaces a swap warning from above, as only one code can be returned; the swapped
            // bounds still stand.
            result = GPE_ILLEGAL_REPEAT_PROB;
        }
    }
    return result;
}
