// Helpers of the parse-tree tests: compiled symbol records written in a short
// notation, token lists, trees built from both, and a check of the links every
// tree must keep.
//
// Path notation, one item per blank-separated word: $name a named rule, $GARBAGE,
// $VOID, $NULL their rule kinds, # an unnamed rule, ] the END_OF_RULE that closes
// a rule, {text} a tag, % the wildcard, anything else a terminal word.
#ifndef TQ_TESTS_PARSE_TREES_TREETESTUTIL_H
#define TQ_TESTS_PARSE_TREES_TREETESTUTIL_H

#include <gtest/gtest.h>

#include <deque>
#include <sstream>
#include <string>
#include <vector>

#include "grammar_model/GrammarHeader.h"
#include "grammar_model/PCFG_ProductionMap.h"
#include "grammar_model/PCFG_Symbol.h"
#include "parsing/SpeechParseTree.h"
#include "parsing/SpeechToken.h"

namespace tree_test {

using Node = SpeechParseTree::Node;

inline std::vector<std::string> Split(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

// Owns the symbol records and texts that the paths point at.
class Symbols {
public:
    const PCFG_IndexedSymbol* Make(int type, const std::string& label, const std::string& id) {
        texts.push_back(label);
        const char* l = texts.back().c_str();
        texts.push_back(id);
        PCFG_IndexedSymbol s{};
        s.label = l;
        s.id = texts.back().c_str();
        s.type = type;
        records.push_back(s);
        return &records.back();
    }

    const PCFG_IndexedSymbol* Item(const std::string& w) {
        if (w == "]") return Make(PCFG_Symbol::END_OF_RULE, "<r/>", "<r/>");
        if (w == "%") return Make(PCFG_Symbol::WILDCARD, "%%%", "%%%");
        if (w == "#") return Make(PCFG_Symbol::UR, "", "");
        if (w == "$GARBAGE") return Make(PCFG_Symbol::GARBAGE_RULE, "GARBAGE", "GARBAGE");
        if (w == "$VOID") return Make(PCFG_Symbol::VOID_RULE, "VOID", "VOID");
        if (w == "$NULL") return Make(PCFG_Symbol::NULL_RULE, "NULL", "NULL");
        if (w.size() > 1 && w[0] == '$') return Make(PCFG_Symbol::NR, w.substr(1), w.substr(1));
        if (w.size() > 1 && w.front() == '{' && w.back() == '}')
            return Make(PCFG_Symbol::TAG, w.substr(1, w.size() - 2), "");
        return Make(PCFG_Symbol::TER, w, w);
    }

    std::vector<const PCFG_IndexedSymbol*> Path(const std::string& notation) {
        std::vector<const PCFG_IndexedSymbol*> out;
        for (const std::string& w : Split(notation)) out.push_back(Item(w));
        return out;
    }

private:
    std::deque<PCFG_IndexedSymbol> records;
    std::deque<std::string> texts;
};

// One token per word, spoken in frames 10 i to 10 i + 9 with confidence 1000;
// a word written ~word is OOV.
inline SpeechTokenList Words(const std::string& words) {
    SpeechTokenList list;
    int i = 0;
    for (std::string w : Split(words)) {
        const bool oov = w[0] == '~';
        if (oov) w.erase(0, 1);
        list.AppendToken(SpeechToken(w.c_str(), "", 10 * i, 10 * i + 9, 1000, oov));
        ++i;
    }
    return list;
}

inline SpeechParseTree Tree(const std::string& path, const SpeechTokenList& tokens,
                            const GrammarHeader& header = GrammarHeader(), int score = 0) {
    Symbols symbols;
    return SpeechParseTree(symbols.Path(path), score, tokens, header);
}

inline std::string Print(const SpeechParseTree& tree) {
    return tree.Root() ? std::string(PrintSubTree(*tree.Root()).c_str()) : std::string("(no root)");
}

// Every link of the tree agrees with its neighbours: parents, sibling pairs,
// levels, and each rule's chain ending at its end-of-rule node.
inline void ExpectWellFormed(const SpeechParseTree& tree) {
    const Node* root = tree.Root();
    if (!root) return;
    EXPECT_EQ(nullptr, root->parent);
    EXPECT_EQ(nullptr, root->next_sibling);
    EXPECT_EQ(nullptr, root->previous_sibling);
    EXPECT_EQ(0, root->level);
    for (auto it = tree.PreOrderBegin(); it.HasNext(); ++it) {
        const Node& n = *it;
        if (!n.IsRule()) {
            EXPECT_EQ(nullptr, n.first_child);
            continue;
        }
        if (!n.last_child) {  // only the default tree's root
            EXPECT_EQ(nullptr, n.first_child);
            continue;
        }
        ASSERT_NE(nullptr, n.first_child) << n.RuleName();
        EXPECT_EQ(PCFG_Symbol::END_OF_RULE, n.last_child->symbol.type);
        EXPECT_EQ(nullptr, n.last_child->next_sibling);
        const Node* previous = nullptr;
        const Node* c = n.first_child;
        for (; c; c = c->next_sibling) {
            EXPECT_EQ(&n, c->parent);
            EXPECT_EQ(previous, c->previous_sibling);
            EXPECT_EQ(n.level + 1, c->level);
            previous = c;
        }
        EXPECT_EQ(n.last_child, previous);
    }
}

}  // namespace tree_test

#endif
