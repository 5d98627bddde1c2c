// GrXML regeneration: the log is rebuilt by the object's own compiler; each
// document is its head and the bodies of the named rules of its scope, every
// text written through AppendXml.
#include "grammar_api/clsLogBtsToGrammars.h"

#include <set>
#include <string>

#include "grammar_api/GrxmlWriter.h"
#include "grammar_sources/GramParseTree.h"
#include "grammar_sources/GrammarParser.h"

namespace {

// Turns a stored grammar log back into GrXML texts, one for each grammar document. The parser
// rebuilds the log, and three vectors indexed by grammar number then hold the document trees,
// their local URIs and the generated texts. The URIs go into the heads and to the rule writer, so
// they must be set after the log is assigned and before the texts are created. The trees belong to
// the parser and last only until its next reset.
const char kRuleClose[] = "</rule>\n\n";
const char kGrammarClose[] = "</grammar>\n";

}  // namespace

// ---- clsGramContent ----

void clsGramContent::SetContent(const char* text) { content = text != nullptr ? text : ""; }

// A text never set and one set to "" look the same to the caller: both give null.
const char* clsGramContent::GetContent() const { return content.empty() ? nullptr : content.c_str(); }

// ---- clsLogBtsToGrammars ----

clsLogBtsToGrammars::clsLogBtsToGrammars() : parser(new clsGrammarParser(nullptr, nullptr, nullptr)), top_level(0) {}

clsLogBtsToGrammars::~clsLogBtsToGrammars() { delete parser; }

int clsLogBtsToGrammars::AssignLogBts(clsTypedBTS& log) {
    // Nothing of an earlier log survives: its documents are freed by the reset.
    documents.clear();
    local_uris.clear();
    contents.clear();
    top_level = 0;
    parser->Reset();
    // Only the error and fatal bits refuse the log; other flags pass. After a refusal the vectors
    // stay empty, so every grammar number is out of range.
    if (parser->LoadGrammarFromBTS(log) & (GP_FLAG_ERROR | GP_FLAG_FATAL)) return -1;

    clsGrammarParser::TreeMap& map = parser->GetTreeMap();
    // With as many slots as documents, numbers that are in range and not repeated must fill every
    // slot. Three documents numbered 0, 1, 2 pass, while 0, 2, 2 or 0, 1, 3 return -1.
    std::vector<clsGramParseTree*> numbered(map.size(), nullptr);
    for (auto& entry : map) {
        clsGramParseTree* doc = entry.second;
        // Every number below the count, each once.
        if (doc->index < 0 || static_cast<size_t>(doc->index) >= numbered.size() || numbered[doc->index] != nullptr)
            return -1;
        numbered[static_cast<size_t>(doc->index)] = doc;
    }
    documents.swap(numbered);
    local_uris.assign(documents.size(), TQSTRING::fString(""));
    contents.assign(documents.size(), clsGramContent());
    return static_cast<int>(documents.size());
}

int clsLogBtsToGrammars::SetLocalURI(const char* uri, unsigned int i) {
    if (i >= local_uris.size()) return -1;
    local_uris[i] = uri != nullptr ? uri : "";
    return 0;
}

const char* clsLogBtsToGrammars::GetLocalURI(unsigned int i) const {
    if (i >= local_uris.size() || local_uris[i].empty()) return nullptr;
    return local_uris[i].c_str();
}

const char* clsLogBtsToGrammars::GetGrammarContent(unsigned int i) const {
    return i < contents.size() ? contents[i].GetContent() : nullptr;
}

int clsLogBtsToGrammars::CreateGrammars() {
    for (unsigned int i = 0; i < documents.size(); ++i) {
        // Written to a local text first, because a failing CreateSingleGrammar can leave a partial
        // document in its argument.
        TQSTRING::fString text("");
        const int result = CreateSingleGrammar(text, i);
        if (result != 0) return result;
        contents[i].SetContent(text.c_str());
    }
    return 0;
}

int clsLogBtsToGrammars::AssembleHeader(TQSTRING::fString& text, unsigned int i) {
    if (i >= documents.size()) return -1;
    std::string root;
    bool hasRoot = false;
    if (i == top_level) {
        // The top-level grammar starts where its first start rule leads.
        auto start = parser->rule_map.equal_range(CreateStartRuleSymbol());
        // The first start rule names the root only when its right side is a single symbol;
        // otherwise the head is written without a root, even if the document declares one.
        if (start.first != start.second && start.first->rhs.size() == 1) {
            root = start.first->rhs.front().ID_String();
            hasRoot = true;
        }
    } else if (documents[i]->header.root_declared) {
        root = documents[i]->header.Root().c_str();
        hasRoot = true;
    }
    std::string out;
    const bool written = WriteGrxmlHead(out, documents[i]->header, local_uris[i].c_str(),
                                        documents[i]->uriRecord.uri, hasRoot ? &root : nullptr);
    // The text is replaced even when the head could not be written, so callers must go by the
    // result.
    text = out;
    return written ? 0 : -1;
}

int clsLogBtsToGrammars::CreateSingleGrammar(TQSTRING::fString& text, unsigned int i) {
    const int head = AssembleHeader(text, i);
    if (head != 0) return head;
    std::string out(text.c_str());

    const int scope = static_cast<int>(i);
    // The set gives each left side one rule element, however many entries it has in the range, and
    // fixes the output order.
    std::set<PCFG_Symbol> named;
    auto range = parser->rule_map.NamedRuleRange(scope);
    for (auto it = range.first; it != range.second; ++it) {
        const PCFG_Symbol::symbol_type kind = it->lhs.type;
        if (kind == PCFG_Symbol::NR || kind == PCFG_Symbol::GARBAGE_RULE || kind == PCFG_Symbol::VOID_RULE)
            named.insert(it->lhs);
    }
    for (const PCFG_Symbol& lhs : named) {
        std::string rule = "<rule id= \"";
        bool written = AppendXml(rule, lhs.ID_String(), XmlPlace::kAttribute);
        rule += "\" scope=\"public\">\n";
        // Counts the finished text, this rule's opening and both closing tags. Each sizeof
        // includes the terminating zero, so 10 and 12 bytes are set aside for 9 and 11 characters.
        const size_t used = out.size() + rule.size() + sizeof kRuleClose + sizeof kGrammarClose;
        // The subtraction is unsigned, so without the test a document already at the limit would
        // wrap round to a huge budget.
        const size_t budget = used < kMaxDocumentBytes ? kMaxDocumentBytes - used : 0;
        GrxmlRuleWriter body(parser->rule_map, local_uris, scope, budget);
        written = written && body.Write(lhs, rule);
        if (!written) {
            // The caller gets the head and the rules finished so far, without the failed rule or
            // the closing tag.
            text = out;
            return -1;
        }
        out += rule;
        out += kRuleClose;
    }
    out += kGrammarClose;
    text = out;
    return 0;
}
