// The three ratings of a parse tree, the phoneme count that weighs each word,
// the tree walker and the shared white-space expression. Rules are rated
// bottom-up by one explicit-stack walk; a rule already rated is not entered.
#include "parsing/ParseTreeScores.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <boost/regex.hpp>

#include "parsing/ParseTreeDepthFirst.h"

namespace {

using Node = SpeechParseTree::Node;
using parse_tree_internal::Enter;

// $$ (the rule just before) or $name, read from tag texts. Built at load.
const boost::regex g_rule_reference("\\$(\\$|[[:alpha:]][[:word:]]*)");

const char* const kInterpretedTagFormats[] = {"semantics/1.0", "tesqoran/1.0", "semantics/1.0.2006",
                                              "semantics/1.0.2006-literals"};

// The ratings hold the tree non-const; its iterators lend const nodes.
Node& Writable(const Node& n) { return const_cast<Node&>(n); }

int Confidence(const Node& n) { return std::max(0, n.Score()); }

bool IsRated(const Node& rule) { return rule.Score() >= 0; }

// A rating from a double, truncated; huge (or infinite) values saturate and a
// NaN rates 0.
int ToRating(double value) {
    if (!(value > 0)) return 0;
    if (value >= static_cast<double>(INT_MAX)) return INT_MAX;
    return static_cast<int>(value);
}

class GeometricMean {
public:
    void Add(const Node& n) {
        const int w = PhonemeCount(n.Phonemes());
        // A node without phonemes weighs nothing: pow(x, 0) is 1 for every x.
        if (w == 0) return;
        product *= std::pow(Confidence(n) / 1000.0, w);
        weight += w;
    }
    int Result() const { return weight == 0 ? 1000 : ToRating(1000.0 * std::pow(product, 1.0 / weight)); }

private:
    double product = 1.0;
    double weight = 0.0;
};

// Calls rate(rule) for every unrated rule of the subtree, children first.
template <class Rate>
void RateRulesBottomUp(const Node& top, Rate rate) {
    parse_tree_internal::DepthFirst(
        top, [](const Node& rule) { return IsRated(rule) ? Enter::Skip : Enter::Children; },
        [](const Node&) { return false; },
        [&](const Node& rule) {
            Writable(rule).Score(rate(rule));
            return false;
        });
}

void ResetRuleScores(SpeechParseTree& tree) {
    for (auto it = tree.PreOrderBegin(); it.HasNext(); ++it)
        if (it->IsRule()) Writable(*it).Score(-1);
}

int WeightedGeometricScore(const Node& node) {
    if (node.IsTag()) return node.Score();
    if (!node.IsRule()) return Confidence(node);
    RateRulesBottomUp(node, [](const Node& rule) {
        GeometricMean mean;
        for (auto c = rule.ChildrenBegin(); c != rule.ChildrenEnd(); ++c)
            if (c->IsTerminal() || c->IsRule()) mean.Add(*c);
        return mean.Result();
    });
    return node.Score();
}

int TerminalGeometricScore(const Node& node) {
    if (node.IsTag()) return 1000;
    if (node.IsTerminal()) return Confidence(node);
    GeometricMean mean;
    for (auto w = node.TerminalsBegin(); w.HasNext(); ++w) mean.Add(*w);
    return mean.Result();
}

int MinimalChildScore(const Node& node) {
    if (node.IsTag()) return node.Score();
    if (!node.IsRule()) return Confidence(node);
    RateRulesBottomUp(node, [](const Node& rule) {
        int lowest = 1000;
        for (auto c = rule.ChildrenBegin(); c != rule.ChildrenEnd(); ++c)
            if (c->IsTerminal() || c->IsRule()) lowest = std::min(lowest, Confidence(*c));
        return lowest;
    });
    return node.Score();
}

// The real children of a rule, and for each the position of the nearest rule
// child before it (-1 for none), so that tag references skip words and tags.
struct Children {
    explicit Children(const Node& rule) {
        int last_rule = -1;
        for (auto c = rule.ChildrenBegin(); c != rule.ChildrenEnd(); ++c) {
            nodes.push_back(c);
            rule_before.push_back(last_rule);
            if (c->IsRule()) last_rule = static_cast<int>(nodes.size()) - 1;
        }
    }
    // The nearest rule child before position `at` that the reference names ($$:
    // any rule).
    const Node* Referenced(size_t at, const std::string& name) const {
        for (int i = rule_before[at]; i >= 0; i = rule_before[static_cast<size_t>(i)]) {
            const Node* c = nodes[static_cast<size_t>(i)];
            if (name == "$" || name == c->RuleName()) return c;
        }
        return nullptr;
    }
    std::vector<const Node*> nodes;
    std::vector<int> rule_before;
};

int InterpretationRuleScore(const Node& node) {
    const Node* n = &node;
    while (n->IsTag() && n->parent) n = n->parent;
    if (!n->IsRule()) return Confidence(*n);
    RateRulesBottomUp(*n, [](const Node& rule) {
        int rating = TerminalGeometricScore(rule);
        if (!HasTagChild(rule)) return rating;
        const Children children(rule);
        for (size_t i = children.nodes.size(); i-- > 0;) {
            if (!children.nodes[i]->IsTag()) continue;
            const char* text = children.nodes[i]->Text();
            for (boost::cregex_iterator m(text, text + std::strlen(text), g_rule_reference), end; m != end; ++m)
                if (const Node* referenced = children.Referenced(i, (*m)[1].str()))
                    rating = std::min(rating, referenced->Score());
        }
        return rating;
    });
    return n->Score();
}

}  // namespace

