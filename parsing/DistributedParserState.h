// States and transitions of the parallel parser, with the equality and hash
// under which a client merges the states of different search paths, and their
// text dumps.
//
// States and transition data only point into the parser's history store: they
// own nothing, copy freely, and become invalid with the parser's next Reset or
// LoadGrammar. Equality writes the match marks of the stacks it compares, so
// even comparisons run on one thread at a time.
#ifndef TQ_PARSING_DISTRIBUTEDPARSERSTATE_H
#define TQ_PARSING_DISTRIBUTEDPARSERSTATE_H

#include <cstdint>
#include <iosfwd>
#include <vector>

#include "parsing/PCFG_StackHistory.h"

// Equal when the stacks stand at the same grammar positions: the finished frames
// at the top of either are passed over, the others must agree frame by frame.
// Scores, histories and parents are not compared.
bool DistributedStackEqual(const PCFG_StackHistory& a, const PCFG_StackHistory& b);
// Equal stacks hash equal.
uint32_t DistributedStackHash(const PCFG_StackHistory& stack);

// What the stack recorded since it was copied from its parent (for a stack
// without parent, its whole path), oldest first; appended to `out`.
void NewSymbols(const PCFG_StackHistory& stack, std::vector<const PCFG_IndexedSymbol*>& out);

// One stack as the state dump writes it ("|" first), and every stack of a list.
void DumpStack(std::ostream& out, const PCFG_StackHistory& stack);
void DumpStacks(std::ostream& out, const stacklist& stacks);

class DistributedParserState {
public:
    // No stacks, log-zero score, no store.
    DistributedParserState();
    // The score is set by whoever builds the state.
    DistributedParserState(PCFG_StackHistoryManager* manager, stacklist* stacks);
    DistributedParserState(const DistributedParserState&) = default;
    DistributedParserState& operator=(const DistributedParserState&) = default;
    ~DistributedParserState() = default;

    // Drops the references; nothing is freed.
    void DeRef();

    // The same list, both without list, or lists whose stacks pair up one for
    // one under DistributedStackEqual (marks the other list's stacks).
    bool operator==(const DistributedParserState& other) const;
    bool operator!=(const DistributedParserState& other) const { return !(*this == other); }
    // 0 without list; equal states hash equal.
    uint32_t hash() const;

    // Some stack has completed its start rule.
    bool IsFinalState() const;

    stacklist* stacks;
    long score;  // log-sum of the stacks' scores
    PCFG_StackHistoryManager* manager;
};

class DistributedTransitionData {
public:
    // No lists, no store, id 0, log-zero score.
    DistributedTransitionData();
    // A new empty stack list from the store's pool; no parent list.
    explicit DistributedTransitionData(PCFG_StackHistoryManager* manager);
    DistributedTransitionData(const DistributedTransitionData&) = default;
    DistributedTransitionData& operator=(const DistributedTransitionData&) = default;
    ~DistributedTransitionData() = default;

    // Drops the references; nothing is freed.
    void DeRef();

    stacklist* parent_stacks;  // of the state the transition leaves; null for the initial ones
    stacklist* stacks;         // the stacks that continue with this word
    PCFG_StackHistoryManager* manager;
    long id;     // the client's word id
    long score;  // log-sum of the stacks' scores minus the score of the state left
};

// A transition and the state it reaches (whose stack list is the transition's).
struct DistributedStateTransitionPair {
    DistributedTransitionData transition;
    DistributedParserState state;
};

// "EMPTY" without list, "EMPTYSTACKLIST" for an empty one, else each stack's
// frames from the top down with their remaining symbols.
std::ostream& operator<<(std::ostream& out, const DistributedParserState& state);
// Each stack's new symbols, stacks separated by "|".
std::ostream& operator<<(std::ostream& out, const DistributedTransitionData& transition);

#endif
