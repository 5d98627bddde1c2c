// Grammars the benchmarks generate, shared by the load and parse benchmarks.
#ifndef TQ_BENCH_GRAMMARGENERATORS_H
#define TQ_BENCH_GRAMMARGENERATORS_H

#include <sys/resource.h>

#include <string>

// The process's peak resident memory so far (getrusage ru_maxrss).
inline double PeakResidentMegabytes() {
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

// The rule $list of `words` alternatives word0, word1, ..., each after `separator`.
inline std::string WordListRule(int words, const char* separator = "\n  | ") {
    std::string text = "$list = ";
    text.reserve(text.size() + static_cast<size_t>(words) * 14);
    for (int i = 0; i < words; ++i) {
        if (i) text += separator;
        text += "word" + std::to_string(i);
    }
    text += ";\n";
    return text;
}

// $list as the root.
inline std::string WordListGrammar(int words, const char* separator = "\n  | ") {
    return "#ABNF 1.0 UTF-8;\nlanguage en-US;\nroot $list;\n\n" + WordListRule(words, separator);
}

// Any number of words of $list: $s = $list<1->.
inline std::string RepeatedWordListGrammar(int words) {
    return "#ABNF 1.0 UTF-8;\nlanguage en-US;\nroot $s;\n\n$s = $list<1->;\n" + WordListRule(words);
}

// Rule i refers to rules 2i+1 and 2i+2 (a binary tree of rules, no recursion);
// each rule has four short alternatives.
inline std::string NestedGrammar(int rules) {
    std::string text = "#ABNF 1.0 UTF-8;\nlanguage en-US;\nroot $r0;\n\n";
    for (int i = 0; i < rules; ++i) {
        const std::string n = std::to_string(i);
        const int left = 2 * i + 1, right = 2 * i + 2;
        text += "$r" + n + " = a" + n + " b" + n;
        text += left < rules ? " [$r" + std::to_string(left) + "]" : std::string();
        text += " | /2/ c" + n + (right < rules ? " ($r" + std::to_string(right) + " | d" + n + ")" : std::string());
        text += " | e" + n + " <0-2> f" + n + " | {tag" + n + "} g" + n + ";\n";
    }
    return text;
}

#endif
