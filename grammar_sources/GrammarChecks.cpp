// Checks of a compiled rule map and its start rules: references to rules that do
// not exist (309), left recursion reachable from the root (300, 312 without a
// root), and the root itself (308, the default root).
//
// The left-recursion search follows leftmost rule chains that the grammar text
// controls, so it keeps its own stack instead of recursing, and builds its path
// texts from shared pieces: a chain of n rules costs O(n), and a text is spelled
// out only when a message needs it.
#include <map>
#include <string>
#include <vector>

#include "grammar_sources/GramParseTree.h"
#include "grammar_sources/GrammarParser.h"

namespace {

// Texts made by joining earlier texts; a text is an index, -1 the empty text.
class TextPieces {
public:
    int Leaf(const std::string& text) {
        if (text.empty()) return -1;
        pieces_.push_back(Piece{-1, -1, text});
        return static_cast<int>(pieces_.size()) - 1;
    }
    int Join(int a, int b) {
        if (a == -1) return b;
        if (b == -1) return a;
        pieces_.push_back(Piece{a, b, std::string()});
        return static_cast<int>(pieces_.size()) - 1;
    }
    int Join(int a, const std::string& b) { return Join(a, Leaf(b)); }
    std::string Spell(int text) const {
        std::string out;
        std::vector<int> todo;
        if (text != -1) todo.push_back(text);
        while (!todo.empty()) {
            const Piece& p = pieces_[static_cast<size_t>(todo.back())];
            todo.pop_back();
            if (p.left == -1) {
                out += p.leaf;
                continue;
            }
            todo.push_back(p.right);
            todo.push_back(p.left);
        }
        return out;
    }

private:
    struct Piece {
        int left;
        int right;
        std::string leaf;
    };
    std::vector<Piece> pieces_;
};

bool IsRuleKind(PCFG_Symbol::symbol_type t) { return t >= PCFG_Symbol::NR; }

// The rule's name in a message: "#n" for an unnamed rule, else its name.
std::string ShortName(const PCFG_Symbol& s) {
    if (s.type == PCFG_Symbol::NR) return s.ID_String();
    return "#" + std::to_string(s.ID());
}

// The URI of a document scope, or null when no loaded document has that scope
// (a copy of a parser holds no documents): the symbol is then shown bare.
const TQSTRING::fString* ScopeURI(int scope, const std::map<int, TQSTRING::fString>& uris) {
    if (scope == 0) return nullptr;
    auto found = uris.find(scope);
    return found != uris.end() ? &found->second : nullptr;
}

std::string PathName(const PCFG_Symbol& s, const std::map<int, TQSTRING::fString>& uris) {
    if (s.type != PCFG_Symbol::NR) return ShortName(s);
    const TQSTRING::fString* uri = ScopeURI(s.Scope_id(), uris);
    return uri ? std::string(uri->c_str()) + "." + s.ID_String() : s.ID_String();
}

bool IsBlankName(const char* text) {
    for (const char* c = text; *c != '\0'; ++c)
        if (*c != ' ' && *c != '\t' && *c != '\f' && *c != '\r' && *c != '\n') return false;
    return true;
}

}  // namespace

int clsGrammarParser::Verify(bool checkLeftRecursion) {
    keep_log = false;
    int result = CheckReference(true);
    if (checkLeftRecursion && CheckLeftRecursion(true)) result |= 1;
    return result;
}

int clsGrammarParser::CheckReference(bool isEdit) {
    std::map<int, TQSTRING::fString> uris;
    GetIdxToURIMap(uris);
    int result = 0;
    for (const PCFG_Symbol& sym : referenced_rules) {
        if (sym.type != PCFG_Symbol::NR && sym.type != PCFG_Symbol::GARBAGE_RULE &&
            sym.type != PCFG_Symbol::VOID_RULE)
            continue;
        const std::string& name = sym.ID_String();
        if (rule_map.find(TQSTRING::fString(name.c_str()), sym.Scope_id()) != rule_map.end()) continue;
        const TQSTRING::fString* uri = ScopeURI(sym.Scope_id(), uris);
        const std::string text = uri ? "$<" + std::string(uri->c_str()) + "> " + name : "$" + name;
        if (isEdit)
            ReportEditError(GP_FLAG_ERROR, GPE_RULE_UNDEFINED, -1, -1, nullptr, nullptr, text.c_str());
        else if (main_tree != nullptr)
            main_tree->ReportError(GP_FLAG_ERROR, GPE_RULE_UNDEFINED, -1, -1, nullptr, nullptr, text.c_str());
        else
            ReportError(GP_FLAG_ERROR, GPE_RULE_UNDEFINED, -1, -1, nullptr, nullptr, text.c_str());
        result |= 1;
    }
    return result;
}