const boost::regex& WhitespaceRegex() {
    static const boost::regex whitespace("\\s+");
    return whitespace;
}

int PhonemeCount(const char* phonemes) {
    // The non-empty fields of a split on WhitespaceRegex, counted in place: a
    // split that builds each field and erases it from the text costs the square
    // of a long phoneme string.
    const char* text = phonemes ? phonemes : "";
    // Plain ASCII is counted without the expression (its white space is the same
    // in every locale); other bytes may be white space in the expression's locale.
    int fields = 0;
    bool in_field = false;
    const char* p = text;
    for (; *p != '\0'; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c >= 0x80) break;
        const bool space = c == ' ' || (c >= '\t' && c <= '\r');
        if (!space && !in_field) ++fields;
        in_field = !space;
    }
    if (*p == '\0') return fields;
    fields = 0;
    for (boost::cregex_token_iterator f(text, text + std::strlen(text), WhitespaceRegex(), -1), end; f != end; ++f)
        if (f->length() > 0) ++fields;
    return fields;
}

bool HasTagChild(const Node& node) {
    for (auto c = node.ChildrenBegin(); c != node.ChildrenEnd(); ++c)
        if (c->IsTag()) return true;
    return false;
}

int MinimalConceptScore(SpeechParseTree& tree) {
    ResetRuleScores(tree);
    if (!tree.Root()) return 0;
    for (auto c = tree.ConceptsBegin(); c != tree.ConceptsEnd(); ++c) WeightedGeometricScore(*c);
    return MinimalChildScore(*tree.Root());
}

int GeometricAverageScore(SpeechParseTree& tree) {
    ResetRuleScores(tree);
    if (!tree.Root()) return 0;
    return WeightedGeometricScore(*tree.Root());
}

int InterpretationScore(SpeechParseTree& tree) {
    ResetRuleScores(tree);
    if (!tree.Root()) return 0;
    return InterpretationRuleScore(*tree.Root());
}

int RateParseTree(SpeechParseTree& tree) {
    for (const char* format : kInterpretedTagFormats)
        if (std::strcmp(tree.TagFormat(), format) == 0) return InterpretationScore(tree);
    return GeometricAverageScore(tree);
}

ParseTreeWalker::ParseTreeWalker()
    : enter_rule(nullptr), exit_rule(nullptr), terminal(nullptr), tag(nullptr), user_data(nullptr) {}

void ParseTreeWalker::SetEnterRuleCallback(Callback fn, void* data) {
    enter_rule = fn;
    user_data = data;
}
void ParseTreeWalker::SetExitRuleCallback(Callback fn, void* data) {
    exit_rule = fn;
    user_data = data;
}
void ParseTreeWalker::SetTerminalCallback(Callback fn, void* data) {
    terminal = fn;
    user_data = data;
}
void ParseTreeWalker::SetTagCallback(Callback fn, void* data) {
    tag = fn;
    user_data = data;
}

bool ParseTreeWalker::Walk(const Node& node) const {
    auto call = [this](Callback fn, const Node& n) { return fn != nullptr && fn(n, user_data) != 0; };
    return parse_tree_internal::DepthFirst(
        node, [&](const Node& rule) { return call(enter_rule, rule) ? Enter::Stop : Enter::Children; },
        [&](const Node& n) {
            if (n.IsTerminal()) return call(terminal, n);
            if (n.IsTag()) return call(tag, n);
            return false;
        },
        [&](const Node& rule) { return call(exit_rule, rule); });
}

bool ParseTreeWalker::Walk(const SpeechParseTree& tree) const { return tree.Root() ? Walk(*tree.Root()) : false; }
