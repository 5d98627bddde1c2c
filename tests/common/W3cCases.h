// The cases the W3C SRGS test grammars carry (meta "in.N" sentences and their
// expected trees "out.N", or "REJECT"), the pattern an expected tree gives, and
// the cases this system answers otherwise, each with its reason. Shared by the
// tests that parse those sentences.
#ifndef TQ_TESTS_COMMON_W3CCASES_H
#define TQ_TESTS_COMMON_W3CCASES_H

#include <algorithm>
#include <iterator>
#include <map>
#include <regex>
#include <string>

namespace tq_test {

struct W3cDeviation {
    const char* file;
    const char* input;
    const char* reason;
    bool split_at_blanks_only = false;  // the tokeniser's road gives out.N
};

// Cases whose outcome here differs from out.N, on both roads unless marked.
inline constexpr char kW3cMultiWord[] =
    "a terminal of several words is one token only once the tokeniser has grouped the words; split at blanks, its "
    "words match nothing";
inline const W3cDeviation kW3cDeviations[] = {
    {"abnf-keywords.gram", "lexicon and public base", kW3cMultiWord, true},
    {"example.gram", "sunny Yorktown Heights New York United States", kW3cMultiWord, true},
    {"example.grxml", "sunny Yorktown Heights New York United States", kW3cMultiWord, true},
    {"rule-basic-def.gram", "Yorktown Heights New York United States", kW3cMultiWord, true},
    {"rule-basic-def.gram", "cloudy Yorktown Heights New York United States", kW3cMultiWord, true},
    {"rule-basic-def.gram", "cold cloudy Yorktown Heights New York United States", kW3cMultiWord, true},
    {"rule-basic-def.grxml", "Yorktown Heights New York United States", kW3cMultiWord, true},
    {"rule-basic-def.grxml", "cloudy Yorktown Heights New York United States", kW3cMultiWord, true},
    {"rule-basic-def.grxml", "cold cloudy Yorktown Heights New York United States", kW3cMultiWord, true},
    {"sequence-parentheses.gram", "fly to san jose", kW3cMultiWord, true},
    {"token-quoted.gram", "San Francisco", kW3cMultiWord, true},
    {"token-quoted.grxml", "San Francisco", kW3cMultiWord, true},
    {"duplicated-rulenames.gram", "oranges", "W3C holds the grammar invalid (every case REJECT); loaded here: a redefined rule is a warning (207)"},
    {"duplicated-rulenames.grxml", "oranges", "W3C holds the grammar invalid (every case REJECT); loaded here: a redefined rule is a warning (207)"},
    {"language-missing.gram", "placeholder", "W3C holds the grammar invalid (every case REJECT); loaded here: a missing language is a warning (214)"},
    {"language-missing.grxml", "placeholder", "W3C holds the grammar invalid (every case REJECT); loaded here: a missing language is a warning (214)"},
    {"ruleref-mismatch-mediatype.gram", "oranges", "W3C holds the grammar invalid (every case REJECT); loaded here: media types of references are not checked"},
    {"ruleref-mismatch-mediatype.grxml", "oranges", "W3C holds the grammar invalid (every case REJECT); loaded here: media types of references are not checked"},
    {"conformance-5.grxml", "this is a test",
     "the converter drops the foreign grex:optional element with its words (410, a warning); \"test\" alone parses"},
    {"repeat-abnf-symbols.gram", "but multiple",
     "the expected tree holds \"multiple\" twice for one word of the input; the one-word tree is given"},
};

// Informative only: W3C removed the feature these cases test.
inline const char* const kW3cInformative[] = {"tag-repetition.gram", "tag-repetition.grxml", "lang-ruleref.gram",
                                              "lang-ruleref.grxml"};

inline bool IsW3cInformative(const std::string& file) {
    return std::find(std::begin(kW3cInformative), std::end(kW3cInformative), file) != std::end(kW3cInformative);
}

// The listed deviation of a case on the road of the blank split or of the
// tokeniser, or null.
inline const W3cDeviation* FindW3cDeviation(const std::string& file, const std::string& input, bool splitAtBlanks) {
    for (const W3cDeviation& d : kW3cDeviations)
        if (file == d.file && input == d.input && (splitAtBlanks || !d.split_at_blanks_only)) return &d;
    return nullptr;
}

// The in.N and out.N meta entries of a loaded grammar, by N.
template <class Grammar>
void ReadW3cCases(const Grammar& g, std::map<std::string, std::string>& in, std::map<std::string, std::string>& out) {
    for (int i = 0; i < static_cast<int>(g.NumberOfMetaProperties()); ++i) {
        const std::string key = g.MetaPropertyKey(i), value = g.MetaPropertyValue(i);
        if (key.rfind("in.", 0) == 0) in[key.substr(3)] = value;
        if (key.rfind("out.", 0) == 0) out[key.substr(4)] = value;
    }
}

// The expected tree as a pattern: a rule of another grammar, $<uri#rule>, is
// printed under its own name, and $<uri> under the name of that grammar's root.
inline std::regex W3cExpectedPattern(const std::string& out) {
    static const std::regex fragment(R"(\$<[^>#]*#([^>]*)>)");
    std::string text = std::regex_replace(out, fragment, "$$$1");
    std::string pattern;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text.compare(i, 2, "$<") == 0) {
            const size_t close = text.find('>', i);
            if (close != std::string::npos) {
                pattern += R"(\$[^\[\],"]+)";
                i = close;
                continue;
            }
        }
        const char c = text[i];
        if (std::string(R"(\^$.|?*+()[]{}/)").find(c) != std::string::npos) pattern += '\\';
        pattern += c;
    }
    return std::regex(pattern);
}

// Whether printed trees answer out.N: none for "REJECT", else one that matches.
template <class Trees>
bool W3cTreesAnswer(const std::string& expected, const Trees& trees) {
    if (expected == "REJECT") return trees.empty();
    const std::regex pattern = W3cExpectedPattern(expected);
    return std::any_of(trees.begin(), trees.end(), [&](const std::string& t) { return std::regex_match(t, pattern); });
}

}  // namespace tq_test

#endif
