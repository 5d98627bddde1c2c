// Grammar compiler: turns the syntax trees of the documents of one load (or of
// one edit text) into weighted rules of the parser object's rule map. Groups and
// repetitions become unnamed rules; references are resolved against the rules
// each document declares, and every rule a right-hand side names is recorded
// for the reference check.
//
// Recursion here follows group nesting only, which the ABNF parser bounds
// (SRGS_PARSER::kMaxGroupNesting); rule chains and repeat chains are walked
// with loops.
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "grammar_sources/AbnfSyntaxTree.h"
#include "grammar_sources/GramParseTree.h"
#include "grammar_sources/GrammarParser.h"
#include "uritools.h"

namespace {

const char* TextOf(const char* text) { return text ? text : ""; }

template <class Node>
Node* ItemOf(const T_NodeListCell* cell) {
    return static_cast<Node*>(cell->item);
}

// The grammar side runs the native interpreter for these declared formats and
// the SISR one for "semantics/1.0.2006" (the interpreter factory's table).
bool RunsNative(const GrammarHeader& header) {
    const std::string format = header.TagFormat().c_str();
    return format == "tesqoran/1.0" || format == "semantics/1.0";
}

bool RunsSisr(const GrammarHeader& header) { return std::string(header.TagFormat().c_str()) == "semantics/1.0.2006"; }

}  // namespace

// A document that declares a native format, referenced from a grammar that runs
// the SISR interpreter (a built-in grammar from a W3C grammar, say), keeps the
// meaning of its tags: each runs with `$` bound to the rule's `out` and `$$` to
// the value of the rule referenced last, and hands `$` back as `out`.
std::string clsGrammarParser::TagScript(const std::string& text, const clsGramParseTree* tree) const {
    if (main_tree == nullptr || tree == main_tree || !tree->header.tag_format_declared || !RunsNative(tree->header) ||
        !RunsSisr(main_tree->header))
        return text;
    // A line comment at the end of the tag must not take the rest along.
    const char* end = text.find("//") == std::string::npos ? ";" : "\n;";
    return "out=(function($,$$){" + text + end + "return $;})(out,rules.latest());";
}

int clsGrammarParser::TreeToMap() {
    int result = 0;
    for (auto& entry : load_trees) {
        // Nothing after the parse reads the source lines: they go before the
        // rules are built, so that a large document does not hold both.
        entry.second->sourceLines.Clear();
        result |= InsertOneTreeToMap(entry.second);
    }
    AddNewTreesToMap();
    return result;
}

namespace {
// Asks for a rule's syntax tree to be brought into the cache. The rules are
// compiled in name order, not in the order of the text, so in a large document
// each rule's tree is far from the last one's and every record of it would be
// a miss. The parser makes a rule's records one after another in its pool and
// the definition last, so they lie in the memory just before the definition.
void PrefetchRuleTree(const T_RULE_DEF* def) {
    const char* at = reinterpret_cast<const char*>(def);
    for (int offset = -2048; offset < 128; offset += 64) __builtin_prefetch(at + offset);
}
}  // namespace

int clsGrammarParser::InsertOneTreeToMap(clsGramParseTree* tree) {
    int result = 0;
    auto ahead = tree->ruleDefinitions.begin();  // two rules ahead of the compile
    for (int i = 0; i < 2 && ahead != tree->ruleDefinitions.end(); ++i) PrefetchRuleTree((ahead++)->second);
    for (auto& entry : tree->ruleDefinitions) {
        if (ahead != tree->ruleDefinitions.end()) PrefetchRuleTree((ahead++)->second);
        T_RULE_DEF* def = entry.second;
        const char* name = TextOf(def->name);
        const PCFG_Symbol lhs = CreateNamedRuleSymbol(name, name, tree->index);
        compiling_rule = name;
        result |= AddRE(lhs, def->expansion, tree);
        // Rules come in name order: each text goes at the end.
        rule_texts.emplace_hint(rule_texts.end(), lhs, tree->RuleText(def));
    }
    compiling_rule = "";
    return result;
}

int clsGrammarParser::TreeToMapAddRule(clsGramParseTree* tree, const char* name, const char* alias) {
    if (tree->ruleDefinitions.empty()) return TreeToMap();
    int result = 0;
    for (auto& entry : tree->ruleDefinitions) {
        T_RULE_DEF* def = entry.second;
        const TQSTRING::fString n(TextOf(def->name));
        if (rule_map.find(n, 0) != rule_map.end()) RemoveCompiledRule(n);

        // A rename needs a target name: without one the rule keeps its own.
        const bool rename = name != nullptr && *name != '\0' && n == name && alias != nullptr && *alias != '\0';
        const char* target = rename ? alias : n.c_str();
        const PCFG_Symbol lhs = CreateNamedRuleSymbol(target, target, 0);
        // Renaming onto a rule that exists keeps that rule's alternatives and
        // adds the new ones after them; its text must name both.
        const bool extends = rename && rule_map.find(TQSTRING::fString(target), 0) != rule_map.end();

        compiling_rule = target;
        result |= AddRE(lhs, def->expansion, tree);
        const TQSTRING::fString text = tree->RuleText(def);
        auto known = rule_texts.find(lhs);
        if (known == rule_texts.end()) {
            rule_texts.insert(std::make_pair(lhs, text));
        } else if (extends && !text.empty()) {
            known->second = known->second.empty() ? text : known->second + " | " + text;
        }
    }
    compiling_rule = "";
    result |= TreeToMap();
    return result;
}

