// The editable rule map of one grammar: a multiset of rules ordered by left-hand
// symbol (equivalent rules in insertion order), seeded with the two garbage rules.
#ifndef TQ_GRAMMAR_MODEL_PCFG_RULEMAP_H
#define TQ_GRAMMAR_MODEL_PCFG_RULEMAP_H

#include <cstddef>
#include <new>
#include <set>
#include <utility>

#include "core/fString.h"
#include "grammar_model/PCFG_Rule.h"

// Node memory of one rule map (or of another node container): nodes of one
// size carved in turn from blocks that grow with the map, so that a large map
// lies in few blocks in the order it was built and goes back to the heap in a
// few calls, not node by node. Freed nodes are reused by later inserts.
class PCFG_RuleNodePool {
public:
    PCFG_RuleNodePool() = default;
    PCFG_RuleNodePool(const PCFG_RuleNodePool&) = delete;
    PCFG_RuleNodePool& operator=(const PCFG_RuleNodePool&) = delete;
    ~PCFG_RuleNodePool() { Release(); }

    // New nodes are carved for one of kStreams streams, each from blocks of
    // its own, so that nodes that are read one after another lie together.
    static constexpr size_t kStreams = 2;
    void Stream(size_t stream) { stream_ = stream < kStreams ? stream : kStreams - 1; }

    void* Take(size_t bytes);
    void Give(void* node) noexcept;
    // Frees every block; no node may be in use.
    void Release() noexcept;
    // The node handed out last.
    void* LastTaken() const { return last_taken_; }
    // `visit(node)` for every node on the free list; `visit(node, later)` for
    // every node carved so far (free or not), each block in the order of its
    // memory, with the node four places on in the same block (or null) for the
    // visitor to fetch ahead.
    template <class Visit>
    void ForEachFree(Visit visit) const {
        for (FreeNode* node = free_; node != nullptr; node = node->next) visit(static_cast<void*>(node));
    }
    template <class Visit>
    void ForEachCarved(Visit visit) const {
        for (Block* block = blocks_; block != nullptr; block = block->next) {
            char* const first = reinterpret_cast<char*>(block) + sizeof(Block);
            char* const end = reinterpret_cast<char*>(block) + block->bytes;
            char* carved = first + (block->bytes - sizeof(Block)) / node_bytes_ * node_bytes_;
            for (const Carving& c : streams_)
                if (c.end == end) carved = c.cursor;  // the stream still carving this block
            const size_t ahead = 4 * node_bytes_;
            for (char* node = first; node < carved; node += node_bytes_)
                visit(static_cast<void*>(node), carved - node > static_cast<ptrdiff_t>(ahead) ? node + ahead : nullptr);
        }
    }

private:
    struct Block {
        Block* next;
        size_t bytes;
    };
    struct FreeNode {
        FreeNode* next;
    };
    struct Carving {
        char* cursor = nullptr;
        char* end = nullptr;
    };
    Block* blocks_ = nullptr;
    Carving streams_[kStreams];
    size_t stream_ = 0;
    size_t next_block_ = 0;  // the streams' blocks grow together
    FreeNode* free_ = nullptr;
    size_t node_bytes_ = 0;
    void* last_taken_ = nullptr;
};

// Single nodes from a PCFG_RuleNodePool; anything else from the heap.
template <class T>
struct PCFG_RuleNodeAllocator {
    using value_type = T;
    explicit PCFG_RuleNodeAllocator(PCFG_RuleNodePool* p) : pool(p) {}
    template <class U>
    PCFG_RuleNodeAllocator(const PCFG_RuleNodeAllocator<U>& other) : pool(other.pool) {}
    T* allocate(size_t n) {
        if (n == 1) return static_cast<T*>(pool->Take(sizeof(T)));
        if (n > static_cast<size_t>(-1) / sizeof(T)) throw std::bad_alloc();
        return static_cast<T*>(::operator new(n * sizeof(T)));
    }
    void deallocate(T* p, size_t n) noexcept {
        if (n == 1)
            pool->Give(p);
        else
            ::operator delete(p);
    }
    template <class U>
    bool operator==(const PCFG_RuleNodeAllocator<U>& other) const { return pool == other.pool; }
    template <class U>
    bool operator!=(const PCFG_RuleNodeAllocator<U>& other) const { return pool != other.pool; }
    PCFG_RuleNodePool* pool;
};

