// Parallel parser: lifecycle, grammars, the transitions out of the start and out
// of a state, and error reports.
#include "parsing/DistributedParser.h"

#include <iostream>
#include <memory>
#include <string>
#include <utility>

#include "TQSG_LogProb.h"
#include "parsing/RunAgenda.h"

namespace {

// Tells a client which words can come next and with what score. CreateInitialStates begins with
// the start rules of the grammars, CreateTransitions with the stacks of a state already reached;
// both expand rules with RunAgenda and leave the grouping by word id to SetUpTransitionMap.
// NextTransition then hands out the results one by one. The stacks lie in the store history_, so
// states given out earlier are usable only until Reset, LoadGrammar or an assignment replaces it.
const char kInitialTimeout[] = "DistributedParser timeout while processing grammar";
const char kInitialTimeoutTail[] = ". Possible left recursion or infinite null input expansion.  Validate grammar.";
const char kInitialException[] = "DistributedParser threw an exception when processing initial states";
const char kTransitionLimit[] =
    "DistributedParser timeout while processing grammar.  Possible left recursion or infinitenull input "
    "expansion.  Validate grammar.";
const char kTransitionException[] = "DistributedParser threw exception while transitioning";
const char kSetNotLoaded[] = "DistributedParser could not load the grammar set";
const char kGrammarNotLoaded[] = "DistributedParser could not load grammar ";

}  // namespace

DistributedParser::DistributedParser(LoggingCallback callback, void* user_data,
                                     std::vector<CompiledGrammar> grammars)
    : start_id_(-1),
      end_id_(-1),
      wildcard_id_(-1),
      active_word_count_(0),
      callback_(callback),
      user_data_(user_data),
      grammars_(std::move(grammars)),
      history_(new PCFG_StackHistoryManager(kRecordsPerPage)) {
    cursor_ = transitions_.end();
    RebuildGrammarLookup();
}

DistributedParser::DistributedParser() : DistributedParser(nullptr, nullptr, std::vector<CompiledGrammar>(1)) {}

DistributedParser::DistributedParser(clsTypedBTS& tree)
    : DistributedParser(nullptr, nullptr, std::vector<CompiledGrammar>()) {
    SREGrammarSet set;
    if (!set.LoadFromFile(tree)) ReportError(-1, kSetNotLoaded);
    LoadGrammar(set);
}

DistributedParser::DistributedParser(const DistributedParser& other)
    : DistributedParser(other.callback_, other.user_data_, other.grammars_) {}

DistributedParser& DistributedParser::operator=(const DistributedParser& other) {
    if (this == &other) return *this;
    callback_ = other.callback_;
    user_data_ = other.user_data_;
    // Everything that points into the grammars goes before they do.
    ClearWordTables();
    ResetStore();
    grammars_ = other.grammars_;
    RebuildGrammarLookup();
    active_word_count_ = 0;
    return *this;
}

DistributedParser::~DistributedParser() {
    parse_trees_.clear();
    transitions_.clear();
    // The lists were built inside the store's memory, so their destructors are called by hand; the
    // memory itself goes with history_ afterwards.
    for (stacklist* list : store_lists_) list->~stacklist();
}

void DistributedParser::ClearWordTables() {
    symbol_to_word_.clear();
    word_to_symbol_.clear();
    distinct_words_.clear();
}

// The order matters: trees and transitions refer to the lists, and the lists lie in the store.
void DistributedParser::ResetStore() {
    parse_trees_.clear();
    transitions_.clear();
    cursor_ = transitions_.end();
    for (stacklist* list : store_lists_) list->~stacklist();
    store_lists_.clear();
    // Freed before the new one is made, so the two stores never take up memory together.
    history_.reset();
    history_.reset(new PCFG_StackHistoryManager(kRecordsPerPage));
}

void DistributedParser::RebuildGrammarLookup() {
    grammar_lookup_.clear();
    for (CompiledGrammar& g : grammars_) {
        g.LoadProductionMap();
        // Keyed by the map's address inside grammars_, so the table has to be rebuilt whenever
        // that vector is resized or assigned.
        grammar_lookup_[&g.production_map] = &g;
    }
}

