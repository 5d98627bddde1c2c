// Parallel parser: a followed path back to the complete symbol sequence of each
// of its parses, and those to parse trees.
#include "parsing/DistributedParserPath.h"

#include <iostream>
#include <memory>
#include <sstream>
#include <unordered_map>

#include "core/IndexCheck.h"
#include "parsing/DistributedParser.h"
#include "parsing/ParseTreeFactory.h"

DistributedParserPath::Element::Element(const DistributedTransitionData& t, const SpeechToken& k)
    : transition(t), token(k) {}

namespace {

const char kNoMatch[] = "non-equivalent stacklists attempted to be matched";
const char kSizeMismatch[] = "size mismatch between stacklists attempting to be matched";

typedef std::vector<PCFG_IndexedSymbol> SymbolSequence;

// One parse being followed along the path: the symbols so far (shared until a
// fork needs its own copy) and the stack it stands on.
struct Pair {
    std::shared_ptr<SymbolSequence> symbols;
    PCFG_StackHistory* stack;
};

void AppendNewSymbols(SymbolSequence& sequence, const PCFG_StackHistory& stack) {
    std::vector<const PCFG_IndexedSymbol*> added;
    NewSymbols(stack, added);
    for (const PCFG_IndexedSymbol* s : added)
        if (s) sequence.push_back(*s);
}

// Moves every pair onto the stack of `parents` that stands where it stands; a
// client may have passed an equal state of another search path.
void Reanchor(std::vector<Pair>& pairs, stacklist* parents) {
    const int n = parents ? parents->size() : 0;
    for (int i = 0; i < n; ++i) parents->at(i).scratch_flag = 0;
    for (Pair& pair : pairs) {
        PCFG_StackHistory* match = nullptr;
        for (int i = 0; i < n && !match; ++i) {
            PCFG_StackHistory& candidate = parents->at(i);
            if (candidate.scratch_flag == 0 && DistributedStackEqual(*pair.stack, candidate)) match = &candidate;
        }
        if (!match) {
            std::cout << "stacklist:\n";
            if (parents) DumpStacks(std::cout, *parents);
            std::cout << "\nno match for:\n";
            std::ostringstream stack;
            DumpStack(stack, *pair.stack);
            std::cout << stack.str().substr(1) << std::endl;
            throw kNoMatch;
        }
        match->scratch_flag = 1;
        pair.stack = match;
    }
    bool all = true;
    for (int i = 0; i < n; ++i) {
        all = all && parents->at(i).scratch_flag != 0;
        parents->at(i).scratch_flag = 0;
    }
    if (!all) {
        std::cout << "stacklist:\n";
        DumpStacks(std::cout, *parents);
        std::cout << std::endl;
        throw kSizeMismatch;
    }
}

// The pairs that continue through `transition`: each stack of it continues the
// pair whose stack is its parent, in the order of the pairs, then ring order.
std::vector<Pair> Fork(std::vector<Pair>& pairs, stacklist* stacks) {
    std::unordered_map<const PCFG_StackHistory*, std::vector<PCFG_StackHistory*>> children;
    const int n = stacks ? stacks->size() : 0;
    for (int i = 0; i < n; ++i) children[stacks->at(i).parent].push_back(&stacks->at(i));
    std::vector<Pair> next;
    for (Pair& pair : pairs) {
        auto found = children.find(pair.stack);
        if (found == children.end()) continue;
        const std::vector<PCFG_StackHistory*>& ks = found->second;
        for (size_t j = 0; j < ks.size(); ++j)
            next.push_back({j + 1 == ks.size() ? std::move(pair.symbols) : pair.symbols, ks[j]});
    }
    for (Pair& pair : next) {
        // The last holder of a sequence extends it in place; the others copy.
        if (pair.symbols.use_count() > 1) pair.symbols = std::make_shared<SymbolSequence>(*pair.symbols);
        AppendNewSymbols(*pair.symbols, *pair.stack);
    }
    return next;
}

}  // namespace

int DistributedParser::CreateParseTrees(DistributedParserPath& path) {
    parse_trees_.clear();
    if (path.elements.empty()) return 0;

    std::vector<Pair> pairs;
    auto element = path.elements.begin();
    if (stacklist* first = element->transition.stacks) {
        for (int i = 0; i < first->size(); ++i) {
            Pair pair{std::make_shared<SymbolSequence>(), &first->at(i)};
            AppendNewSymbols(*pair.symbols, *pair.stack);
            pairs.push_back(pair);
        }
    }
    for (++element; element != path.elements.end(); ++element) {
        Reanchor(pairs, element->transition.parent_stacks);
        pairs = Fork(pairs, element->transition.stacks);
    }

    for (const Pair& pair : pairs) {
        auto grammar = grammar_lookup_.find(pair.stack->grammar);
        if (grammar == grammar_lookup_.end()) continue;
        SpeechParseTree tree;
        const PCFG_IndexedSymbol* symbols = pair.symbols->data();
        if (ParseTreeFactory::Build(path.TokensBegin(), path.TokensEnd(), symbols, symbols + pair.symbols->size(),
                                    grammar->second->header, tree))
            parse_trees_.push_back(tree);
    }
    return static_cast<int>(parse_trees_.size());
}

SpeechParseTree& DistributedParser::GetParseTree(int i) { return CheckedAt(parse_trees_, i); }

const SpeechParseTree& DistributedParser::GetParseTree(int i) const { return CheckedAt(parse_trees_, i); }
