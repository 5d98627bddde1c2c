// The rule map: seeding, insertion with optional terminal merging, and the
// lookups by left-hand symbol.
#include "grammar_model/PCFG_RuleMap.h"

#include <climits>
#include <new>

namespace {
// Blocks double from the first size up to the last, which a large map then
// takes again and again.
constexpr size_t kFirstNodeBlock = 4096;
constexpr size_t kLastNodeBlock = 1u << 20;
}  // namespace

void* PCFG_RuleNodePool::Take(size_t bytes) {
    if (node_bytes_ == 0) node_bytes_ = bytes < sizeof(FreeNode) ? sizeof(FreeNode) : bytes;
    if (bytes > node_bytes_) return ::operator new(bytes);  // never for the rule set's nodes
    if (free_ != nullptr) {
        FreeNode* node = free_;
        free_ = node->next;
        last_taken_ = node;
        return node;
    }
    Carving& c = streams_[stream_];
    if (static_cast<size_t>(c.end - c.cursor) < node_bytes_) {
        const size_t size = next_block_ == 0 ? kFirstNodeBlock : next_block_;
        void* memory = ::operator new(size);
        Block* block = static_cast<Block*>(memory);
        block->next = blocks_;
        block->bytes = size;
        blocks_ = block;
        c.cursor = static_cast<char*>(memory) + sizeof(Block);
        c.end = static_cast<char*>(memory) + size;
        next_block_ = size < kLastNodeBlock ? size * 2 : kLastNodeBlock;
    }
    void* node = c.cursor;
    c.cursor += node_bytes_;
    last_taken_ = node;
    return node;
}

void PCFG_RuleNodePool::Give(void* node) noexcept {
    FreeNode* freed = static_cast<FreeNode*>(node);
    freed->next = free_;
    free_ = freed;
}

void PCFG_RuleNodePool::Release() noexcept {
    while (blocks_ != nullptr) {
        Block* block = blocks_;
        blocks_ = block->next;
        ::operator delete(block);
    }
    for (Carving& c : streams_) c = Carving();
    free_ = nullptr;
    next_block_ = 0;
}

PCFG_RuleMap::PCFG_RuleMap()
    : merge_terminals(false),
      rules(*new (rule_storage_) RuleSet(std::less<PCFG_Rule>(), PCFG_RuleNodeAllocator<PCFG_Rule>(&pool_))),
      has_last_(false) {
    // The destructor does not run for a map whose constructor throws, and
    // nothing else destroys the rules.
    try {
        Seed(0.1, 0.9);
    } catch (...) {
        DropRules();
        throw;
    }
}

void PCFG_RuleMap::Seed(double wildcard_weight, double null_weight) {
    // The garbage rule stands for any run of zero or more wildcard words.
    PCFG_Rule any(CreateGarbageRuleSymbol(), wildcard_weight);
    any.rhs.push_back(CreateWildCardSymbol());
    any.rhs.push_back(CreateGarbageRuleSymbol());
    PCFG_Rule none(CreateGarbageRuleSymbol(), null_weight);
    none.rhs.push_back(CreateNullSymbol());
    rules.insert(any);
    rules.insert(none);
}

PCFG_RuleMap::~PCFG_RuleMap() { DropRules(); }

namespace {
// Where a rule lies in the set's node.
size_t RuleOffsetInNode() {
    static const size_t offset = [] {
        PCFG_RuleNodePool pool;
        std::multiset<PCFG_Rule, std::less<PCFG_Rule>, PCFG_RuleNodeAllocator<PCFG_Rule>> probe{
            std::less<PCFG_Rule>(), PCFG_RuleNodeAllocator<PCFG_Rule>(&pool)};
        const auto it = probe.emplace(PCFG_Symbol(), 0.0);
        return static_cast<size_t>(reinterpret_cast<const char*>(&*it) - static_cast<const char*>(pool.LastTaken()));
    }();
    return offset;
}
}  // namespace

void PCFG_RuleMap::DropRules() noexcept {
    // The nodes lie in the pool in the order the map was built, which for a
    // large map is about its order: read that way, the rules and the symbol
    // lists they own come in order from memory, while the tree's own order
    // would jump about it. Free nodes get an empty rule first, so that every
    // carved node holds one.
    const size_t at = RuleOffsetInNode();
    pool_.ForEachFree([at](void* node) { new (static_cast<char*>(node) + at) PCFG_Rule(PCFG_Symbol(), 0.0); });
    pool_.ForEachCarved([at](void* node, void* later) {
        // The rules come in order from memory, their symbol lists do not.
        if (later != nullptr) {
            const PCFG_Rule& next = *reinterpret_cast<const PCFG_Rule*>(static_cast<char*>(later) + at);
            if (!next.rhs.empty()) __builtin_prefetch(&next.rhs.front());
        }
        reinterpret_cast<PCFG_Rule*>(static_cast<char*>(node) + at)->~PCFG_Rule();
    });
    pool_.Release();
}