class PCFG_RuleMap {
    using RuleSet = std::multiset<PCFG_Rule, std::less<PCFG_Rule>, PCFG_RuleNodeAllocator<PCFG_Rule>>;

public:
    // A forward position in the map, or null. Access to the rule is modifiable;
    // `lhs` must never be changed through it, since the order rests on it.
    class iterator {
    public:
        iterator() : pos_(), valid_(false) {}
        explicit iterator(RuleSet::iterator pos) : pos_(pos), valid_(true) {}
        iterator(const iterator&) = default;
        iterator& operator=(const iterator&) = default;

        bool operator==(const iterator& other) const {
            if (valid_ != other.valid_) return false;
            return !valid_ || pos_ == other.pos_;
        }
        bool operator!=(const iterator& other) const { return !(*this == other); }

        PCFG_Rule* operator->() const { return const_cast<PCFG_Rule*>(&*pos_); }
        PCFG_Rule& operator*() const { return const_cast<PCFG_Rule&>(*pos_); }
        iterator& operator++() {
            ++pos_;
            return *this;
        }
        iterator operator++(int) {
            iterator old(*this);
            ++pos_;
            return old;
        }

    private:
        RuleSet::iterator pos_;
        bool valid_;
    };

    PCFG_RuleMap();
    PCFG_RuleMap(const PCFG_RuleMap& other);
    ~PCFG_RuleMap();
    PCFG_RuleMap& operator=(const PCFG_RuleMap& other);

    // Frees every rule and seeds the two garbage rules again (weights 0.01, 1.0).
    void Reset();
    // Stores a copy after every equivalent rule, merged when merging is on.
    void insert(const PCFG_Rule& rule);
    // The same, taking the rule's symbols over instead of copying them.
    void insert(PCFG_Rule&& rule);
    // Switching on also merges the terminals of every stored rule.
    bool SetMergeTerminals(bool on);

    iterator find(const TQSTRING::fString& name, int scope);
    std::pair<iterator, iterator> equal_range(const PCFG_Symbol& lhs);
    void erase(const PCFG_Symbol& lhs);
    std::pair<iterator, iterator> NamedRuleRange(int scope);

    size_t size() const { return rules.size(); }
    iterator begin() { return iterator(rules.begin()); }
    iterator end() { return iterator(rules.end()); }
    bool HasNoUserRules() const { return size() <= 2; }

private:
    void Seed(double wildcard_weight, double null_weight);
    // Adds the rule after every equivalent one.
    void Store(PCFG_Rule&& rule);

    bool merge_terminals;
    // Declared before the rules, which it outlives.
    PCFG_RuleNodePool pool_;
    // The rules live in storage of their own: DropRules destroys them, and
    // the set's own destructor, which would free its nodes one by one in tree
    // order, never runs.
    alignas(RuleSet) unsigned char rule_storage_[sizeof(RuleSet)];
    RuleSet& rules;
    // Destroys every rule in the order of the pool's memory and frees the
    // nodes all at once; the set must be built again before it is used.
    void DropRules() noexcept;
    // The rule stored last, and the last of each kind class (named rules,
    // the others), where the next one most often goes; unset after an erase,
    // a reset or an assignment.
    struct Hint {
        RuleSet::iterator last;
        bool valid = false;
    };
    static size_t HintSlot(const PCFG_Symbol& lhs);
    void ForgetHints();
    RuleSet::iterator last_;
    bool has_last_;
    Hint hints_[2];
};

#endif
