// Parse trees: nodes, the tree's lifetime (default, copy, assignment, deletion),
// the conversion between confidences and the log-probability score, header
// accessors and the iterators through which all other code reads a tree.
#include "parsing/SpeechParseTree.h"

#include <climits>
#include <cmath>
#include <memory>

#include "grammar_model/GrammarHeader.h"
#include "grammar_model/PCFG_ProductionMap.h"

namespace {

// ln(1.0001) as the single-precision constant that the stored scores were made with.
constexpr float kConfidenceLogScale = 9.9995e-5f;

// The symbol of a default-made node, and so of the root of a newly constructed tree.
PCFG_Symbol NoInputSymbol() { return CreateNamedRuleSymbol("NOINPUT", "NOINPUT", 0); }

// The pre-order step past n's subtree: the next sibling that is not the
// parent's end-of-rule node, climbing through the parents.
const SpeechParseTree::Node* ClimbPast(const SpeechParseTree::Node* n) {
    // With children A, B and the end node E: past A comes B; past B the next sibling is E, the
    // parent's last child, so the walk climbs and looks for what follows the parent. Null means
    // that nothing follows.
    while (n) {
        const SpeechParseTree::Node* s = n->next_sibling;
        if (!s) {
            n = n->parent;
            continue;
        }
        if (!n->parent || s != n->parent->last_child) return s;
        n = n->parent;
    }
    return nullptr;
}

// A concept is a rule with a terminal or wildcard directly among its children; one deeper down
// does not count.
bool IsConcept(const SpeechParseTree::Node* n) {
    if (!n->IsRule()) return false;
    for (const SpeechParseTree::Node* c = n->first_child; c; c = c->next_sibling)
        if (c->IsTerminal()) return true;
    return false;
}

}  // namespace

// Each constructor points token at the node's own storage, so a node can be read through token
// from the start.
SpeechParseTree::Node::Node()
    : parent(nullptr),
      next_sibling(nullptr),
      previous_sibling(nullptr),
      first_child(nullptr),
      last_child(nullptr),
      token(&own_token),
      symbol(NoInputSymbol()),
      level(0) {}

SpeechParseTree::Node::Node(Node* up, const PCFG_Symbol& s, const SpeechToken* t)
    : parent(up),
      next_sibling(nullptr),
      previous_sibling(nullptr),
      first_child(nullptr),
      last_child(nullptr),
      token(&own_token),
      symbol(s),
      level(up ? up->level + 1 : 0) {
    // The token is copied, then given the symbol's label as its word, so the word follows the
    // grammar symbol rather than the token passed in.
    if (t) {
        own_token = *t;
        own_token.Word(symbol.Label().c_str());
    }
}

// A shallow copy: the links still point to the source's neighbours, and recursive_copy resets
// them. The token is copied by value through other.token, so the new node does not depend on the
// source's storage.
SpeechParseTree::Node::Node(const Node& other)
    : parent(other.parent),
      next_sibling(other.next_sibling),
      previous_sibling(other.previous_sibling),
      first_child(other.first_child),
      last_child(other.last_child),
      token(&own_token),
      symbol(other.symbol),
      text(other.text),
      level(other.level),
      own_token(*other.token) {}

// The token pointer and in_block are left alone: they describe where this node and its token live,
// which assignment does not change.
SpeechParseTree::Node& SpeechParseTree::Node::operator=(const Node& other) {
    if (this == &other) return *this;
    own_token = *other.token;
    parent = other.parent;
    next_sibling = other.next_sibling;
    previous_sibling = other.previous_sibling;
    first_child = other.first_child;
    last_child = other.last_child;
    symbol = other.symbol;
    text = other.text;
    level = other.level;
    return *this;
}

bool SpeechParseTree::Node::IsRuleKind(int type) { return IsRuleSymbolKind(type); }

bool SpeechParseTree::Node::IsRule() const { return IsRuleKind(symbol.type); }

