// The W3C test grammars in GrXML form against their ABNF twins, through the
// whole loading road: each document is loaded by clsGrammarParser from its file
// path (fetch, format and charset detection, GrXML conversion, parse, external
// references as files beside it, compile, checks, root), and the twins' load
// results and rule maps must agree. A grammar W3C rejects must be refused
// (result 1 or 4; a load with warnings only, result 2, is a grammar accepted)
// in at least one form. Every difference, every failed load of a grammar W3C
// accepts and every W3C REJECT grammar the system loads must be explained by
// one entry of kExpected; an unexplained one, or an entry that explains
// nothing, fails. The test log gets the diagnostics of every failed load and a
// summary table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "grammar_compiler/CompilerTestUtil.h"

namespace fs = std::filesystem;
using compiler_test::CodeOf;
using compiler_test::Recorder;

namespace {

// Grammars (by base name, relative to the W3C folder) whose twins may differ,
// whose load may fail, or that the system loads although W3C rejects them.
struct Expected {
    const char* grammar;
    const char* reason;
};

const Expected kExpected[] = {
    {"conformance-3",
     "it references token-basic, a helper grammar that the test set here does not hold: 405 for "
     "token-basic.grxml and token-basic.gram"},
    {"conformance-4",
     "it references token-basic, a helper grammar that the test set here does not hold: 405 for "
     "token-basic.grxml and token-basic.gram"},
    {"conformance-5",
     "the twins are different tests: the GrXML one holds an element of another namespace, which the "
     "converter leaves out with a warning (410 as a warning), the ABNF one references "
     "builtin:doesnotexist, refused with 315 as W3C expects"},
    {"duplicated-rulenames",
     "W3C rejects a rule defined twice; here the second definition is warning 207 and the first one "
     "stays, so both forms load with result 2"},
    {"french_names",
     "the ABNF twin is UTF-8 but declares no character set, and a fetched ABNF grammar without a "
     "declaration is ISO-8859-1, so its rule name principàle comes out as 'principÃ\xC2\xA0le'; the "
     "GrXML twin is UTF-8 by its XML declaration"},
    {"korean-yesno-utf16-be",
     "UTF-16: a fetched grammar must be ASCII, UTF-8 or ISO-8859-1 to -16, so both forms are refused "
     "with 411"},
    {"korean-yesno-utf16-le",
     "UTF-16: a fetched grammar must be ASCII, UTF-8 or ISO-8859-1 to -16, so both forms are refused "
     "with 411"},
    {"language-missing",
     "W3C rejects a voice grammar without a language; here it is warning 214 (the system's language "
     "is used), so both forms load with result 2"},
    {"metabase-declaration",
     "a meta property named 'base' is meta data, not a base declaration: the reference to test.grxml "
     "and test.gram is resolved against the grammar's own folder, where neither is (405)"},
    {"multiple-header",
     "W3C rejects a header with two root declarations; here the second one is warning 212 and the "
     "first stays, so the grammar loads with result 2"},
    {"repeat-optional-void",
     "the converter writes <item repeat=\"1-2\"><ruleref special=\"VOID\"/></item> as $VOID<1-2>, "
     "which the parser folds into one $VOID with warning 202, while the ABNF twin repeats a group, "
     "( $VOID) <1-2>, which compiles into a chain of unnamed rules without a warning; both accept "
     "the same"},
    {"ruleref-mismatch-mediatype",
     "W3C rejects a reference whose media type does not fit the document; here the type is not "
     "checked and the document is read by its content, so both forms load"},
    {"ruleref-mismatch-modes",
     "W3C rejects a voice grammar that references a DTMF grammar; here references are not checked for "
     "their mode (310 is never raised), so both forms load"},
    {"special-void",
     "W3C's one case is a sentence that only the alternative holding $VOID could match; the grammar "
     "itself is valid and both forms load"},
};

struct Message {
    int code;
    int flags;
    std::string text;  // the rendered message, as the logging callback got it
};

// One form of one grammar after its load.
struct FormLoad {
    bool present = false;
    std::string file;  // relative to the W3C folder
    int result = 0;
    std::vector<Message> messages;
    std::string dump;
    bool rejectMarked = false;  // every W3C case of the document is REJECT
    int cases = 0;
};

std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The expected outcomes "out.N" the document declares as meta data. A W3C
// grammar is marked REJECT when all of them are REJECT: it admits none of its
// test sentences, which is how the test set marks a grammar that must not load.
// A REJECT beside accepted cases is about one sentence; the grammar itself is
// valid and must load.
void ReadCases(const std::string& text, bool grxml, FormLoad& form) {
    static const std::regex xmlMeta(R"(name\s*=\s*(["'])out\.\d+\1\s+content\s*=\s*(["'])([\s\S]*?)\2)");
    static const std::regex abnfMeta(R"(meta\s+(["'])out\.\d+\1\s+is\s+(["'])([\s\S]*?)\2)");
    int rejects = 0;
    const std::regex& meta = grxml ? xmlMeta : abnfMeta;
    for (std::sregex_iterator it(text.begin(), text.end(), meta), end; it != end; ++it) {
        ++form.cases;
        if ((*it)[3] == "REJECT") ++rejects;
    }
    form.rejectMarked = form.cases > 0 && rejects == form.cases;
}

