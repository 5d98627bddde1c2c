// What a parse tree's nodes say about the parse: their word texts (as the
// grammar writes them, as the tokens hold them, as phonemes; cached in rule
// nodes), times, the printed subtree, and node and tree equality.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "grammar_model/GrammarHeader.h"
#include "parsing/ParseTreeDepthFirst.h"
#include "parsing/SpeechParseTree.h"

namespace {

using Node = SpeechParseTree::Node;
using PreOrder = SpeechParseTree::PreOrderIterator;

// Frames are 10 ms. Computed in 64 bits: a recogniser's frame numbers can lie
// anywhere in the int range.
int64_t FrameStart(const Node& word) { return int64_t{word.token->BeginFrame()} * 10; }
// The end frame is inclusive, so a word on frames 5 to 7 runs from 50 ms to 80 ms: 7 * 10 + 10.
int64_t FrameEnd(const Node& word) { return int64_t{word.token->EndFrame()} * 10 + 10; }

// Out-of-range times saturate: frame 300000000 would start at 3000000000 ms and comes back as
// INT_MAX.
int ClampToInt(int64_t ms) { return static_cast<int>(std::clamp<int64_t>(ms, INT_MIN, INT_MAX)); }

// The point in time of a node without words of its own: the end of the last
// word before it in the tree, else the start of the first word from it on, else 0.
int64_t PointInTime(const Node& n) {
    const Node* top = &n;
    while (top->parent) top = top->parent;
    const Node* last_word = nullptr;
    // Walks from the root, so words in earlier sibling rules count too. The test against end also
    // stops the walk for an end-of-rule node, which the pre-order never visits.
    for (PreOrder it(top, true), end(top, false); it != end && &*it != &n; ++it)
        if (it->IsTerminal()) last_word = it;
    if (last_word) return FrameEnd(*last_word);
    for (const Node* m = &n; m; m = PreOrder::advance_current(m))
        if (m->IsTerminal()) return FrameStart(*m);
    return 0;
}

// The texts of the subtree's word nodes, joined by the separator.
template <class TextOf>
std::string JoinWords(const Node& n, const char* separator, TextOf text_of) {
    std::string out;
    // A flag rather than out.empty() decides on the separator, so an empty first word still gets
    // one after it.
    bool first = true;
    for (auto w = n.TerminalsBegin(); w.HasNext(); ++w) {
        if (!first) out += separator;
        out += text_of(*w);
        first = false;
    }
    return out;
}

// Children pairwise equal subtrees, the same number on both sides.
bool EqualSubtrees(const Node& a, const Node& b) {
    if (!(a == b)) return false;
    struct Pair {
        const Node* a_rule;
        const Node* a;
        const Node* b_rule;
        const Node* b;
    };
    // An explicit stack replaces recursion. Each entry holds two rules already found equal and the
    // next child to compare on either side.
    std::vector<Pair> open{{&a, a.first_child, &b, b.first_child}};
    while (!open.empty()) {
        Pair& p = open.back();
        // A chain is done at null (words and tags have no children) or at the end-of-rule node,
        // which is not compared.
        const bool a_done = !p.a || p.a == p.a_rule->last_child;
        const bool b_done = !p.b || p.b == p.b_rule->last_child;
        if (a_done || b_done) {
            // With two children against three, the first two pairs are compared, then only one
            // side is done and the trees differ.
            if (a_done != b_done) return false;
            open.pop_back();
            continue;
        }
        const Node* x = p.a;
        const Node* y = p.b;
        // Both cursors move on before the push_back below, which may reallocate the stack and
        // leave p dangling.
        p.a = x->next_sibling;
        p.b = y->next_sibling;
        if (!(*x == *y)) return false;
        open.push_back({x, x->first_child, y, y->first_child});
    }
    return true;
}

}  // namespace

const char* SpeechParseTree::Node::Text() const {
    if (IsTerminal() || IsTag()) return symbol.Label().c_str();
    // An empty cache means not yet computed, so a rule without words joins again on each call.
    // Nothing here resets a filled cache when the words below change.
    if (text.empty()) text = JoinWords(*this, " ", [](const Node& w) { return w.symbol.Label(); });
    return text.c_str();
}

const char* SpeechParseTree::Node::RawText() const {
    if (IsTerminal()) return token->Word();
    if (IsTag()) return symbol.Label().c_str();
    // A rule's own token serves as the cache; its word stays empty until the first call fills it.
    if (*token->Word() != '\0') return token->Word();
    return token->Word(JoinWords(*this, " ", [](const Node& w) { return std::string(w.token->Word()); }).c_str());
}