bool clsGrammarParser::CheckLeftRecursion(bool isEdit, int flags) {
    std::map<int, TQSTRING::fString> uris;
    GetIdxToURIMap(uris);
    const PCFG_Symbol start = CreateStartRuleSymbol();
    auto range = rule_map.equal_range(start);
    if (range.first == range.second) {
        if (isEdit)
            ReportEditError(GP_FLAG_ERROR, GPE_ROOT_NOT_SET, -1, -1, nullptr, nullptr, nullptr);
        else if (main_tree != nullptr)
            main_tree->ReportError(GP_FLAG_ERROR, GPE_ROOT_NOT_SET, -1, -1, nullptr, nullptr, nullptr);
        else
            ReportError(GP_FLAG_ERROR, GPE_ROOT_NOT_SET, -1, -1, nullptr, nullptr, nullptr);
        return true;
    }
    TQSTRING::fString scratch;
    return Check_LR_Rule(start, std::set<PCFG_Symbol>(), "<s>\n", scratch, isEdit, uris, flags) == 2;
}

int clsGrammarParser::Check_LR_Rule(const PCFG_Symbol& sym, std::set<PCFG_Symbol> visited, TQSTRING::fString path,
                                    TQSTRING::fString& nullText, bool isEdit,
                                    const std::map<int, TQSTRING::fString>& uris, int flags) {
    // One frame per rule symbol on the current leftmost path. Every rule scan
    // starts from the visited set its symbol was entered with and adds the rule
    // it descends into; `added` records those additions so they are undone when
    // the scan ends, or as soon as the rule turns out to derive the empty text.
    //
    // A rule symbol whose scan has ended keeps its result: met again on another
    // path it is not scanned again, so the cost stays linear in the size of the
    // rule map however many leftmost paths lead to a rule, and each recursion is
    // reported once, from the path that first closed it.
    struct Frame {
        const PCFG_Symbol* symbol;
        PCFG_RuleMap::iterator rule;
        PCFG_RuleMap::iterator rulesEnd;
        int path;
        bool scanning;
        std::list<PCFG_Symbol>::const_iterator at;
        std::list<PCFG_Symbol>::const_iterator rhsEnd;
        int p;
        int text;
        size_t mark;
        bool found;
        int saved;
        bool recursion;
    };
    struct Scanned {
        int result;
        int text;
    };
    TextPieces pieces;
    std::vector<PCFG_Symbol> added;
    std::vector<Frame> stack;
    std::map<PCFG_Symbol, Scanned> scanned;

    auto enter = [&](const PCFG_Symbol& s, int entryPath) {
        Frame f;
        f.symbol = &s;
        auto range = rule_map.equal_range(s);
        f.rule = range.first;
        f.rulesEnd = range.second;
        f.path = entryPath;
        f.scanning = false;
        f.p = entryPath;
        f.text = -1;
        f.mark = 0;
        f.found = false;
        f.saved = -1;
        f.recursion = false;
        stack.push_back(f);
    };
    auto report = [&](const std::string& text) {
        if (isEdit)
            ReportEditError(flags, GPE_LEFT_RECURSION, -1, -1, nullptr, nullptr, text.c_str());
        else if (main_tree != nullptr)
            main_tree->ReportError(flags, GPE_LEFT_RECURSION, -1, -1, nullptr, nullptr, text.c_str());
        else
            ReportError(flags, GPE_LEFT_RECURSION, -1, -1, nullptr, nullptr, text.c_str());
    };
    // Ends the scan of the frame's current rule.
    auto endRule = [&](Frame& f, bool stopped) {
        if (!stopped && !f.found) {
            f.saved = f.text;
            f.found = true;
        }
        while (added.size() > f.mark) {
            visited.erase(added.back());
            added.pop_back();
        }
        ++f.rule;
        f.scanning = false;
    };
    // After a symbol that did not stop the scan, the path shows the
    // empty-deriving prefix.
    auto passed = [&](Frame& f) {
        if (f.text != -1) f.p = pieces.Join(pieces.Join(f.path, "->"), f.text);
        ++f.at;
    };
    // Passes over the rule symbol at f.at, which derives the empty text as
    // `childText` shows.
    auto passEmptyRule = [&](Frame& f, int childText) {
        const int item = pieces.Leaf("$" + ShortName(*f.at) + "\n->");
        const int prefix = f.text != -1 ? pieces.Join(f.text, "->") : -1;
        f.text = pieces.Join(prefix, pieces.Join(item, childText));
        passed(f);
    };

    enter(sym, pieces.Leaf(path.c_str()));
    int result = 0;
    int resultText = -1;
    bool returning = false;
    int childResult = 0;
    int childText = -1;

    while (!stack.empty()) {
        Frame& f = stack.back();
        if (returning) {
            // f waits on the rule symbol at f.at.
            returning = false;
            if (childResult == 1) {
                // A rule that derived the empty text is no longer on the leftmost
                // path: meeting it again further on is no recursion.
                visited.erase(added.back());
                added.pop_back();
                passEmptyRule(f, childText);
            } else {
                if (childResult == 2) f.recursion = true;
                endRule(f, true);
            }
        }
        if (!f.scanning) {
            if (f.rule == f.rulesEnd) {
                const int r = f.recursion ? 2 : (f.found ? 1 : 0);
                const int text = r == 1 ? f.saved : -1;
                scanned[*f.symbol] = Scanned{r, text};
                stack.pop_back();
                if (stack.empty()) {
                    result = r;
                    resultText = text;
                } else {
                    returning = true;
                    childResult = r;
                    childText = text;
                }
                continue;
            }
            f.scanning = true;
            f.at = f.rule->rhs.begin();
            f.rhsEnd = f.rule->rhs.end();
            f.p = f.path;
            f.text = -1;
            f.mark = added.size();
        }

        bool stopped = false;
        bool descend = false;
        while (f.at != f.rhsEnd) {
            const PCFG_Symbol& x = *f.at;
            // The wildcard takes one word like any terminal: what follows it is
            // never leftmost (the garbage grammar repeats it after itself).
            if (x.type == PCFG_Symbol::TER || x.type == PCFG_Symbol::WILDCARD || x.type == PCFG_Symbol::VOID_RULE) {
                stopped = true;
                break;
            }
            if (x.type == PCFG_Symbol::NULL_RULE) {
                const int prefix = f.text != -1 ? pieces.Join(f.text, "->") : -1;
                f.text = pieces.Join(prefix, "$NULL\n");
            } else if (IsRuleKind(x.type)) {
                f.p = pieces.Join(f.p, "->$" + PathName(x, uris) + "\n");
                if (visited.count(x)) {
                    report(pieces.Spell(f.p));
                    f.recursion = true;
                    stopped = true;
                    break;
                }
                const auto known = scanned.find(x);
                if (known != scanned.end()) {
                    if (known->second.result == 1) {
                        passEmptyRule(f, known->second.text);
                        continue;
                    }
                    if (known->second.result == 2) f.recursion = true;
                    stopped = true;
                    break;
                }
                visited.insert(x);
                added.push_back(x);
                descend = true;
                break;
            }
            passed(f);
        }
        if (descend) {
            // The symbol stands in the rule map, which the check does not change.
            const PCFG_Symbol& next = *f.at;
            const int entryPath = f.p;
            enter(next, entryPath);  // f is not used after this
            continue;
        }
        endRule(f, stopped);
    }

    nullText = pieces.Spell(resultText).c_str();
    return result;
}

