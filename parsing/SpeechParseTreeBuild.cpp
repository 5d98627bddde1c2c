// Building parse trees from a flat symbol sequence (a parser's path or a stored
// record), and the parse-tree record: writing it and reading it back.
#include <cstdint>
#include <memory>
#include <new>
#include <vector>

#include "clsTypedBTS.h"
#include "grammar_model/GrammarHeader.h"
#include "grammar_model/PCFG_ProductionMap.h"
#include "parsing/ParseTreeDepthFirst.h"
#include "parsing/ParseTreeScores.h"
#include "parsing/SpeechParseTree.h"

namespace {

using Node = SpeechParseTree::Node;

const char* const kTokensDontMatch = "input tokens dont match parse";

bool IsWordKind(int type) { return type == PCFG_Symbol::TER || type == PCFG_Symbol::WILDCARD; }

bool IsGarbage(const PCFG_Symbol& s) { return s.type == PCFG_Symbol::GARBAGE_RULE || s.Label() == "GARBAGE"; }

bool Matches(const SpeechToken& token, const PCFG_Symbol& s) {
    PCFG_IndexedSymbol record{};
    record.label = s.Label().c_str();
    record.type = s.type;
    return TokenMatchesSymbol(token, record);
}

PCFG_Symbol FromCompiled(const PCFG_IndexedSymbol& c) {
    const auto kind = static_cast<PCFG_Symbol::symbol_type>(c.type);
    if (kind == PCFG_Symbol::TER) return CreateTerminalSymbol(c.label, 0);
    if (kind == PCFG_Symbol::TAG) return CreateTagSymbol(c.label, 0);
    return PCFG_Symbol(c.id, c.label, kind, 0);
}

// The symbols of a path, converted. A path names its rules and end marks again
// and again: a small table of the symbols converted last lets a repeated one be
// copied instead of converted anew.
std::vector<PCFG_Symbol> Converted(const std::vector<const PCFG_IndexedSymbol*>& path) {
    std::vector<PCFG_Symbol> symbols;
    symbols.reserve(path.size());
    constexpr size_t kSlots = 64;
    struct Slot {
        const PCFG_IndexedSymbol* compiled = nullptr;
        size_t at = 0;
    } slots[kSlots];
    for (const PCFG_IndexedSymbol* c : path) {
        if (!c) continue;
        Slot& slot = slots[(reinterpret_cast<std::uintptr_t>(c) / sizeof(PCFG_IndexedSymbol)) % kSlots];
        if (slot.compiled == c) {
            symbols.push_back(PCFG_Symbol(symbols[slot.at]));
            continue;
        }
        symbols.push_back(FromCompiled(*c));
        slot = {c, symbols.size() - 1};
    }
    return symbols;
}

const PCFG_Symbol& EndOfRule() {
    static const PCFG_Symbol end_of_rule = CreateEndOfRuleSymbol();
    return end_of_rule;
}

// Tracks how deep the rules that build the root's subtree nest, symbol by
// symbol; symbols after the root's end are not built and not counted.
class NestingCheck {
public:
    // False once the rules nest deeper than the limit.
    bool Add(const PCFG_Symbol& s) {
        if (closed) return true;
        if (Node::IsRuleKind(s.type))
            ++depth;
        else if (s.type == PCFG_Symbol::END_OF_RULE && --depth == 0)
            closed = true;
        return depth <= SpeechParseTree::kMaxStoredNesting;
    }

private:
    int depth = 0;
    bool closed = false;
};

unsigned long Stored(int value) { return static_cast<uint32_t>(value); }

// One rule whose children are being built (or, at the bottom, the caller's
// parent), with the last child linked so far.
struct Level {
    Node* rule;
    Node* tail;
};

}  // namespace

// Room for a known number of nodes in one allocation, handed out in order.
class SpeechParseTree::NodeBlock {
public:
    explicit NodeBlock(size_t nodes)
        : memory(static_cast<Node*>(::operator new(nodes * sizeof(Node)))), capacity(nodes), used(0) {}
    // Memory for one more node; null when the block is full.
    void* Take() { return used < capacity ? static_cast<void*>(memory + used++) : nullptr; }
    // The allocation, for its tree to free once the nodes are gone.
    void* Memory() const { return memory; }

private:
    Node* memory;
    size_t capacity;
    size_t used;
};

SpeechParseTree::Node* SpeechParseTree::NewNode(NodeBlock* block, Node* parent, const PCFG_Symbol& symbol,
                                                const SpeechToken* token) {
    void* room = block ? block->Take() : nullptr;
    if (!room) return new Node(parent, symbol, token);
    Node* n = new (room) Node(parent, symbol, token);
    n->in_block = true;
    return n;
}

