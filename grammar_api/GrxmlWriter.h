// Internal to the GrXML regeneration (clsLogBtsToGrammars): writing texts into
// XML so that markup never reads them as markup, the head of a document, and
// the body of one named rule of the compiled rule map as GrXML elements.
#ifndef TQ_GRAMMAR_API_GRXMLWRITER_H
#define TQ_GRAMMAR_API_GRXMLWRITER_H

#include <list>
#include <set>
#include <string>
#include <vector>

#include "core/fString.h"
#include "grammar_model/GrammarHeader.h"
#include "grammar_model/PCFG_RuleMap.h"

// Where a text is written: the escapes differ, and comments take no references.
enum class XmlPlace { kContent, kAttribute, kComment };

// Appends `text` for `place`: "&", "<" and ">" as references, in attributes the
// double quote, tab and line ends too (which the parser would otherwise
// normalise); in a comment a "-" after a "-", or at the end, as %2D. False when
// the text holds bytes that no XML document can hold (control characters,
// broken UTF-8); `out` then holds the part written before them.
bool AppendXml(std::string& out, const std::string& text, XmlPlace place);

// Appends the head of a document: XML declaration, comments naming the local
// and the source URI, the grammar element with its attributes (xml:base when
// declared, root when `root` is given), then the lexicons whose reference has a
// URI, the meta entries and the header tags. False as AppendXml.
bool WriteGrxmlHead(std::string& out, const GrammarHeader& h, const std::string& localUri,
                    const std::string& sourceUri, const std::string* root);

// Writes the body of a named rule of one document. Unnamed rules are written in
// place, each on a frame of an explicit stack, since repeat chains nest one
// unnamed rule per repetition. The open-ended repeat (U = $NULL | X U) is
// written as X in an item repeated "0-"; any other unnamed rule met again while
// it is being written fails the body.
class GrxmlRuleWriter {
public:
    // `localUris` per grammar number; references to rules of `scope` are
    // written "#name". Bodies longer than `budget` bytes fail.
    GrxmlRuleWriter(PCFG_RuleMap& rules, const std::vector<TQSTRING::fString>& localUris, int scope, size_t budget);

    // Appends the body of `lhs` to `out`; false when a left-hand side has no
    // rules, a symbol has no GrXML form, an unnamed rule contains itself
    // otherwise than as a repeat, a text cannot be written or the budget is
    // spent.
    bool Write(const PCFG_Symbol& lhs, std::string& out);

private:
    struct Frame {
        PCFG_Symbol lhs;
        bool unnamed = false;
        PCFG_RuleMap::iterator next, end;  // the rules still to write
        bool alternatives = false;         // several rules: weighted items of a <one-of>
        bool repeat = false;               // one rule, X U, written without its U
        const char* close = "";
        bool in_rule = false;
        std::list<PCFG_Symbol>::const_iterator pos, stop;  // the current rule's symbols still to write
    };

    bool Open(const PCFG_Symbol& lhs, std::string& out);
    bool Symbol(const PCFG_Symbol& s, std::string& out);

    PCFG_RuleMap& rules_;
    const std::vector<TQSTRING::fString>& local_uris_;
    int scope_;
    size_t budget_;
    std::vector<Frame> stack_;
    std::set<PCFG_Symbol> open_;  // unnamed rules being written
};

#endif