const char* SpeechParseTree::Node::Phonemes() const {
    if (IsTerminal()) return token->Phonemes();
    if (IsTag()) return "";
    if (*token->Phonemes() != '\0') return token->Phonemes();
    std::string out;
    bool first = true;
    for (auto w = TerminalsBegin(); w.HasNext(); ++w) {
        const char* p = w->token->Phonemes();
        if (first) {
            out = p;
            first = false;
        } else if (*p != '\0') {
            // Empty phoneme strings add no separator: "", "a", "", "b" gives "a & b".
            if (!out.empty()) out += " & ";
            out += p;
        }
    }
    return token->Phonemes(out.c_str());
}

const char* SpeechParseTree::Node::RuleName() const {
    if (IsRule()) return symbol.Label().c_str();
    return parent ? parent->symbol.Label().c_str() : "";
}

int SpeechParseTree::Node::StartTime() const {
    if (IsTerminal()) return ClampToInt(FrameStart(*this));
    if (!IsTag()) {
        const TerminalIterator first = TerminalsBegin();
        if (first.HasNext()) return ClampToInt(FrameStart(*first));
    }
    return ClampToInt(PointInTime(*this));
}

int SpeechParseTree::Node::EndTime() const {
    if (IsTerminal()) return ClampToInt(FrameEnd(*this));
    if (!IsTag()) {
        const Node* last = nullptr;
        // The iterator only moves forward, so finding the last word means visiting them all.
        for (auto w = TerminalsBegin(); w.HasNext(); ++w) last = w;
        // A negative end frame on the last word counts as no end time; the rule is then placed
        // like one without words.
        if (last && last->token->EndFrame() >= 0) return ClampToInt(FrameEnd(*last));
    }
    return ClampToInt(PointInTime(*this));
}

int SpeechParseTree::Node::BeginFrame() const { return StartTime() / 10; }

int SpeechParseTree::Node::EndFrame() const {
    const int start = StartTime();
    const int end = EndTime();
    // Turns the exclusive end time back into an inclusive frame: 50 to 80 ms gives 80 / 10 - 1 =
    // 7. A span of at most one frame, including a point in time, gives its begin frame. The 64-bit
    // difference cannot overflow.
    return int64_t{end} - start > 10 ? end / 10 - 1 : start / 10;
}

tq::dllString PrintSubTree(const SpeechParseTree::Node& node) {
    using parse_tree_internal::Enter;
    std::string out;
    auto separate = [&out]() {
        // Only a rule just opened leaves '[' at the end, since words end in a quote and tags in a
        // brace. So the first child gets no comma, as in $a[$b["x"],"y"].
        if (!out.empty() && out.back() != '[') out += ',';
    };
    parse_tree_internal::DepthFirst(
        node,
        [&](const Node& rule) {
            separate();
            out += '$';
            out += rule.RuleName();
            out += '[';
            return Enter::Children;
        },
        [&](const Node& n) {
            separate();
            if (n.IsTag()) {
                out += "{!{";
                out += n.Text();
                out += "}!}";
            } else {
                out += '"';
                out += n.Text();
                out += '"';
            }
            return false;
        },
        [&](const Node&) {
            out += ']';
            return false;
        });
    return tq::dllString(out);
}

bool SpeechParseTree::Node::operator==(const Node& other) const {
    if (symbol.type != other.symbol.type) return false;
    switch (symbol.type) {
    case PCFG_Symbol::TAG:
    case PCFG_Symbol::TER: return std::strcmp(Text(), other.Text()) == 0;
    case PCFG_Symbol::NR: return std::strcmp(RuleName(), other.RuleName()) == 0;
    // A WILDCARD node is unequal even to itself, so a tree that holds one differs from its own
    // copy.
    default: return false;
    }
}

bool SpeechParseTree::operator==(const SpeechParseTree& other) const {
    if (std::strcmp(Language(), other.Language()) != 0 || std::strcmp(Mode(), other.Mode()) != 0 ||
        std::strcmp(TagFormat(), other.TagFormat()) != 0 || NumberOfTagsInHeader() != other.NumberOfTagsInHeader())
        return false;
    // The counts were found equal above, so the index is in range for both headers and HeaderTag
    // does not throw.
    for (int i = 0; i < NumberOfTagsInHeader(); ++i)
        if (std::strcmp(HeaderTag(static_cast<unsigned>(i)), other.HeaderTag(static_cast<unsigned>(i))) != 0)
            return false;
    if (!root || !other.root) return !root && !other.root;
    return EqualSubtrees(*root, *other.root);
}