stacklist* DistributedParser::NewStackList() {
    stacklist* list = new (history_->Allocate(sizeof(stacklist))) stacklist(history_.get());
    store_lists_.push_back(list);
    return list;
}

void DistributedParser::LoadGrammar(SREGrammarSet& set) {
    grammar_lookup_.clear();
    ClearWordTables();
    ResetStore();
    const int n = set.NumberOfGrammars();
    grammars_.resize(static_cast<size_t>(n > 0 ? n : 0));
    for (int i = 0; i < n; ++i) {
        CompiledGrammar& g = grammars_[static_cast<size_t>(i)];
        // A grammar that does not load must not keep the one it replaces.
        if (!g.LoadFromFile(set.GetGrammarFile(i), -1) || !g.LoadProductionMap()) {
            // An empty grammar takes the place, which keeps the indices in step with the set.
            g = CompiledGrammar();
            ReportError(-1, TQSTRING::fString(kGrammarNotLoaded) + std::to_string(i).c_str());
        }
    }
    RebuildGrammarLookup();
    active_word_count_ = 0;
}

void DistributedParser::SetSpecialSymbols(long start_id, long end_id, long wildcard_id) {
    start_id_ = start_id;
    end_id_ = end_id;
    wildcard_id_ = wildcard_id;
}

void DistributedParser::RegisterLoggingCallback(LoggingCallback callback, void* user_data) {
    callback_ = callback;
    user_data_ = user_data;
}

void DistributedParser::ReportError(int level, const TQSTRING::fString& message) const {
    std::cout << message.c_str() << std::endl;
    if (callback_) callback_(message.c_str(), level, user_data_);
}

void DistributedParser::Reset() { ResetStore(); }

int DistributedParser::CreateInitialStates() {
    transitions_.clear();
    cursor_ = transitions_.end();
    stacklist output(history_.get());
    for (size_t i = 0; i < grammars_.size(); ++i) {
        CompiledGrammar& g = grammars_[i];
        try {
            g.LoadProductionMap();
            const PCFG_ProductionMap* map = &g.production_map;
            // The start symbol is record 0 and end-of-parse record 2, so a map with fewer than
            // three symbols, such as an empty one, has nothing to start from.
            if (map->symbol_count < 3) continue;
            // Through the index an endless expansion stops at once instead of
            // filling the store the other grammars share.
            const std::shared_ptr<const FirstWordIndex> index = FirstWordIndex::Of(*map);
            stacklist working(history_.get());
            const PCFG_IndexedSymbol& start = map->symbol_table[0];
            for (const PCFG_IndexedRule* r = start.rules_begin; r != start.rules_end; ++r) {
                PCFG_StackHistory initial(map, history_.get());
                initial.score = r->log_prob;
                // A start rule without right-hand side has completed already.
                if (r->rhs_begin != r->rhs_end) initial.PushFrame(r->rhs_begin, r->rhs_end);
                working.push_back(initial);
            }
            // A grammar stopped here is reported, but the stacks it has already put into output
            // stay and the next grammar is still processed.
            if (RunAgenda(output, working, nullptr, index.get()) < 0)
                ReportError(static_cast<int>(i),
                            TQSTRING::fString(kInitialTimeout) + g.header.Label() + kInitialTimeoutTail);
        } catch (...) {
            ReportError(-1, kInitialException);
        }
    }
    // Without a parent the base score is 0, so each transition score is the full score of its
    // stacks.
    return SetUpTransitionMap(nullptr, 0, output);
}