SpeechParseTree::Node* SpeechParseTree::recursive_create(const PCFG_Symbol*& cursor, const PCFG_Symbol* end,
                                                          SpeechTokenList::ConstIterator& token,
                                                          const SpeechTokenList::ConstIterator& token_end,
                                                          Node* parent, bool skip_fillers) {
    return Create(cursor, end, token, token_end, parent, skip_fillers, nullptr);
}

SpeechParseTree::Node* SpeechParseTree::Create(const PCFG_Symbol*& cursor, const PCFG_Symbol* end,
                                               SpeechTokenList::ConstIterator& token,
                                               const SpeechTokenList::ConstIterator& token_end, Node* parent,
                                               bool skip_fillers, NodeBlock* block) {
    // Every node is linked as soon as it is made, so that a failure can free
    // exactly what was built. levels[0] is the caller's parent: its first child is
    // left to the caller.
    Node* first = nullptr;
    std::vector<Level> levels{{parent, nullptr}};

    // Makes n what follows the innermost chain's last node (its rule's first
    // child while the chain is empty).
    auto follow_tail = [&](Node* n) {
        Level& level = levels.back();
        if (level.tail)
            level.tail->next_sibling = n;
        else if (levels.size() == 1)
            first = n;
        else
            level.rule->first_child = n;
    };
    auto append = [&](Node* n) {
        n->previous_sibling = levels.back().tail;
        follow_tail(n);
        levels.back().tail = n;
    };
    // Ends the innermost chain at its rule's end-of-rule node.
    auto close = [&]() {
        const Level& level = levels.back();
        Node* end_of_rule = level.rule ? level.rule->last_child : nullptr;
        if (level.tail || levels.size() > 1) follow_tail(end_of_rule);
        if (level.tail && end_of_rule) end_of_rule->previous_sibling = level.tail;
    };
    // Closes an inner rule; a garbage rule then leaves the tree with its subtree.
    auto finish_rule = [&]() {
        close();
        Node* rule = levels.back().rule;
        levels.pop_back();
        if (!IsGarbage(rule->symbol)) return;
        levels.back().tail = rule->previous_sibling;
        follow_tail(nullptr);
        rule->next_sibling = nullptr;
        recursive_delete(rule);
    };

    try {
        while (true) {
            if (cursor == end) {
                while (levels.size() > 1) finish_rule();
                break;
            }
            const PCFG_Symbol& s = *cursor;
            if (s.type == PCFG_Symbol::END_OF_RULE) {
                ++cursor;
                if (levels.size() == 1) break;
                finish_rule();
                continue;
            }
            if (Node::IsRuleKind(s.type)) {
                Node* rule = NewNode(block, levels.back().rule, s, nullptr);
                append(rule);
                ++cursor;
                levels.push_back({rule, nullptr});
                rule->last_child = NewNode(block, rule, EndOfRule(), nullptr);
                continue;
            }
            const SpeechToken* taken = nullptr;
            if (IsWordKind(s.type)) {
                if (skip_fillers)
                    while (token != token_end && token->IsFiller() && !Matches(*token, s)) ++token;
                if (token == token_end) throw kTokensDontMatch;
                taken = &*token;
                ++token;
            }
            append(NewNode(block, levels.back().rule, s, taken));
            ++cursor;
        }
        close();
    } catch (...) {
        // Close the open inner rules so that their end-of-rule nodes are reached,
        // but leave the caller's parent as it was.
        while (levels.size() > 1) {
            close();
            levels.pop_back();
        }
        recursive_delete(first);
        throw;
    }
    return first;
}

SpeechParseTree::Node* SpeechParseTree::Build(const std::vector<PCFG_Symbol>& symbols, const SpeechTokenList& tokens,
                                              bool skip_fillers, NodeBlock* block) {
    struct Deleter {
        void operator()(Node* n) const { DeleteNode(n); }
    };
    std::unique_ptr<Node, Deleter> top(NewNode(block, nullptr, symbols.front(), nullptr));
    std::unique_ptr<Node, Deleter> end_of_rule(NewNode(block, top.get(), EndOfRule(), nullptr));
    top->last_child = end_of_rule.get();
    const PCFG_Symbol* cursor = symbols.data() + 1;
    SpeechTokenList::ConstIterator token = tokens.Begin();
    Node* first =
        Create(cursor, symbols.data() + symbols.size(), token, tokens.End(), top.get(), skip_fillers, block);
    top->first_child = first ? first : end_of_rule.get();
    end_of_rule.release();
    return top.release();
}

