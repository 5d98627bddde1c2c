// Internal to parsing/: the one depth-first walk over a parse-tree subtree that
// the printers, the record writer, the ratings and the walker share. It keeps
// its own stack of open rules, so deep trees cost no call stack.
#ifndef TQ_PARSING_PARSETREEDEPTHFIRST_H
#define TQ_PARSING_PARSETREEDEPTHFIRST_H

#include <vector>

#include "parsing/SpeechParseTree.h"

namespace parse_tree_internal {

enum class Enter { Children, Skip, Stop };

// enter(rule) before a rule's real children (Skip: neither its children nor its
// exit), leaf(node) for every other node, exit(rule) after the children. leaf
// and exit return true to stop. True when the walk was stopped.
template <class EnterFn, class LeafFn, class ExitFn>
bool DepthFirst(const SpeechParseTree::Node& top, EnterFn enter, LeafFn leaf, ExitFn exit) {
    using Node = SpeechParseTree::Node;
    if (!top.IsRule()) return leaf(top);
    struct Open {
        const Node* rule;
        const Node* next;
    };
    std::vector<Open> open;
    auto start = [&](const Node& rule) {
        const Enter e = enter(rule);
        if (e == Enter::Children) open.push_back({&rule, rule.first_child});
        return e == Enter::Stop;
    };
    if (start(top)) return true;
    while (!open.empty()) {
        Open& o = open.back();
        const Node* c = o.next;
        if (!c || c == o.rule->last_child) {
            const Node* finished = o.rule;
            open.pop_back();
            if (exit(*finished)) return true;
            continue;
        }
        o.next = c->next_sibling;
        if (c->IsRule() ? start(*c) : leaf(*c)) return true;
    }
    return false;
}

}  // namespace parse_tree_internal

#endif