// The name a document of the load carries in the dump. Each form references
// its helper grammars in its own format (the GrXML test names
// "ruleref-local.grxml", its ABNF twin "ruleref-local.gram"), so the same
// helper stands under two URIs: the file URI is cut to its path below the W3C
// folder and the extension ".grxml" or ".gram" is dropped. Nothing else of a
// URI is changed.
std::string DocumentName(const std::string& uri, const std::string& folderUri) {
    std::string name = uri;
    if (name.compare(0, folderUri.size(), folderUri) == 0) name = name.substr(folderUri.size());
    for (const char* ext : {".grxml", ".gram"}) {
        const std::string e(ext);
        if (name.size() > e.size() && name.compare(name.size() - e.size(), e.size(), e) == 0) {
            name.erase(name.size() - e.size());
            break;
        }
    }
    return name;
}

// The rule map in its printed form ("lhs = rhs ... [weight]", one rule a
// line), normalised for what legitimately differs between the two forms:
// - Document names. A named rule of another document than the main one is
//   qualified with that document's name, as "$<doc#name>" (the printed form
//   shows no scope, and scope indexes alone would not say which document),
//   the name being cut as DocumentName says.
// - Groups. The ABNF twins are written by hand and put parentheses around
//   items that the GrXML documents nest without any (for instance
//   "(world) | ({tag})", or "((0|1|...)<4>)"), and the converter writes no
//   parentheses that a single item does not need. A parenthesised group is
//   compiled into an unnamed rule of its own with its one expansion, weight
//   1: it accepts exactly what its expansion accepts, in its place. So an
//   unnamed rule with exactly one expansion is replaced by that expansion
//   wherever it is referenced, and the unnamed rules that remain are
//   numbered afresh in the order they are first referenced (the compiler
//   numbers them as it meets the groups).
// - Whole-body groups. "$x = (a | b);" compiles into the one expansion #1 of
//   $x with the alternatives on #1, "$x = a | b;" into alternatives of $x
//   itself; the ABNF twins write both. A named rule whose only expansion is
//   one group is printed with the group's expansions as its own.
// Weights, tags, terminals, alternatives, repeats and the rules' order are
// compared as the map holds them. Then the header fields that shape what the
// grammar accepts and returns: mode, language, root, tag format, header tags
// and lexicons (meta data is left out: the W3C cases name each form's own
// helper files in it).
class GrammarDump {
public:
    GrammarDump(clsGrammarParser& parser, const std::string& folderUri) : parser_(parser) {
        std::map<int, TQSTRING::fString> uris;
        parser.GetIdxToURIMap(uris);
        for (const auto& entry : uris)
            documents_[entry.first] = DocumentName(entry.second.c_str(), folderUri);
        for (auto it = parser.rule_map.begin(); it != parser.rule_map.end(); ++it)
            if (IsUnnamed(it->lhs)) unnamed_[it->lhs.ID()].push_back(&*it);
    }