void clsGrammarParser::RemoveCompiledRule(const TQSTRING::fString& name) {
    const PCFG_Symbol sym = CreateNamedRuleSymbol(name.c_str(), name.c_str(), 0);
    // Unnamed rules reachable from the rule's expansions; repeat chains can be
    // long, so the walk keeps its own stack.
    std::set<PCFG_Symbol> removed;
    removed.insert(sym);
    std::vector<PCFG_Symbol> todo(1, sym);
    while (!todo.empty()) {
        const PCFG_Symbol current = todo.back();
        todo.pop_back();
        auto range = rule_map.equal_range(current);
        for (auto it = range.first; it != range.second; ++it) {
            for (const PCFG_Symbol& x : it->rhs) {
                if (x.type != PCFG_Symbol::UR) continue;
                if (removed.insert(x).second) todo.push_back(x);
            }
        }
    }
    for (const PCFG_Symbol& s : removed) rule_map.erase(s);
    rule_texts.erase(sym);
    referenced_rules.erase(sym);
}

int clsGrammarParser::AddRE(PCFG_Symbol lhs, T_RULE_EXP* exp, clsGramParseTree* tree) {
    if (exp == nullptr || exp->alternatives.count == 0) return 0;
    int result = 0;
    double total = 0.0;
    for (const T_NodeListCell* c = exp->alternatives.first; c != nullptr; c = c->next)
        total += ItemOf<T_RULE_ALTER>(c)->weight;
    // Weights that cannot be normalised (all zero, or too large to add up) would
    // give NaN or infinite weights: the alternatives are weighted equally instead.
    const bool equal = !(total > 0.0) || !std::isfinite(total);
    if (equal) {
        const std::string token = "$" + std::string(compiling_rule.c_str());
        tree->ReportError(GP_FLAG_WARNING, GPE_ILLEGAL_REPEAT_PROB, -1, -1, token.c_str(), nullptr,
                          "The weights of the alternatives add up to no usable total; weighted equally.");
        result |= GP_FLAG_WARNING;
    }
    const double count = static_cast<double>(exp->alternatives.count);
    for (const T_NodeListCell* c = exp->alternatives.first; c != nullptr; c = c->next) {
        T_RULE_ALTER* alt = ItemOf<T_RULE_ALTER>(c);
        PCFG_Rule rule(lhs, equal ? 1.0 / count : alt->weight / total);
        result |= AddRA(rule, alt, tree);
        rule_map.insert(std::move(rule));
    }
    return result;
}

int clsGrammarParser::AddRA(PCFG_Rule& rule, T_RULE_ALTER* alt, clsGramParseTree* tree) {
    int result = 0;
    for (const T_NodeListCell* c = alt->elements.first; c != nullptr; c = c->next) {
        T_SEQ_ELEM* elem = ItemOf<T_SEQ_ELEM>(c);
        result |= AddSE_RepNum(rule, elem, elem->repeat_min, elem->repeat_max, tree);
    }
    return result;
}

int clsGrammarParser::AddSE_RepNum(PCFG_Rule& rule, T_SEQ_ELEM* elem, int min, int max, clsGramParseTree* tree) {
    PCFG_Symbol x;
    const int r = AddSE_Single(x, elem, tree);
    if (r & GP_FLAG_ERROR) {
        rule.rhs.push_back(x);
        return r;
    }
    const double p = elem->repeat_prob;
    const double q = 1.0 - p;
    const bool tagged = elem->value != nullptr;
    const PCFG_Symbol tag =
        tagged ? CreateTagSymbol(TagScript(std::string("$=") + elem->value, tree), tree->index) : PCFG_Symbol();
    auto appendItem = [&](std::list<PCFG_Symbol>& rhs) {
        rhs.push_back(x);
        if (tagged) rhs.push_back(tag);
    };

    // A plain item (once, not repeated) is its symbol alone: moved, not copied.
    if (min == 1 && max == 1 && !tagged) {
        rule.rhs.push_back(std::move(x));
        return r;
    }
    for (int i = 0; i < min; ++i) appendItem(rule.rhs);

    if (max == -1) {
        const PCFG_Symbol u = CreateUnnamedRuleSymbol(++unnamed_rule_counter, 0);
        PCFG_Rule none(u, q);
        none.rhs.push_back(CreateNullSymbol());
        rule_map.insert(std::move(none));
        PCFG_Rule again(u, p);
        appendItem(again.rhs);
        again.rhs.push_back(u);
        rule_map.insert(std::move(again));
        rule.rhs.push_back(u);
    } else if (min < max) {
        PCFG_Symbol last;
        for (int i = 1; i <= max - min; ++i) {
            const PCFG_Symbol u = CreateUnnamedRuleSymbol(++unnamed_rule_counter, 0);
            PCFG_Rule none(u, q);
            none.rhs.push_back(CreateNullSymbol());
            rule_map.insert(std::move(none));
            PCFG_Rule more(u, p);
            appendItem(more.rhs);
            if (i > 1) more.rhs.push_back(last);
            rule_map.insert(std::move(more));
            last = u;
        }
        rule.rhs.push_back(last);
    }
    return r;
}