bool SpeechParseTree::Node::IsTerminal() const {
    return symbol.type == PCFG_Symbol::TER || symbol.type == PCFG_Symbol::WILDCARD;
}

bool SpeechParseTree::Node::IsTag() const { return symbol.type == PCFG_Symbol::TAG; }

// A node that is neither terminal nor rule, such as a tag, takes the score of its nearest ancestor
// that is one, or of the topmost node if there is none.
int SpeechParseTree::Node::Score() const {
    const Node* n = this;
    while (!n->IsTerminal() && !n->IsRule() && n->parent) n = n->parent;
    return n->token->Score();
}

SpeechParseTree::ChildrenIterator SpeechParseTree::Node::ChildrenBegin() const { return ChildrenIterator(this, true); }
SpeechParseTree::ChildrenIterator SpeechParseTree::Node::ChildrenEnd() const { return ChildrenIterator(this, false); }
SpeechParseTree::PreOrderIterator SpeechParseTree::Node::PreOrderBegin() const { return PreOrderIterator(this, true); }
SpeechParseTree::PreOrderIterator SpeechParseTree::Node::PreOrderEnd() const { return PreOrderIterator(this, false); }
// Terminals and tags are picked out of the pre-order walk, so they come in the order of that walk.
// The end iterator has PreOrderEnd() as both position and limit.
SpeechParseTree::TerminalIterator SpeechParseTree::Node::TerminalsBegin() const {
    return TerminalIterator(PreOrderBegin(), PreOrderEnd());
}
SpeechParseTree::TerminalIterator SpeechParseTree::Node::TerminalsEnd() const {
    return TerminalIterator(PreOrderEnd(), PreOrderEnd());
}
SpeechParseTree::TagIterator SpeechParseTree::Node::TagsBegin() const { return TagIterator(PreOrderBegin(), PreOrderEnd()); }
SpeechParseTree::TagIterator SpeechParseTree::Node::TagsEnd() const { return TagIterator(PreOrderEnd(), PreOrderEnd()); }

// The end is the first node past n's subtree, not simply null, so a walk begun at an inner node
// stops before its following siblings. For a root without siblings it is null.
SpeechParseTree::PreOrderIterator::PreOrderIterator(const Node* n, bool begin)
    : current(nullptr), end(end_marker(n)) {
    current = begin ? n : end;
}

const SpeechParseTree::Node* SpeechParseTree::PreOrderIterator::advance_current(const Node* n) {
    if (!n) return nullptr;
    // A first child that is also the last is the end-of-rule node alone; such a rule counts as
    // empty and is passed over like a leaf.
    if (n->first_child && n->first_child != n->last_child) return n->first_child;
    return ClimbPast(n);
}

const SpeechParseTree::Node* SpeechParseTree::PreOrderIterator::end_marker(const Node* n) { return ClimbPast(n); }

const SpeechParseTree::Node* SpeechParseTree::PreOrderIterator::right_most_child(const Node* n) {
    if (!n || !n->last_child) return nullptr;
    // The last child is the end-of-rule node, so the one before it is the last real child; null
    // when the end node stands alone.
    return n->last_child->previous_sibling;
}

// Begin is the first child and end the last, which leaves the end-of-rule node out of the range. A
// node without children gives null for both.
SpeechParseTree::ChildrenIterator::ChildrenIterator(const Node* n, bool begin)
    : current(n ? (begin ? n->first_child : n->last_child) : nullptr), owner(n) {}

SpeechParseTree::ConceptIterator::ConceptIterator(const Node* n) : current(nullptr) {
    if (!n) return;
    current = n;
    pending.push_back(n);
    Step();
}

// Takes nodes from the front until one is a concept. The children of a node that is not one are
// queued in its place; those of the concept found are not queued here, and null marks the end of
// the walk.
void SpeechParseTree::ConceptIterator::Step() {
    while (!pending.empty()) {
        const Node* p = pending.front();
        pending.pop_front();
        if (IsConcept(p)) {
            current = p;
            return;
        }
        recursive_push_children(p->first_child);
    }
    current = nullptr;
}

