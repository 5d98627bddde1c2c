// One scored parse of one token list: a tree of rule, word and tag nodes with a
// private copy of the grammar header, its iterators, its stored record and the
// node texts and times that interpreters, ratings and clients read.
//
// Shape: every rule node built from a parse ends its child chain with an
// end-of-rule node (its last child), which the children range and the pre-order
// walks leave out. A tree serves one thread at a time: even const reads fill the
// nodes' text and rating caches. No operation recurses along a sibling chain or
// down the depth of a tree, so deep and wide trees cost no call stack.
#ifndef TQ_PARSING_SPEECHPARSETREE_H
#define TQ_PARSING_SPEECHPARSETREE_H

#include <deque>
#include <string>
#include <vector>

#include "dllString.h"
#include "grammar_model/PCFG_Symbol.h"
#include "parsing/SpeechToken.h"

class GrammarHeader;
class PCFG_StackHistory;
class clsTypedBTS;
struct PCFG_IndexedSymbol;

class SpeechParseTree {
public:
    class Node;
    class PreOrderIterator;
    class ChildrenIterator;
    struct SelectsWords;
    struct SelectsTags;
    template <class Selects>
    class SelectingIterator;
    using TerminalIterator = SelectingIterator<SelectsWords>;
    using TagIterator = SelectingIterator<SelectsTags>;
    class ConceptIterator;

    class Node {
    public:
        // A NOINPUT rule node without links, with a default token.
        Node();
        // Under `parent` (level one below it). A null token gives a default one;
        // otherwise the node keeps a copy of it whose word is the symbol's label,
        // upper-cased.
        Node(Node* parent, const PCFG_Symbol& symbol, const SpeechToken* token);
        // Copy the links as they are (they still point into the source tree), the
        // symbol, text and level, and a new copy of the token.
        Node(const Node& other);
        Node& operator=(const Node& other);
        // Frees the token; children are not touched.
        ~Node() = default;

        Node* Parent() const { return parent; }
        int Level() const { return level; }
        // START_RULE, GARBAGE_RULE, VOID_RULE, NULL_RULE, NR and the unnamed kinds.
        static bool IsRuleKind(int type);
        bool IsRule() const;
        // TER and WILDCARD.
        bool IsTerminal() const;
        bool IsTag() const;

        // A word or rule: its token's score (the rating cache of a rule); a tag or
        // end-of-rule node: the parent's.
        int Score() const;
        int Score(int value) { return token->Score(value); }

        ChildrenIterator ChildrenBegin() const;
        ChildrenIterator ChildrenEnd() const;
        PreOrderIterator PreOrderBegin() const;
        PreOrderIterator PreOrderEnd() const;
        TerminalIterator TerminalsBegin() const;
        TerminalIterator TerminalsEnd() const;
        TagIterator TagsBegin() const;
        TagIterator TagsEnd() const;

        // Word or tag: the symbol's label. Rule: the labels of its words, joined
        // by blanks (cached).
        const char* Text() const;
        // Word: the token's word. Tag: the label. Rule: its words' token words,
        // joined by blanks and upper-cased (cached in the token).
        const char* RawText() const;
        // Word: the token's phonemes. Tag: "". Rule: its words' non-empty phoneme
        // strings joined by " & " (cached in the token).
        const char* Phonemes() const;
        // Rule: its label; any other node: its parent's.
        const char* RuleName() const;

        // Milliseconds; a frame is 10 ms. A tag, and a rule without words, sits at
        // the end of the word before it, else at the start of the word after it.
        int StartTime() const;
        int EndTime() const;
        int BeginFrame() const;
        int EndFrame() const;

        // Same kind, and tags and words by text, named rules by rule name; other
        // kinds are never equal.
        bool operator==(const Node& other) const;
        bool operator!=(const Node& other) const { return !(*this == other); }

        Node* parent;
        Node* next_sibling;
        Node* previous_sibling;
        Node* first_child;
        Node* last_child;  // the end-of-rule node of a rule
        SpeechToken* token;  // owned: the node's own token below
        PCFG_Symbol symbol;
        mutable std::string text;  // word text cache of a rule
        int level;

    private:
        friend class SpeechParseTree;
        // Held in the node itself: a node costs one allocation, not two.
        SpeechToken own_token;
        // Made in its tree's node block (freed with the block, not alone).
        bool in_block = false;
    };

    // What every iterator offers on top of its own Current(), prefix ++, ==,
    // != and HasNext(): access to the current node, postfix ++ and Next().
    template <class Iterator>
    class IteratorOperations {
    public:
        const Node& operator*() const { return *Self().Current(); }
        const Node* operator->() const { return Self().Current(); }
        operator const Node*() const { return Self().Current(); }
        Iterator operator++(int) {
            Iterator old(Self());
            ++Self();
            return old;
        }
        // The current node; then one step on.
        const Node* Next() {
            const Node* n = Self().Current();
            ++Self();
            return n;
        }

    private:
        const Iterator& Self() const { return static_cast<const Iterator&>(*this); }
        Iterator& Self() { return static_cast<Iterator&>(*this); }
    };

