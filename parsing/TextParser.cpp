// Text parser: token lists to surviving stacks, stacks to parse trees.
#include "parsing/TextParser.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "TQSG_LogProb.h"
#include "parsing/ParseTreeScores.h"
#include "parsing/RunAgenda.h"

// Turns tokens into parse trees in two stages that share a list of stacks. ParseTokenList guards
// Parse, which seeds an agenda with the start symbol's rules, expands it up to the first word,
// then advances the matching stacks token by token, expanding again wherever something other than
// a word comes on top. BuildSpeechParseTrees takes the resulting list, drops unfinished stacks,
// sorts the rest with ParsePathLess so that equal paths are neighbours, and makes one tree of each
// run of equals. The stack manager is shared by the whole parse, and its failed flag ends it with
// -7.
SpeechParseTree::SpeechParseTree(const PCFG_StackHistory& path, const SpeechTokenList& tokens,
                                 const GrammarHeader& header)
    : SpeechParseTree(path.Path(), path.score, tokens, header) {}

namespace {

AgendaFilter FilterFor(SpeechTokenList::ConstIterator next, SpeechTokenList::ConstIterator last,
                       const ParseOptions& options) {
    AgendaFilter filter{false, "", false, options.keep_waiting};
    filter.wildcard_label_takes_oov = options.wildcard_label_takes_oov;
    // At the end of the tokens the iterator must not be read, so has_word stays false and only
    // keep_waiting tells what may remain.
    if (next != last) {
        filter.has_word = true;
        filter.word = next->Word();
        filter.oov = next->IsOOV();
    }
    return filter;
}

bool Matches(const SpeechToken& token, const PCFG_IndexedSymbol& symbol, const ParseOptions& options) {
    // This test comes before the general one, so under the option a "%%%" terminal never matches a
    // token by its text.
    if (options.wildcard_label_takes_oov && symbol.type == PCFG_Symbol::TER &&
        std::strcmp(symbol.label, "%%%") == 0)
        return token.IsOOV();
    return TokenMatchesSymbol(token, symbol);
}

int Parse(const PCFG_ProductionMap& grammar, PCFG_StackHistoryManager& manager,
          SpeechTokenList::ConstIterator first, SpeechTokenList::ConstIterator last,
          stacklist& result, const ParseOptions& options) {
    // A manager that has failed once is refused at once, before any stack is made from it.
    if (manager.failed) return -7;
    std::shared_ptr<const FirstWordIndex> index;
    if (options.first_word_filter) index = FirstWordIndex::Of(grammar);
    AgendaFilter filter = FilterFor(first, last, options);
    // Points at the local filter, so each later assignment to it reaches RunAgenda without passing
    // a new pointer.
    const AgendaFilter* active = options.first_word_filter ? &filter : nullptr;

    // Two lists take turns as the current and the next one, so their slot
    // objects and frame arrays serve every word.
    stacklist one(&manager), other(&manager);
    stacklist* current = &one;
    stacklist agenda(&manager);
    const PCFG_IndexedSymbol& start = grammar.symbol_table[0];
    for (const PCFG_IndexedRule* r = start.rules_begin; r != start.rules_end; ++r) {
        PCFG_StackHistory initial(&grammar, &manager);
        initial.score = r->log_prob;
        // A start rule without right-hand side has completed already.
        if (r->rhs_begin != r->rhs_end) initial.PushFrame(r->rhs_begin, r->rhs_end);
        agenda.push_back(initial);
    }
    // Expands up to the first word. With no tokens the loop below is skipped, and what this run
    // leaves is the answer.
    int rc = RunAgenda(*current, agenda, active, index.get());
    if (rc < 0) return rc;

    // One working stack serves every match.
    PCFG_StackHistory* work = nullptr;
    for (SpeechTokenList::ConstIterator token = first; token != last; ++token) {
        SpeechTokenList::ConstIterator following = token;
        ++following;
        // The filter looks one token ahead: for tokens a b c it holds b while a is matched, and no
        // word while c is.
        filter = FilterFor(following, last, options);

        stacklist* next = current == &one ? &other : &one;
        // Empties the list of two words back; the current list is still being read and must stay
        // intact.
        next->clear();
        for (int i = 0; i < current->size(); ++i) {
            PCFG_StackHistory& s = current->at(i);
            // A completed stack has nothing left to take this token, so it drops out: only stacks
            // that use up the whole input can complete.
            if (s.depth <= 0 || !Matches(*token, *s.Top(), options)) continue;
            if (!work) work = new (manager.Allocate(sizeof(PCFG_StackHistory))) PCFG_StackHistory(s);
            PCFG_StackHistory& l = *work;
            // Works on a copy, leaving the stack in the current list unchanged as the parent of
            // the new one.
            l.Assign(s);
            l.parent = &s;
            // Steps past the matched word, then past any tags behind it, which take no token. What
            // is then on top decides between expansion and direct storing.
            if (IsWordKind(l.Top()->type)) AdvanceStack(l);
            while (l.depth > 0 && l.Top()->type == PCFG_Symbol::TAG) AdvanceStack(l);

            if (l.depth > 0 && !IsWordKind(l.Top()->type)) {
                if (manager.OverMemoryLimit()) return -7;
                agenda.clear();
                agenda.push_back(l);
                rc = RunAgenda(*next, agenda, active, index.get());
                if (rc < 0) return rc;
            } else if (!active || l.depth == 0 || WordMayFollow(filter, *l.Top())) {
                next->push_back(l);
            }
        }
        current = next;
    }
    // Checked before anything is copied out, so a failed parse adds nothing to the result.
    if (manager.failed) return -7;
    for (int i = 0; i < current->size(); ++i) result.push_back(current->at(i));
    return 0;
}

}  // namespace