void SpeechParseTree::ConceptIterator::recursive_push_children(const Node* n) {
    std::vector<const Node*> rules;
    for (; n; n = n->next_sibling)
        if (n->IsRule()) rules.push_back(n);
    // Pushed in reverse so that the leftmost rule ends up in front: for rules A and B, B goes in
    // first, then A, and A is taken next. This makes the walk depth-first, left to right.
    for (auto it = rules.rbegin(); it != rules.rend(); ++it) pending.push_front(*it);
}

SpeechParseTree::SpeechParseTree() : header(new GrammarHeader()), root(nullptr), score(PCFG_LOG_ZERO) {
    // If making the root throws, the destructor does not run for the half-built tree; until
    // release() this holder frees the header instead.
    std::unique_ptr<GrammarHeader> owned(header);
    root = new Node();
    owned.release();
}

SpeechParseTree::SpeechParseTree(const SpeechParseTree& other)
    : header(new GrammarHeader(*other.header)), root(nullptr), score(other.score) {
    std::unique_ptr<GrammarHeader> owned(header);
    root = recursive_copy(other.root, nullptr);
    owned.release();
}

// Header and nodes are both copied before anything old is deleted, so a copy that throws leaves
// this tree unchanged.
SpeechParseTree& SpeechParseTree::operator=(const SpeechParseTree& other) {
    if (this == &other) return *this;
    std::unique_ptr<GrammarHeader> copied_header(new GrammarHeader(*other.header));
    Node* copied_root = recursive_copy(other.root, nullptr);
    delete header;
    header = copied_header.release();
    DeleteNodes();
    root = copied_root;
    score = other.score;
    return *this;
}

SpeechParseTree::~SpeechParseTree() {
    DeleteNodes();
    delete header;
    header = nullptr;
}

// Nodes first, block second: the nodes' destructors must run while the memory holding them still
// exists. Clearing both pointers lets this be called again without freeing twice.
void SpeechParseTree::DeleteNodes() {
    recursive_delete(root);
    root = nullptr;
    ::operator delete(node_block);
    node_block = nullptr;
}

// Despite its name it works from an explicit stack of sibling chains, so a deep tree does not use
// up the call stack. The source's following siblings are copied along with it.
SpeechParseTree::Node* SpeechParseTree::recursive_copy(const Node* source, Node* parent) {
    if (!source) return nullptr;
    // Each pending chain: its first source node and the copy that is to parent it.
    struct Chain {
        const Node* source;
        Node* parent;
    };
    std::vector<Chain> pending{{source, parent}};
    Node* first_copy = nullptr;
    try {
        while (!pending.empty()) {
            const Chain chain = pending.back();
            pending.pop_back();
            Node* previous = nullptr;
            for (const Node* s = chain.source; s; s = s->next_sibling) {
                Node* copy = new Node(*s);
                copy->parent = chain.parent;
                // The node copy brought the source's links along. They must be cleared before
                // anything can throw, or the cleanup below would run into the source tree and
                // delete it.
                copy->next_sibling = copy->first_child = copy->last_child = nullptr;
                copy->previous_sibling = previous;
                if (previous)
                    previous->next_sibling = copy;
                else if (chain.source == source)
                    first_copy = copy;
                else
                    chain.parent->first_child = copy;
                // Done after the copy has been linked in: if push_back throws, the copy is already
                // reachable from first_copy and gets deleted.
                if (s->first_child) pending.push_back({s->first_child, copy});
                previous = copy;
            }
            // The last copy in the chain stands for the source's last child, so the end-of-rule
            // node keeps the place the iterators rely on.
            if (chain.parent) chain.parent->last_child = previous;
        }
    } catch (...) {
        // Works on a half-built tree because deletion follows only first_child and next_sibling,
        // not last_child.
        recursive_delete(first_copy);
        throw;
    }
    return first_copy;
}