    std::string Text() {
        std::ostringstream out;
        // Named and special rules in map order; unnamed ones after them, in
        // the order of their new numbers.
        for (auto it = parser_.rule_map.begin(); it != parser_.rule_map.end(); ++it) {
            if (IsUnnamed(it->lhs)) continue;
            if (IsWholeGroup(*it)) {
                for (const PCFG_Rule* alt : unnamed_[it->rhs.front().ID()])
                    out << Rule(Symbol(it->lhs), *alt);
            } else {
                out << Rule(Symbol(it->lhs), *it);
            }
        }
        for (size_t done = 0; done < order_.size(); ++done) {
            const unsigned long id = order_[done];
            for (const PCFG_Rule* rule : unnamed_[id]) out << Rule("#" + std::to_string(done + 1), *rule);
        }
        const GrammarHeader& h = parser_.GetHeader();
        out << "header: mode " << h.Mode().c_str() << ", language " << h.Language().c_str() << ", root "
            << h.Root().c_str() << ", tag-format " << h.TagFormat().c_str() << "\n";
        for (const auto& tag : h.header_tags) out << "header tag: " << tag.c_str() << "\n";
        for (const auto& lexicon : h.lexicons) out << "lexicon: " << lexicon.c_str() << "\n";
        return out.str();
    }

private:
    static bool IsUnnamed(const PCFG_Symbol& s) {
        return s.type == PCFG_Symbol::UR || s.type == PCFG_Symbol::UR_RESERVED_1024 ||
               s.type == PCFG_Symbol::UR_RESERVED_2056;
    }

    // The single expansion of an unnamed rule, or null.
    const PCFG_Rule* Single(const PCFG_Symbol& s) const {
        auto found = unnamed_.find(s.ID());
        return found != unnamed_.end() && found->second.size() == 1 ? found->second.front() : nullptr;
    }

    // True when `rule` is the only expansion of its named rule and consists of
    // one group.
    bool IsWholeGroup(const PCFG_Rule& rule) const {
        if (rule.rhs.size() != 1 || !IsUnnamed(rule.rhs.front()) ||
            unnamed_.count(rule.rhs.front().ID()) == 0)
            return false;
        auto range = parser_.rule_map.equal_range(rule.lhs);
        return range.first != range.second && ++range.first == range.second;
    }

    std::string Rule(const std::string& lhs, const PCFG_Rule& rule) {
        std::ostringstream out;
        out << lhs << " = ";
        std::vector<unsigned long> open;  // groups being inlined, against a group that holds itself
        Expand(rule.rhs, out, open);
        out << "[" << rule.weight << "]\n";
        return out.str();
    }

    void Expand(const std::list<PCFG_Symbol>& rhs, std::ostream& out, std::vector<unsigned long>& open) {
        for (const PCFG_Symbol& s : rhs) {
            const PCFG_Rule* group = IsUnnamed(s) ? Single(s) : nullptr;
            if (group != nullptr && std::find(open.begin(), open.end(), s.ID()) == open.end()) {
                open.push_back(s.ID());
                Expand(group->rhs, out, open);
                open.pop_back();
                continue;
            }
            out << Symbol(s) << " ";
        }
    }

    std::string Symbol(const PCFG_Symbol& s) {
        std::ostringstream out;
        if (IsUnnamed(s)) {
            auto at = std::find(order_.begin(), order_.end(), s.ID());
            if (at == order_.end()) at = order_.insert(order_.end(), s.ID());
            out << "#" << (at - order_.begin()) + 1;
        } else if (s.type == PCFG_Symbol::NR && s.scope_id != 0) {
            auto doc = documents_.find(s.scope_id);
            out << "$<" << (doc != documents_.end() ? doc->second : "?" + std::to_string(s.scope_id)) << "#"
                << s.Label() << ">";
        } else {
            out << s;
        }
        return out.str();
    }