int ParseTokenList(const PCFG_ProductionMap& grammar, PCFG_StackHistoryManager& manager,
                   SpeechTokenList::ConstIterator first, SpeechTokenList::ConstIterator last,
                   stacklist& result) {
    return ParseTokenList(grammar, manager, first, last, result, ParseOptions());
}

// A map of fewer than three symbols gives 0 with no stacks added, which callers see as no parse
// rather than an error.
int ParseTokenList(const PCFG_ProductionMap& grammar, PCFG_StackHistoryManager& manager,
                   SpeechTokenList::ConstIterator first, SpeechTokenList::ConstIterator last,
                   stacklist& result, const ParseOptions& options) {
    // The history needs the map's END_OF_RULE marker (symbol 1).
    if (grammar.symbol_count < 3) return 0;
    try {
        return Parse(grammar, manager, first, last, result, options);
    } catch (const std::bad_alloc&) {
        // Marks the manager as well, so a later parse with it returns -7 on entry.
        manager.failed = true;
        return -7;
    }
}

bool ParsePathLess(const PCFG_StackHistory& a, const PCFG_StackHistory& b) {
    const std::vector<const PCFG_IndexedSymbol*>& x = a.Path();
    const std::vector<const PCFG_IndexedSymbol*>& y = b.Path();
    const size_t n = x.size() < y.size() ? x.size() : y.size();
    for (size_t i = 0; i < n; ++i)
        if (x[i] != y[i]) return x[i] < y[i];
    // Reached when one path begins the other or both are equal. Symbols at positions 3, 5, 7 sort
    // before 3, 5; equal paths give false both ways, which the grouping below relies on.
    return x.size() > y.size();
}

namespace {

bool PassesVoid(const std::vector<const PCFG_IndexedSymbol*>& path) {
    for (const PCFG_IndexedSymbol* s : path)
        if (s && s->type == PCFG_Symbol::VOID_RULE) return true;
    return false;
}

}  // namespace

int BuildSpeechParseTrees(const SpeechTokenList& tokens, stacklist& result,
                          const GrammarHeader& header, std::vector<SpeechParseTree>& trees,
                          size_t max_trees, size_t* left_out) {
    if (left_out)
        *left_out = 0;
    // The completed stacks in path order; equal paths stay in result order, so
    // each group's score is summed as the members come.
    std::vector<const PCFG_StackHistory*> paths;
    paths.reserve(static_cast<size_t>(result.size()));
    for (int i = 0; i < result.size(); ++i) {
        const PCFG_StackHistory& s = result.at(i);
        if (s.depth > 0 || PassesVoid(s.Path())) continue;
        paths.push_back(&s);
    }
    std::stable_sort(paths.begin(), paths.end(),
                     [](const PCFG_StackHistory* a, const PCFG_StackHistory* b) { return ParsePathLess(*a, *b); });

    // Room for every tree first: a vector that grows copies the trees it holds.
    size_t groups = paths.empty() ? 0 : 1;
    // Each strict step between neighbours starts a new group: sorted paths A, A, B have one step,
    // hence 2 groups.
    for (size_t i = 1; i < paths.size(); ++i)
        if (ParsePathLess(*paths[i - 1], *paths[i])) ++groups;
    groups = std::min(groups, max_trees);
    // At least doubles the capacity when growing, so repeated calls on one vector do not copy its
    // trees each time.
    if (trees.capacity() < trees.size() + groups) trees.reserve(std::max(trees.size() + groups, 2 * trees.capacity()));

    int added = 0;
    for (size_t group = 0; group < paths.size();) {
        size_t end = group + 1;
        while (end < paths.size() && !ParsePathLess(*paths[group], *paths[end])) ++end;
        // Past the limit, groups are only counted, without trying to build them; with A, A, B and
        // a limit of 1, left_out becomes 1.
        if (static_cast<size_t>(added) >= max_trees) {
            if (left_out)
                ++*left_out;
            group = end;
            continue;
        }
        int32_t score = PCFG_LOG_ZERO;
        for (size_t member = group; member < end; ++member)
            score = TQSG_LogProb::LogAdd(score, paths[member]->score);
        const std::vector<const PCFG_IndexedSymbol*>& path = paths[group]->Path();
        // Moved on before the build, so that the continue in the handler below goes to the next
        // group instead of repeating this one.
        group = end;
        try {
            // Built in place: a tree that cannot be built is never appended.
            trees.emplace_back(path, score, tokens, header);
        } catch (const std::bad_alloc&) {
            throw;
        } catch (...) {
            // A path the tokens do not fit gives no tree; the others still do.
            continue;
        }
        SpeechParseTree& tree = trees.back();
        // Rated only once the tree stands in the vector, replacing the summed score it was built
        // with.
        tree.Score(RateParseTree(tree));
        // A path that gave no tree is not counted, so it uses up none of max_trees.
        ++added;
    }
    return added;
}