    // The subtree of a node in pre-order, end-of-rule nodes left out. The end
    // marker is the node that follows the subtree (null at the end of the tree).
    class PreOrderIterator : public IteratorOperations<PreOrderIterator> {
    public:
        PreOrderIterator() : current(nullptr), end(nullptr) {}
        PreOrderIterator(const Node* n, bool begin);

        const Node* Current() const { return current; }
        PreOrderIterator& operator++() {
            current = advance_current(current);
            return *this;
        }
        using IteratorOperations<PreOrderIterator>::operator++;
        bool operator==(const PreOrderIterator& o) const { return current == o.current; }
        bool operator!=(const PreOrderIterator& o) const { return current != o.current; }
        bool HasNext() const { return current != end; }

        // The pre-order successor of n, skipping end-of-rule nodes; null after the
        // last node of the tree.
        static const Node* advance_current(const Node* n);
        // The node that follows n's subtree in pre-order, or null.
        static const Node* end_marker(const Node* n);
        // The last real child of n, or null.
        static const Node* right_most_child(const Node* n);

    private:
        const Node* current;
        const Node* end;
    };

    // The children of a node. From ChildrenBegin, HasNext/Next also yield the
    // end-of-rule node last; loops over the real children compare with ChildrenEnd.
    class ChildrenIterator : public IteratorOperations<ChildrenIterator> {
    public:
        ChildrenIterator() : current(nullptr), owner(nullptr) {}
        // At the owner's first child (begin) or its end-of-rule node.
        ChildrenIterator(const Node* owner, bool begin);

        const Node* Current() const { return current; }
        ChildrenIterator& operator++() {
            if (current) current = current->next_sibling;
            return *this;
        }
        using IteratorOperations<ChildrenIterator>::operator++;
        ChildrenIterator& operator--() {
            if (current) current = current->previous_sibling;
            return *this;
        }
        ChildrenIterator operator--(int) {
            ChildrenIterator old(*this);
            --*this;
            return old;
        }
        bool operator==(const ChildrenIterator& o) const { return current == o.current && owner == o.owner; }
        bool operator!=(const ChildrenIterator& o) const { return !(*this == o); }
        bool HasNext() const { return current != nullptr; }

    private:
        const Node* current;
        const Node* owner;
    };

    struct SelectsWords {
        static bool Test(const Node& n) { return n.IsTerminal(); }
    };
    struct SelectsTags {
        static bool Test(const Node& n) { return n.IsTag(); }
    };

    // The nodes of a pre-order range that pass a kind test: the word nodes
    // (TerminalIterator) or the tag nodes (TagIterator).
    template <class Selects>
    class SelectingIterator : public IteratorOperations<SelectingIterator<Selects>> {
    public:
        SelectingIterator() = default;
        // Moves on to the first selected node before `end`, or to `end`.
        SelectingIterator(PreOrderIterator at, PreOrderIterator stop) : position(at), end(stop) { Skip(); }

        const Node* Current() const { return position.Current(); }
        SelectingIterator& operator++() {
            if (position != end) ++position;
            Skip();
            return *this;
        }
        using IteratorOperations<SelectingIterator<Selects>>::operator++;
        bool operator==(const SelectingIterator& o) const { return position == o.position; }
        bool operator!=(const SelectingIterator& o) const { return position != o.position; }
        bool HasNext() const { return position != end; }

    private:
        void Skip() {
            while (position != end && !Selects::Test(*position)) ++position;
        }
        PreOrderIterator position;
        PreOrderIterator end;
    };

    // The concepts of a tree: rule nodes with at least one word child, depth
    // first and left to right, never descending into a concept.
    class ConceptIterator : public IteratorOperations<ConceptIterator> {
    public:
        ConceptIterator() : current(nullptr) {}
        explicit ConceptIterator(const Node* n);

        const Node* Current() const { return current; }
        ConceptIterator& operator++() {
            Step();
            return *this;
        }
        using IteratorOperations<ConceptIterator>::operator++;
        bool operator==(const ConceptIterator& o) const { return current == o.current; }
        bool operator!=(const ConceptIterator& o) const { return current != o.current; }
        bool HasNext() const { return current != nullptr; }

    private:
        void Step();
        // Puts the rule nodes of the sibling chain from n, in order, at the front
        // of the pending list.
        void recursive_push_children(const Node* n);
        const Node* current;
        std::deque<const Node*> pending;
    };

    // A NOINPUT rule root without children, a default header, log-zero score.
    SpeechParseTree();
    // The tree of a parse path of the text parser (defined with the parse stacks).
    SpeechParseTree(const PCFG_StackHistory& path, const SpeechTokenList& tokens, const GrammarHeader& header);
    // The tree of a flattened path: compiled symbols oldest first, beginning with
    // the rule at the top of the parse; each rule is closed by an END_OF_RULE
    // symbol and each word symbol takes the next token as it stands. A path that
    // is empty or does not begin with a rule gives a tree without root (with the
    // header). Throws the text "input tokens dont match parse" when the tokens run
    // out before the words do.
    SpeechParseTree(const std::vector<const PCFG_IndexedSymbol*>& path, int score, const SpeechTokenList& tokens,
                    const GrammarHeader& header);
    SpeechParseTree(const SpeechParseTree& other);
    SpeechParseTree& operator=(const SpeechParseTree& other);
    ~SpeechParseTree();