    clsGrammarParser& parser_;
    std::map<int, std::string> documents_;
    std::map<unsigned long, std::vector<const PCFG_Rule*>> unnamed_;
    std::vector<unsigned long> order_;  // original numbers of the unnamed rules kept, by new number
};

std::string MessagesText(const std::vector<Message>& messages) {
    std::string s;
    for (const Message& m : messages)
        s += "    " + std::to_string(m.code) + "/" + std::to_string(m.flags) + " " + m.text;
    return s;
}

std::string Codes(const FormLoad& form) {
    std::string s;
    std::set<std::string> seen;
    for (const Message& m : form.messages) {
        const std::string c = std::to_string(m.code) + "/" + std::to_string(m.flags);
        if (seen.insert(c).second) s += (s.empty() ? "" : " ") + c;
    }
    return s;
}

bool Failed(const FormLoad& form) { return form.present && (form.result == 1 || form.result == 4); }

FormLoad LoadForm(const fs::path& dir, const fs::path& file, const std::string& folderUri) {
    FormLoad form;
    if (!fs::exists(file)) return form;
    form.present = true;
    form.file = fs::relative(file, dir).string();
    ReadCases(ReadBytes(file), file.extension() == ".grxml", form);
    Recorder r;
    form.result = r.parser.LoadGrammarFromURI(file.string().c_str(), false);
    for (const auto& d : r.delivered) form.messages.push_back(Message{CodeOf(d.text), d.flags, d.text});
    form.dump = GrammarDump(r.parser, folderUri).Text();
    return form;
}

// Lines of `a` and `b` side by side where they differ ("-" only in a, "+" only in b).
std::string LineDiff(const std::string& a, const std::string& b) {
    auto lines = [](const std::string& s) {
        std::vector<std::string> v;
        std::istringstream in(s);
        for (std::string l; std::getline(in, l);) v.push_back(l);
        return v;
    };
    const std::vector<std::string> x = lines(a), y = lines(b);
    // Longest common subsequence; the dumps are short.
    std::vector<std::vector<int>> lcs(x.size() + 1, std::vector<int>(y.size() + 1, 0));
    for (size_t i = x.size(); i-- > 0;)
        for (size_t j = y.size(); j-- > 0;)
            lcs[i][j] = x[i] == y[j] ? lcs[i + 1][j + 1] + 1 : std::max(lcs[i + 1][j], lcs[i][j + 1]);
    std::string out;
    size_t i = 0, j = 0;
    while (i < x.size() || j < y.size()) {
        if (i < x.size() && j < y.size() && x[i] == y[j]) {
            ++i, ++j;
        } else if (j < y.size() && (i == x.size() || lcs[i][j + 1] >= lcs[i + 1][j])) {
            out += "    + " + y[j++] + "\n";
        } else {
            out += "    - " + x[i++] + "\n";
        }
    }
    return out;
}

