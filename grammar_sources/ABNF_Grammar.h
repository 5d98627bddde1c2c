// The source form of one grammar: a grammar parser object with lazy finishing of
// edits, an identifier policy, a concept-and-phrase mode and the stored grammar
// file tree. The grammar object of the public API keeps one as its source form,
// and the production map compiles it through the rule iterator.
//
// Loads and edits return the compiler's status bits: 0 success, 1 error,
// 2 warning, 4 fatal.
#ifndef TQ_GRAMMAR_SOURCES_ABNF_GRAMMAR_H
#define TQ_GRAMMAR_SOURCES_ABNF_GRAMMAR_H

#include <map>
#include <vector>

#include "core/fString.h"
#include "grammar_model/GrammarHeader.h"
#include "grammar_model/GrammarId.h"
#include "grammar_model/PCFG_RuleMap.h"

class clsGrammarParser;
class clsTypedBTS;

class ABNF_Grammar {
public:
    typedef void (*LoggingCallback)(const char* text, int flags, void* user);

    // A position in the parser's rule map; valid until the rule map next changes
    // (an edit, a load, a reset, or the grammar being brought up to date).
    class RuleIterator {
    public:
        RuleIterator() {}
        explicit RuleIterator(PCFG_RuleMap::iterator position) : pos(position) {}
        RuleIterator(const RuleIterator&) = default;
        RuleIterator& operator=(const RuleIterator&) = default;

        bool operator==(const RuleIterator& other) const { return pos == other.pos; }
        bool operator!=(const RuleIterator& other) const { return pos != other.pos; }
        PCFG_Rule& operator*() const { return *pos; }
        PCFG_Rule* operator->() const { return pos.operator->(); }
        RuleIterator& operator++() {
            ++pos;
            return *this;
        }
        RuleIterator operator++(int) {
            RuleIterator old(*this);
            ++pos;
            return old;
        }

    private:
        PCFG_RuleMap::iterator pos;
    };

    // The name of the root rule of a concept-and-phrase grammar, and of the empty
    // grammar a new object holds.
    static const char kConceptRootRule[];

    // An empty grammar: its root rule derives only $NULL.
    ABNF_Grammar();
    ~ABNF_Grammar();
    ABNF_Grammar(const ABNF_Grammar&) = delete;
    ABNF_Grammar& operator=(const ABNF_Grammar&) = delete;

    // Loads replace the whole grammar. The identifier becomes the MD5 digest of
    // the grammar text (file, buffer) or stays as stored (tree). A load that runs
    // out of memory fails with 4 (409 on the document) and leaves an empty grammar.
    int LoadGrammarFromFile(const char* uri);
    int LoadGrammarFromBuffer(const char* text);
    // A grammar log, a grammar file tree of the log form or of the concept form;
    // 4 for a tree in none of these forms.
    int LoadGrammarFromBTS(clsTypedBTS& tree);
    static bool ValidateBTSFormat(clsTypedBTS& tree);
    static bool IsParserLogGrammarBTS(clsTypedBTS& tree);
    static bool IsConceptGrammarBTS(clsTypedBTS& tree);

    // Renews `out` and writes the grammar file tree; 0.
    int SaveGrammarToBTS(clsTypedBTS& out);

    // Rule edits; they take effect at the next read. 0, 1 or 2.
    int AddRule(const char* name, const char* rhs);
    int RemoveRule(const char* name);
    int SetRoot(const char* name);
    // Back to the empty grammar of a new object.
    void ResetGrammar();

    // Header changes.
    void TagFormat(const char* format);
    void Mode(const char* mode);
    void Language(const char* language);
    void Label(const char* label);

    // Reads; all but the last group bring the grammar up to date first.
    GrammarHeader& GetHeader();
    int ValidateGrammar();
    unsigned NumberOfRules();
    RuleIterator RulesBegin();
    RuleIterator RulesEnd();
    void PrintRules();

    void GetGrammarTextABNF(TQSTRING::fString& out);
    clsTypedBTS* SRGSGrammarLog();
    void RegisterLoggingCallback(LoggingCallback fn, void* user);
    bool IsConceptPhraseGrammar() const { return !concept_phrases.empty(); }
    const GrammarId& GetGrammarId() const;
    unsigned NumberOfMetaProperties() const;
    const char* MetaPropertyKey(unsigned i) const;
    const char* MetaPropertyValue(unsigned i) const;

    // Concept-and-phrase grammars (ConceptPhraseGrammar.cpp).
    int AddPhrase(const char* concept, const char* phrase);
    int RemoveConcept(const char* concept);
    // Resets the grammar and adds every phrase of every concept of a concept
    // buffer. Reading stops at `size` bytes; a negative size stands for a buffer
    // that its final NUL alone ends.
    int LoadConceptPhraseGrammar(const char* buffer, int size = -1);
    int SetConceptRepetition(int min, int max);
    int SetConceptRepetitionMin(int min);
    int SetConceptRepetitionMax(int max);
    // The concept buffer and its size; null and 0 outside concept mode. The
    // buffer stays owned by the object.
    const char* ConceptPhraseBuffer();
    unsigned ConceptPhraseBufferSize();

    // Concept name to every phrase added for it, in the order they were added.
    std::map<TQSTRING::fString, std::vector<TQSTRING::fString>> concept_phrases;
    int repeat_min;
    int repeat_max;  // -1: unbounded
    char* concept_buffer;
    unsigned concept_buffer_size;
    bool concept_buffer_valid;
    TQSTRING::fString root_name;  // without a leading "$"
    // The parser's rule map, root and identifier reflect every edit made so far.
    bool m_current;
    bool root_pending;
    clsGrammarParser* parser;
    // Identifier at the next make_current: 0 MD5 digest, 1 new GUID, 2 unchanged.
    int id_mode;

private:
    // Ends a load that threw (memory ran out) through the parser's FailLoad; 4.
    int FailLoad(const char* why);
    int LoadGrammarFromFileBody(const char* uri);
    int LoadGrammarFromBufferBody(const char* text);
    int LoadGrammarFromBTSBody(clsTypedBTS& tree);
    int LoadConceptPhraseGrammarBody(const char* buffer, int size);
    void make_current();
    void LeaveConceptPhraseMode();
    int BuildConceptPhraseGrammar();
    void BuildConceptPhraseBuffer();
    // Phrase text made safe for a script string inside a tag.
    static TQSTRING::fString EscapePhraseText(const char* text);
    // The tag that makes the result object of one phrase.
    static TQSTRING::fString MakePhraseTag(const char* text);
    void FreeConceptBuffer();
    void AddEmptyRootRule();
    // Ends a successful load: identifier by digest or kept, flags, result bit 2.
    int FinishLoad(int result);
};

#endif