// Deletes n, its descendants and its following siblings too, with no recursion and no extra
// memory.
void SpeechParseTree::recursive_delete(Node* n) {
    // Splices each child chain in front of the node's following siblings, so one
    // pass along the next-sibling links reaches every node.
    while (n) {
        Node* next = n->next_sibling;
        if (Node* child = n->first_child) {
            Node* tail = child;
            while (tail->next_sibling) tail = tail->next_sibling;
            // With children A and B, and C below A: at A the chain becomes C, B, so C is deleted
            // next and then B.
            tail->next_sibling = next;
            next = child;
        }
        DeleteNode(n);
        n = next;
    }
}

// A node placed in the shared block gets only its destructor call; its memory goes with the block
// in DeleteNodes. Plain delete on it would free memory that was not allocated on its own.
void SpeechParseTree::DeleteNode(Node* n) {
    if (n->in_block)
        n->~Node();
    else
        delete n;
}

void SpeechParseTree::Score(int confidence) {
    // Zero and negative confidences have no logarithm.
    if (confidence <= 0) {
        score = PCFG_LOG_ZERO;
        return;
    }
    const long double x = confidence / 1000.0L;
    const long double l = std::log(x) / static_cast<long double>(kConfidenceLogScale);
    // Adding or taking off a half before the cast rounds to the nearest integer on either side of
    // zero. Confidence 500 gives about -6931.8 and is stored as -6932; 1000 gives 0.
    score = static_cast<int>(x <= 1 ? l - 0.5L : l + 0.5L);
}

int SpeechParseTree::Score() const {
    const double confidence = std::exp(score * static_cast<double>(kConfidenceLogScale)) * 1000.0;
    // Written as a negated comparison so that NaN is caught as well as values too large for the
    // cast.
    if (!(confidence < static_cast<double>(INT_MAX))) return INT_MAX;
    // Truncated, not rounded: a stored -6932 gives about 499.99 and returns 499.
    return static_cast<int>(confidence);
}

// These texts belong to the header, which assignment and destruction delete; do not hold the
// pointers across either.
const char* SpeechParseTree::Language() const { return header->Language().c_str(); }
const char* SpeechParseTree::Mode() const { return header->Mode().c_str(); }
const char* SpeechParseTree::TagFormat() const { return header->TagFormat().c_str(); }
const char* SpeechParseTree::GrammarLabel() const { return header->Label().c_str(); }
int SpeechParseTree::NumberOfTagsInHeader() const { return header->NumberOfTagsInHeader(); }
const char* SpeechParseTree::HeaderTag(unsigned int i) const { return header->HeaderTag(i).c_str(); }

// With a null root, begin and end are both null, so the walk is empty.
SpeechParseTree::PreOrderIterator SpeechParseTree::PreOrderBegin() const { return PreOrderIterator(root, true); }
SpeechParseTree::PreOrderIterator SpeechParseTree::PreOrderEnd() const { return PreOrderIterator(root, false); }
SpeechParseTree::TerminalIterator SpeechParseTree::TerminalsBegin() const {
    return TerminalIterator(PreOrderBegin(), PreOrderEnd());
}
SpeechParseTree::TerminalIterator SpeechParseTree::TerminalsEnd() const {
    return TerminalIterator(PreOrderEnd(), PreOrderEnd());
}
SpeechParseTree::TagIterator SpeechParseTree::TagsBegin() const { return TagIterator(PreOrderBegin(), PreOrderEnd()); }
SpeechParseTree::TagIterator SpeechParseTree::TagsEnd() const { return TagIterator(PreOrderEnd(), PreOrderEnd()); }
// The root is examined first and can itself be the first concept.
SpeechParseTree::ConceptIterator SpeechParseTree::ConceptsBegin() const { return ConceptIterator(root); }
SpeechParseTree::ConceptIterator SpeechParseTree::ConceptsEnd() const { return ConceptIterator(); }