SpeechParseTree::SpeechParseTree(const std::vector<const PCFG_IndexedSymbol*>& path, int path_score,
                                 const SpeechTokenList& tokens, const GrammarHeader& given)
    : header(new GrammarHeader(given)), root(nullptr), score(path_score) {
    std::unique_ptr<GrammarHeader> owned(header);
    if (!path.empty() && path.front() && Node::IsRuleKind(path.front()->type)) {
        const std::vector<PCFG_Symbol> symbols = Converted(path);
        // Every node in one block: a rule makes two (with its end-of-rule
        // node), a closing mark none, any other symbol one.
        size_t nodes = 0;
        for (const PCFG_Symbol& s : symbols)
            nodes += Node::IsRuleKind(s.type) ? 2 : s.type == PCFG_Symbol::END_OF_RULE ? 0 : 1;
        NodeBlock block(nodes);
        try {
            // The tokens are the ones the parser matched: none is skipped.
            root = Build(symbols, tokens, false, &block);
        } catch (...) {
            ::operator delete(block.Memory());
            throw;
        }
        node_block = block.Memory();
    }
    owned.release();
}

bool SpeechParseTree::SaveToFile(clsTypedBTS& record) const {
    record.NewBTS(4096);
    clsTypedBTS symbols(4096), input(4096), stored_header(4096);
    header->SaveToBTS(stored_header, -1);
    int token_index = 0, symbol_index = 0;
    if (root) SaveToFileRecursive(input, symbols, *root, token_index, symbol_index);
    symbols.AddInt(Stored(symbol_index), "N", -1);
    input.AddInt(Stored(token_index), "FCOUNT", -1);
    record.AddBTS(symbols, "SYMBOL_BTS", -1, 0);
    record.AddBTS(input, "INPUT_BTS", -1, 0);
    record.AddBTS(stored_header, "HEADER_BTS", -1, 0);
    record.AddInt(Stored(score), "SCORE", -1);
    record.AddInt(2, "SPT_VERSION", -1);
    return true;
}

void SpeechParseTree::SaveToFileRecursive(clsTypedBTS& input, clsTypedBTS& symbols, const Node& node,
                                          int& token_index, int& symbol_index) const {
    using parse_tree_internal::Enter;
    const PCFG_Symbol end_of_rule = CreateEndOfRuleSymbol();
    auto write = [&](const Node& n) {
        if (n.IsTerminal()) n.token->SaveToBTS(input, token_index++);
        n.symbol.ToBTS(symbols, symbol_index++);
        return false;
    };
    parse_tree_internal::DepthFirst(
        node,
        [&](const Node& rule) {
            write(rule);
            return Enter::Children;
        },
        write,
        [&](const Node&) {
            end_of_rule.ToBTS(symbols, symbol_index++);
            return false;
        });
}

bool SpeechParseTree::LoadFromFile(clsTypedBTS& record, bool skip_fillers) {
    clsTypedBTS symbol_section(4096), input_section(4096), header_section(4096);
    record.GetBTS(symbol_section, "SYMBOL_BTS", false, -1);
    record.GetBTS(input_section, "INPUT_BTS", false, -1);
    record.GetBTS(header_section, "HEADER_BTS", false, -1);

    // A count beyond the entries present is no record this system wrote.
    const int n = symbol_section.GetInt("N", -1);
    if (n < 1 || static_cast<size_t>(n) > symbol_section.EntryCount()) return false;
    std::vector<PCFG_Symbol> symbols(static_cast<size_t>(n));
    NestingCheck nesting;
    for (int i = 0; i < n; ++i) {
        PCFG_Symbol& s = symbols[static_cast<size_t>(i)];
        s.FromBTS(symbol_section, i);
        if (!nesting.Add(s)) return false;
    }
    if (!Node::IsRuleKind(symbols.front().type)) return false;

    // Fillers are kept here: the builder drops those that no word symbol takes.
    SpeechTokenList tokens;
    tokens.LoadFromBTS(input_section, false);

    Node* built = nullptr;
    try {
        built = Build(symbols, tokens, skip_fillers, nullptr);
    } catch (...) {
        return false;
    }
    DeleteNodes();
    root = built;

    header->LoadFromBTS(header_section, -1);
    score = record.GetInt("SCORE", -1);
    const int rating = RateParseTree(*this);
    const bool keeps_score = record.KeyExists("SPT_VERSION", -1) && record.GetInt("SPT_VERSION", -1) != 0 &&
                             record.GetInt("SPT_VERSION", -1) != 1;
    if (!keeps_score) Score(rating);
    return true;
}

bool SaveSpeechParseTreeToFile(clsTypedBTS& record, const SpeechParseTree& tree) { return tree.SaveToFile(record); }

bool LoadSpeechParseTreeFromFile(clsTypedBTS& record, SpeechParseTree& tree) { return tree.LoadFromFile(record); }