void PCFG_RuleMap::Reset() {
    DropRules();
    new (rule_storage_) RuleSet(std::less<PCFG_Rule>(), PCFG_RuleNodeAllocator<PCFG_Rule>(&pool_));
    ForgetHints();
    Seed(0.01, 1.0);
}

void PCFG_RuleMap::insert(const PCFG_Rule& rule) {
    if (!merge_terminals) {
        Store(PCFG_Rule(rule));
        return;
    }
    PCFG_Rule merged(rule);
    merged.MergeTerminals();
    Store(std::move(merged));
}

void PCFG_RuleMap::insert(PCFG_Rule&& rule) {
    if (merge_terminals) rule.MergeTerminals();
    Store(std::move(rule));
}

void PCFG_RuleMap::Store(PCFG_Rule&& rule) {
    // The compiler adds the alternatives of a rule one after another, the rules
    // of a document in name order and unnamed rules in rising numbers, so a new
    // rule most often belongs at the end, or just after the last rule stored of
    // its own kind (the unnamed rules of a group come between two alternatives
    // of a named rule). Placed there at once, n rules cost n, not n log n. A
    // place qualifies when the rule before it does not come after the new one
    // and the rule at it comes strictly after (so the new rule follows every
    // equivalent one).
    auto fits = [this, &rule](RuleSet::iterator at) {
        return (at == rules.begin() || !(rule < *std::prev(at))) && (at == rules.end() || rule < *at);
    };
    Hint& own = hints_[HintSlot(rule.lhs)];
    // The end is tried first: stepping past the last rule climbs the whole
    // height of the tree, while the last rule itself is at hand.
    RuleSet::iterator at = rules.end();
    if (!fits(at)) {
        if (own.valid && fits(std::next(own.last)))
            at = std::next(own.last);
        else if (has_last_ && fits(std::next(last_)))
            at = std::next(last_);
        else
            at = rules.upper_bound(rule);
    }
    // The map is read in order, and the rules of one kind class come in
    // order, but those of the two classes come interleaved.
    pool_.Stream(HintSlot(rule.lhs));
    last_ = rules.emplace_hint(at, std::move(rule));
    has_last_ = true;
    own.last = last_;
    own.valid = true;
}

size_t PCFG_RuleMap::HintSlot(const PCFG_Symbol& lhs) { return lhs.type == PCFG_Symbol::NR ? 0 : 1; }

void PCFG_RuleMap::ForgetHints() {
    has_last_ = false;
    for (Hint& h : hints_) h.valid = false;
}

PCFG_RuleMap::PCFG_RuleMap(const PCFG_RuleMap& other)
    : merge_terminals(other.merge_terminals),
      rules(*new (rule_storage_) RuleSet(other.rules, PCFG_RuleNodeAllocator<PCFG_Rule>(&pool_))),
      has_last_(false) {}

PCFG_RuleMap& PCFG_RuleMap::operator=(const PCFG_RuleMap& other) {
    merge_terminals = other.merge_terminals;
    rules = other.rules;
    ForgetHints();
    return *this;
}

bool PCFG_RuleMap::SetMergeTerminals(bool on) {
    merge_terminals = on;
    if (on) {
        for (iterator it = begin(); it != end(); ++it) it->MergeTerminals();
    }
    return merge_terminals;
}

PCFG_RuleMap::iterator PCFG_RuleMap::find(const TQSTRING::fString& name, int scope) {
    const PCFG_Rule key(CreateNamedRuleSymbol(name.c_str(), name.c_str(), scope), 0.0);
    auto pos = rules.lower_bound(key);
    if (pos == rules.end() || key < *pos) return end();
    return iterator(pos);
}

std::pair<PCFG_RuleMap::iterator, PCFG_RuleMap::iterator> PCFG_RuleMap::equal_range(
    const PCFG_Symbol& lhs) {
    if (!IsRuleSymbolKind(lhs.type)) return {iterator(), iterator()};
    const PCFG_Rule key(lhs, 0.0);
    auto range = rules.equal_range(key);
    return {iterator(range.first), iterator(range.second)};
}

void PCFG_RuleMap::erase(const PCFG_Symbol& lhs) {
    if (!IsRuleSymbolKind(lhs.type)) return;
    ForgetHints();  // they may be among the rules that go
    rules.erase(PCFG_Rule(lhs, 0.0));
}

std::pair<PCFG_RuleMap::iterator, PCFG_RuleMap::iterator> PCFG_RuleMap::NamedRuleRange(int scope) {
    // The empty name orders before every name of its scope.
    auto first = rules.lower_bound(PCFG_Rule(CreateNamedRuleSymbol("", "", scope), 0.0));
    // Past the last scope, the first unnamed rule ends the named rules.
    const PCFG_Symbol bound = scope < INT_MAX
                                  ? CreateNamedRuleSymbol("", "", scope + 1)
                                  : PCFG_Symbol(0, PCFG_Symbol::UR, INT_MIN);
    auto second = rules.lower_bound(PCFG_Rule(bound, 0.0));
    return {iterator(first), iterator(second)};
}
