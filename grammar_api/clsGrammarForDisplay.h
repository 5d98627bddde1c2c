// Read-only views of grammar logs for display tools: one grammar document of a
// log (its texts, formats and URI), one grammar log (label, top-level index and
// one view per document) and a set of logs as a grammar-log set stores them.
// The views read stored trees only, never the grammar compiler; a tree is
// outside input, so counts are trusted only as far as the tree has entries.
#ifndef TQ_GRAMMAR_API_CLSGRAMMARFORDISPLAY_H
#define TQ_GRAMMAR_API_CLSGRAMMARFORDISPLAY_H

#include <cstdint>
#include <vector>

#include "clsTypedBTS.h"
#include "core/fString.h"

class clsGrammarForDisplay {
public:
    clsGrammarForDisplay();
    clsGrammarForDisplay(const clsGrammarForDisplay& other) = default;
    clsGrammarForDisplay& operator=(const clsGrammarForDisplay& other) = default;
    ~clsGrammarForDisplay() = default;

    // Fills the view from one document record of a grammar log; 0, or 1 when the
    // record lacks the text its format needs or has an unknown format.
    int LoadFromBTS(clsTypedBTS& record);

    const TQSTRING::fString& getOriginalGrammar() const { return original_grammar; }
    int OriginalGrammarFormat() const { return original_format; }
    const TQSTRING::fString& getFinalGrammar() const { return final_grammar; }
    int FinalGrammarFormat() const { return final_format; }
    const TQSTRING::fString& getURI() const { return uri; }
    bool IsOriginalFinalEquivalent() const { return equivalent; }

private:
    TQSTRING::fString original_grammar;  // as loaded; "" when not shown
    int32_t original_format;             // 1 ABNF, 2 GrXML, 0 none
    TQSTRING::fString final_grammar;     // the ABNF text the compiler used
    int32_t final_format;                // 1 whenever a final text is set
    TQSTRING::fString uri;
    bool equivalent;  // the final text is the source or its translation
};

class clsGrammarLogForDisplay {
public:
    clsGrammarLogForDisplay();
    clsGrammarLogForDisplay(const clsGrammarLogForDisplay& other) = default;
    clsGrammarLogForDisplay& operator=(const clsGrammarLogForDisplay& other) = default;
    ~clsGrammarLogForDisplay() = default;

    // Fills the view from one grammar log; 0 when every document record loaded,
    // else 1 (the views of the records that loaded are kept).
    int LoadFromBTS(clsTypedBTS& log);

    const std::vector<clsGrammarForDisplay>& getGrammarVector() const { return grammars; }
    const TQSTRING::fString& getLabel() const { return label; }
    unsigned int getTopLvlGrammarIdx() const { return top_level; }
    // Grammar i, or the last one for an index past the end; std::out_of_range
    // when the view holds none.
    const clsGrammarForDisplay& getGrammar(unsigned int i) const;

private:
    std::vector<clsGrammarForDisplay> grammars;
    TQSTRING::fString label;
    uint32_t top_level;
};

class clsGrammarLogSetForDisplay {
public:
    clsGrammarLogSetForDisplay() = default;
    clsGrammarLogSetForDisplay(const clsGrammarLogSetForDisplay& other) = default;
    clsGrammarLogSetForDisplay& operator=(const clsGrammarLogSetForDisplay& other) = default;
    ~clsGrammarLogSetForDisplay() = default;

    // Fills the view from a grammar-log set; 0 when every log loaded, -1 for a
    // set that says it holds none, else 1.
    int LoadFromBTS(clsTypedBTS& set);

    const std::vector<clsGrammarLogForDisplay>& getGrammarLogVector() const { return logs; }
    // Log i, or the last one for an index past the end; std::out_of_range when
    // the view holds none.
    const clsGrammarLogForDisplay& getGrammarLog(unsigned int i) const;

private:
    std::vector<clsGrammarLogForDisplay> logs;
};

#endif