TEST(W3cTwins, GrxmlAndAbnfFormsLoadAlike) {
    const char* root = std::getenv("TQ_CONFORMANCE_DIR");
    const fs::path dir = fs::path(root ? root : "") / "w3c-srgs";
    if (root == nullptr || !fs::is_directory(dir))
        GTEST_SKIP() << "W3C grammars not found: TQ_CONFORMANCE_DIR/w3c-srgs (" << dir.string()
                     << ") is absent";
    // $GARBAGE references the built-in garbage grammar of the language pack.
    if (clsGrammarParser::BuiltinGrammarPath == nullptr)
        GTEST_SKIP() << "TQLANG is not set: the grammars that use $GARBAGE need the language pack";

    // The URI the documents of the folder get, with its final '/'.
    std::string folderUri;
    {
        T_URI record;
        ASSERT_EQ(0, ::ResolveURI(record, (fs::absolute(dir).string() + "/").c_str(), nullptr));
        folderUri = record.uri;
    }

    std::map<std::string, std::string> expected;
    for (const Expected& e : kExpected) {
        ASSERT_TRUE(expected.emplace(e.grammar, e.reason).second) << "listed twice: " << e.grammar;
    }

    // Every GrXML document with its twin, and every ABNF grammar marked REJECT
    // that has no GrXML twin (it still must be refused).
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        if (!entry.is_regular_file()) continue;
        const fs::path p = entry.path();
        fs::path base = fs::relative(p, dir);
        base.replace_extension();
        if (p.extension() == ".grxml") names.insert(base.string());
        if (p.extension() == ".gram") {
            FormLoad probe;
            ReadCases(ReadBytes(p), false, probe);
            if (probe.rejectMarked) names.insert(base.string());
        }
    }
    ASSERT_FALSE(names.empty());

    std::ostringstream summary;
    summary << std::left << std::setw(36) << "grammar" << std::setw(18) << "GrXML" << std::setw(18) << "ABNF"
            << std::setw(8) << "maps"
            << "verdict\n";
    int unexpected = 0;
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const FormLoad xml = LoadForm(dir, dir / (name + ".grxml"), folderUri);
        const FormLoad abnf = LoadForm(dir, dir / (name + ".gram"), folderUri);
        const bool twins = xml.present && abnf.present;

        std::vector<std::string> findings;
        if (twins && xml.result != abnf.result)
            findings.push_back("load results differ: GrXML " + std::to_string(xml.result) + ", ABNF " +
                               std::to_string(abnf.result));
        // A form that failed holds no grammar to compare; its diagnostics explain it.
        const bool compared = twins && !Failed(xml) && !Failed(abnf);
        const bool mapsDiffer = compared && xml.dump != abnf.dump;
        if (mapsDiffer)
            findings.push_back("rule maps differ (- GrXML, + ABNF):\n" + LineDiff(xml.dump, abnf.dump));
        // A refused REJECT grammar is what W3C asks for; any other failed load
        // needs its reason.
        const bool rejectMarked = xml.rejectMarked || abnf.rejectMarked;
        const bool refused = Failed(xml) || Failed(abnf);
        for (const FormLoad* f : {&xml, &abnf})
            if (Failed(*f) && !rejectMarked)
                findings.push_back(f->file + " fails to load (" + std::to_string(f->result) + ")");
        if (rejectMarked && !refused) findings.push_back("W3C rejects the grammar, the system loads it");

        auto entry = expected.find(name);
        std::string verdict = rejectMarked ? "refused, as W3C expects" : "same";
        std::string diagnostics;
        for (const FormLoad* f : {&xml, &abnf})
            if (f->present && !f->messages.empty())
                diagnostics += "  diagnostics of " + f->file + ":\n" + MessagesText(f->messages);
        if (findings.empty() && refused) std::cout << "[ refused  ] " << name << ":\n" << diagnostics;
        if (!findings.empty()) {
            std::string report;
            for (const std::string& f : findings) report += "  " + f + "\n";
            report += diagnostics;
            if (entry == expected.end()) {
                ++unexpected;
                verdict = "UNEXPECTED";
                ADD_FAILURE() << name << ":\n" << report;
            } else {
                verdict = "expected (reason above)";
                std::cout << "[ expected ] " << name << " (" << entry->second << "):\n" << report;
            }
        } else if (entry != expected.end()) {
            ADD_FAILURE() << name << " is listed as an expected difference (" << entry->second
                          << ") but both forms load alike";
            verdict = "STALE ENTRY";
        }
        auto cell = [](const FormLoad& f) {
            if (!f.present) return std::string("-");
            std::string codes = Codes(f);
            return std::to_string(f.result) + (codes.empty() ? "" : " " + codes);
        };
        summary << std::setw(36) << name << std::setw(18) << cell(xml) << std::setw(18) << cell(abnf)
                << std::setw(8) << (compared ? (mapsDiffer ? "differ" : "same") : "-")
                << (rejectMarked ? "[REJECT] " : "") << verdict << "\n";
    }
    for (const Expected& e : kExpected)
        if (names.count(e.grammar) == 0)
            ADD_FAILURE() << "expected difference for an unknown grammar: " << e.grammar;
    std::cout << "\nW3C grammars through the loading road (result and diagnostics code/flags per form):\n"
              << summary.str();
    EXPECT_EQ(unexpected, 0);
}

}  // namespace