int clsGrammarParser::AddSE_Single(PCFG_Symbol& sym, T_SEQ_ELEM* elem, clsGramParseTree* tree) {
    const char* s = TextOf(elem->text);
    const int scope = tree->index;
    switch (elem->kind) {
    case SE_TERMINAL: sym = CreateTerminalSymbol(s, scope); return 0;
    case SE_TAG: sym = CreateTagSymbol(TagScript(s, tree), scope); return 0;
    case SE_GROUP: {
        sym = CreateUnnamedRuleSymbol(++unnamed_rule_counter, 0);
        return AddRE(sym, elem->group, tree);
    }
    case SE_SPECIAL_RULE:
        if (std::string(s) == "NULL")
            sym = CreateNullSymbol();
        else if (std::string(s) == "VOID")
            sym = CreateVoidSymbol();
        return 0;
    case SE_RULE_REF: {
        if (tree->sourceKind == clsGramParseTree::SOURCE_EDIT) {
            sym = CreateNamedRuleSymbol(s, s, 0);
            referenced_rules.insert(sym);
            return 0;
        }
        if (tree->ruleDefinitions.count(s) == 0) {
            tree->ReportError(GP_FLAG_ERROR, GPE_RULE_UNDEFINED, -1, -1, s, nullptr, nullptr);
            sym = CreateNullSymbol();
            return GP_FLAG_ERROR;
        }
        if (std::string(s) == "FILLER") {
            sym = CreateWildCardSymbol();
            return 0;
        }
        sym = CreateNamedRuleSymbol(s, s, scope);
        referenced_rules.insert(sym);
        return 0;
    }
    case SE_EXTERNAL_REF: {
        int result = 0;
        auto entry = tree->externalRefs.find(TQSTRING::fString(s));
        ExternalRef* ref = entry != tree->externalRefs.end() ? &entry->second : nullptr;
        if (ref != nullptr && loading_from_log) {
            T_URI record;
            ::ResolveURI(record, s, tree->uriRecord.base.c_str());
            auto found = load_trees.find(TQSTRING::fString(record.uri.c_str()));
            ref->tree = found != load_trees.end() ? found->second : nullptr;
        }
        clsGramParseTree* target = ref != nullptr ? ref->tree : nullptr;
        if (target == nullptr || (target->status & GP_FLAG_ERROR)) {
            // The referenced document has reported its own errors.
            sym = CreateNullSymbol();
            result = GP_FLAG_ERROR;
        } else if (ref->rootName.empty()) {
            if (target->header.root_declared) {
                sym = CreateNamedRuleSymbol(target->header.Root().c_str(), target->header.Root().c_str(),
                                            target->index);
            } else {
                tree->ReportError(GP_FLAG_ERROR, GPE_EXTERNAL_ROOT_UNDEFINED, -1, -1, nullptr, nullptr, nullptr);
                sym = CreateNullSymbol();
                result = GP_FLAG_ERROR;
            }
        } else {
            const std::string token = std::string("$") + ref->rootName.c_str();
            // A document compiled earlier keeps only the scopes of its rules.
            int scope = -1;  // -1 undefined, 0 private, 1 public
            auto def = target->ruleDefinitions.find(ref->rootName);
            if (def != target->ruleDefinitions.end()) {
                scope = def->second->is_public ? 1 : 0;
            } else {
                auto kept = target->rulePublic.find(ref->rootName);
                if (kept != target->rulePublic.end()) scope = kept->second ? 1 : 0;
            }
            if (scope != 1) {
                const GramParserErrCode code =
                    scope < 0 ? GPE_EXTERNAL_RULE_UNDEFINED : GPE_EXTERNAL_RULE_PRIVATE;
                tree->ReportError(GP_FLAG_ERROR, code, -1, -1, token.c_str(), nullptr, nullptr);
                sym = CreateNullSymbol();
                result = GP_FLAG_ERROR;
            } else {
                sym = CreateNamedRuleSymbol(ref->rootName.c_str(), ref->rootName.c_str(), target->index);
            }
        }
        if (sym.type <= PCFG_Symbol::NR) referenced_rules.insert(sym);
        return result;
    }
    default: return 0;
    }
}