int DistributedParser::CreateTransitions(const DistributedParserState& state) {
    // Only the map is emptied; the stack lists stay in the store, so a state taken from the last
    // round can still be read below.
    transitions_.clear();
    cursor_ = transitions_.end();
    stacklist output(history_.get());
    stacklist working(history_.get());
    std::unique_ptr<PCFG_StackHistory> w;
    const int n = state.stacks ? state.stacks->size() : 0;
    for (int i = 0; i < n; ++i) {
        int rc = 0;
        try {
            PCFG_StackHistory& s = state.stacks->at(i);
            if (!w)
                w.reset(new PCFG_StackHistory(s));
            else
                w->Assign(s);
            // Links the new stack to the one it continues, which therefore has to stay in the
            // store as long as the successor is used.
            w->parent = &s;
            if (w->depth == 0) continue;  // a completed parse has no successor
            // Steps over the word that led to this state, then over tags, which take no input. In
            // "call <name>" after "call" the rule <name> is on top and goes to the agenda; in
            // "call home" the word home is on top and goes straight to output.
            if (IsWordKind(w->Top()->type)) AdvanceStack(*w);
            while (w->depth > 0 && w->Top()->type == PCFG_Symbol::TAG) AdvanceStack(*w);
            if (w->depth > 0 && IsRuleSymbolKind(w->Top()->type)) {
                if (history_->OverMemoryLimit()) {
                    rc = -7;
                } else {
                    working.clear();
                    working.push_back(*w);
                    rc = RunAgenda(output, working, nullptr, FirstWordIndex::Of(*w->grammar).get());
                }
            } else {
                output.push_back(*w);
            }
        } catch (...) {
            ReportError(-1, kTransitionException);
            continue;
        }
        if (rc < 0) {
            // A limit ends the whole loop, unlike an exception, which costs one stack only. What
            // is in output by then is still mapped.
            ReportError(rc, kTransitionLimit);
            break;
        }
    }
    return SetUpTransitionMap(state.stacks, state.score, output);
}

int DistributedParser::SetUpTransitionMap(stacklist* parent, long base_score, stacklist& stacks) {
    std::vector<long> ids;
    for (int i = 0; i < stacks.size(); ++i) {
        const PCFG_StackHistory& s = stacks.at(i);
        ids.clear();
        if (s.depth == 0) {
            ids.push_back(end_id_);
        } else {
            const PCFG_IndexedSymbol* top = s.Top();
            switch (top->type) {
            case PCFG_Symbol::END_OF_PARSE: ids.push_back(end_id_); break;
            case PCFG_Symbol::WILDCARD: ids.push_back(wildcard_id_); break;
            case PCFG_Symbol::START_RULE: ids.push_back(start_id_); break;
            default: {
                // A symbol can stand for several word ids, and the stack then goes into each of
                // their transitions. A symbol without an id in the table adds none, and the stack
                // is left out.
                auto range = symbol_to_word_.equal_range(top);
                for (auto it = range.first; it != range.second; ++it) ids.push_back(it->second);
            }
            }
        }
        for (long id : ids) {
            // A special id of -1 is unset: its stacks give no transition.
            if (id == -1) continue;
            auto entry = transitions_.find(id);
            if (entry == transitions_.end()) {
                DistributedStateTransitionPair pair;
                pair.transition = DistributedTransitionData(history_.get());
                // Registered for destruction like the lists of NewStackList. The state is built on
                // this same list, so the push below serves both.
                store_lists_.push_back(pair.transition.stacks);
                pair.transition.parent_stacks = parent;
                pair.transition.id = id;
                pair.state = DistributedParserState(history_.get(), pair.transition.stacks);
                entry = transitions_.emplace(id, pair).first;
            }
            entry->second.transition.stacks->push_back(s);
        }
    }
    for (auto& entry : transitions_) {
        int32_t sum = PCFG_LOG_ZERO;
        const stacklist& list = *entry.second.transition.stacks;
        // Adds probabilities in the log domain, starting from zero probability. The state keeps
        // the total; the transition keeps the change against the parent, so a total of -500 on a
        // base of -300 gives -200.
        for (int i = 0; i < list.size(); ++i) sum = TQSG_LogProb::LogAdd(sum, list.at(i).score);
        entry.second.state.score = sum;
        entry.second.transition.score = static_cast<long>(sum) - base_score;
    }
    cursor_ = transitions_.begin();
    return static_cast<int>(transitions_.size());
}

DistributedStateTransitionPair DistributedParser::NextTransition() {
    // Past the end a client gets an empty pair rather than a stray read.
    if (cursor_ == transitions_.end()) return DistributedStateTransitionPair();
    DistributedStateTransitionPair pair = cursor_->second;
    ++cursor_;
    return pair;
}