    Node* Root() { return root; }
    const Node* Root() const { return root; }

    // Sets the score from a confidence on the scale 0 to 1000; a negative
    // confidence stores log zero.
    void Score(int confidence);
    // The score as a confidence (saturating at INT_MAX).
    int Score() const;

    const char* Language() const;
    const char* Mode() const;
    const char* TagFormat() const;
    const char* GrammarLabel() const;
    int NumberOfTagsInHeader() const;
    // Header tag i; an index at or past the count throws std::out_of_range.
    const char* HeaderTag(unsigned int i) const;

    PreOrderIterator PreOrderBegin() const;
    PreOrderIterator PreOrderEnd() const;
    TerminalIterator TerminalsBegin() const;
    TerminalIterator TerminalsEnd() const;
    TagIterator TagsBegin() const;
    TagIterator TagsEnd() const;
    ConceptIterator ConceptsBegin() const;
    ConceptIterator ConceptsEnd() const;

    // Same language, mode, tag format and header tags, and equal root subtrees
    // (or both without root). Scores and grammar labels are not compared.
    bool operator==(const SpeechParseTree& other) const;
    bool operator!=(const SpeechParseTree& other) const { return !(*this == other); }

    // Renews the record and writes SYMBOL_BTS, INPUT_BTS, HEADER_BTS, SCORE and
    // SPT_VERSION; true.
    bool SaveToFile(clsTypedBTS& record) const;
    // Writes one subtree: its symbols in pre-order (each rule closed by an
    // END_OF_RULE record) and the tokens of its words, from the given indexes on.
    void SaveToFileRecursive(clsTypedBTS& input, clsTypedBTS& symbols, const Node& node, int& token_index,
                             int& symbol_index) const;
    // Replaces the tree by a stored one and rates it; false (the tree unchanged)
    // for a record that does not build. Filler tokens are dropped where the word
    // symbol does not itself match them, unless skip_fillers is false.
    bool LoadFromFile(clsTypedBTS& record, bool skip_fillers = true);

    // The symbols from `cursor` up to an END_OF_RULE (consumed) or `end` become
    // the children of `parent` from its first child on: rules with their children,
    // word nodes taking a token each (after the filler tokens that the word does
    // not match, when skip_fillers), tags and other nodes none. Garbage rules and
    // the words they took leave no nodes. Links each built node and ends the chain
    // at the parent's end-of-rule node; returns the first node, or null. Throws
    // "input tokens dont match parse" (nothing built is left behind).
    static Node* recursive_create(const PCFG_Symbol*& cursor, const PCFG_Symbol* end,
                                  SpeechTokenList::ConstIterator& token, const SpeechTokenList::ConstIterator& token_end,
                                  Node* parent, bool skip_fillers);
    // A copy of `source` and its following siblings with their subtrees, under
    // `parent` (whose last child becomes the last copy); returns the first copy.
    static Node* recursive_copy(const Node* source, Node* parent);
    // Frees `n`, its subtree and its following siblings with theirs.
    static void recursive_delete(Node* n);

    // Most rule levels a stored tree may nest.
    static constexpr int kMaxStoredNesting = 4096;

private:
    class NodeBlock;
    // A root of the first symbol (a rule) with its end-of-rule node, and its
    // children built from the symbols after it; in `block` while it has room.
    static Node* Build(const std::vector<PCFG_Symbol>& symbols, const SpeechTokenList& tokens, bool skip_fillers,
                       NodeBlock* block);
    static Node* Create(const PCFG_Symbol*& cursor, const PCFG_Symbol* end, SpeechTokenList::ConstIterator& token,
                        const SpeechTokenList::ConstIterator& token_end, Node* parent, bool skip_fillers,
                        NodeBlock* block);
    // A node in the block while it has room, else on the heap.
    static Node* NewNode(NodeBlock* block, Node* parent, const PCFG_Symbol& symbol, const SpeechToken* token);
    // Frees one node (its links are not followed), whether in a block or not.
    static void DeleteNode(Node* n);
    // Frees the nodes and the block they were made in.
    void DeleteNodes();

    GrammarHeader* header;  // owned; never null
    Node* root;             // owned; null for a path that did not begin with a rule
    int score;              // log-probability scale
    // One allocation for the nodes of a tree built from a path; null otherwise.
    void* node_block = nullptr;
};

// The subtree's text: $rule[child,child], {!{tag}!} and "word".
tq::dllString PrintSubTree(const SpeechParseTree::Node& node);

bool SaveSpeechParseTreeToFile(clsTypedBTS& record, const SpeechParseTree& tree);
bool LoadSpeechParseTreeFromFile(clsTypedBTS& record, SpeechParseTree& tree);

#endif