int clsGrammarParser::SetRootInternal(bool isEdit, const TQSTRING::fString& rootName, clsGramParseTree* tree) {
    // The name may be a header's own root, which is rewritten below: a copy
    // of its own.
    const TQSTRING::fString name(rootName.c_str());
    rule_map.erase(CreateStartRuleSymbol());
    auto clearRoot = [this]() {
        SetDefaultRoot();
        if (main_tree != nullptr) {
            main_tree->header.root_declared = false;
            main_tree->header.Root("");
        }
        header.Root("");
    };
    if (IsBlankName(name.c_str())) {
        clearRoot();
        return 0;
    }
    if (rule_map.find(name, 0) == rule_map.end()) {
        clearRoot();
        const std::string token = std::string("$") + name.c_str();
        if (isEdit)
            ReportEditError(GP_FLAG_WARNING, GPE_ROOT_UNDEFINED, -1, -1, token.c_str(), nullptr, nullptr);
        else if (tree != nullptr)
            tree->ReportError(GP_FLAG_WARNING, GPE_ROOT_UNDEFINED, -1, -1, token.c_str(), nullptr, nullptr);
        return 2;
    }
    PCFG_Rule start(CreateStartRuleSymbol(), 1.0);
    start.rhs.push_back(CreateNamedRuleSymbol(name.c_str(), name.c_str(), 0));
    rule_map.insert(start);
    if (main_tree != nullptr) {
        main_tree->header.root_declared = true;
        main_tree->header.Root(name.c_str());
    }
    header.Root(name.c_str());
    return 0;
}

void clsGrammarParser::SetDefaultRoot() {
    auto range = rule_map.NamedRuleRange(0);
    size_t n = 0;
    for (auto it = range.first; it != range.second; ++it) ++n;
    if (n == 0) return;
    std::vector<PCFG_Rule> starts;
    starts.reserve(n);
    for (auto it = range.first; it != range.second; ++it) {
        PCFG_Rule start(CreateStartRuleSymbol(), 1.0 / static_cast<double>(n));
        start.rhs.push_back(it->lhs);
        starts.push_back(start);
    }
    for (const PCFG_Rule& start : starts) rule_map.insert(start);
}
