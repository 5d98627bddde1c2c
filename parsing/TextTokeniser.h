// The text tokeniser of a compiled grammar: turns a text, or a recogniser's
// token list, into the token lists that the text parser parses. A terminal may
// hold several words, so a text can group into terminals in more than one way;
// every grouping is found by parsing the text against a token grammar made of
// the source grammar's terminals ($Tokens = $Token<0->, $Token = one
// alternative per word sequence of a terminal).
#ifndef TQ_PARSING_TEXTTOKENISER_H
#define TQ_PARSING_TEXTTOKENISER_H

#include <strings.h>

#include <iosfwd>
#include <set>
#include <string>
#include <vector>

#include "core/IndexCheck.h"
#include "grammar_model/PCFG_ProductionMap.h"
#include "parsing/SpeechToken.h"

class ABNF_Grammar;
class clsTypedBTS;

class TextTokeniser {
public:
    // Case is ignored; of words that differ only in case the first one stays.
    struct CaseLess {
        bool operator()(const std::string& a, const std::string& b) const {
            return strcasecmp(a.c_str(), b.c_str()) < 0;
        }
    };

    // No token grammar rules: no text tokenises.
    TextTokeniser();
    // Builds and compiles the token grammar of `source`, without pronunciations.
    explicit TextTokeniser(ABNF_Grammar& source);
    // Copies hold no token lists.
    TextTokeniser(const TextTokeniser& other);
    TextTokeniser& operator=(const TextTokeniser& other);
    ~TextTokeniser();

    // Rebuilds the token grammar of `source`, with the pronunciations of its
    // header language where it has a dictionary; the token lists stay.
    void LoadGrammar(ABNF_Grammar& source);

    // Replaces the token lists by every tokenisation of `text`; their number.
    int TokeniseText(const char* text);
    // Replaces the token lists by the one stored token list; 1, or 0 for a tree
    // without a valid one.
    int TokeniseSREOutput(clsTypedBTS& tokens);

    unsigned int NumberOfTokenLists() const { return static_cast<unsigned int>(token_lists.size()); }
    // Throws std::out_of_range past the last list.
    SpeechTokenList& GetTokenList(unsigned int i) { return CheckedAt(token_lists, i); }

    void PrintRules(std::ostream& out) const;

    // The TEXT_TOKENISER record: PRODUCTION_MAP and TOKEN_SET.
    void SaveToBTS(clsTypedBTS& record) const;
    // False (the tokeniser then empty) when the record holds no sound token grammar.
    bool LoadFromBTS(clsTypedBTS& record);

    // How the last TokeniseText parse ended: 0, or -6 / -7 when it stopped at a
    // limit (then no tokenisation was found), for the owner to report.
    int LastParseResult() const { return last_parse_result; }

    // Words of brace groups joined into one word each ("{x", "y}" -> "{x y}").
    static void JoinBraceGroups(std::vector<std::string>& words);
    // Drops "SIL", "<s>", "</s>" and words in +...+ or [...].
    static void RemoveFillerWords(std::vector<std::string>& words);
    // The runs of non-blank characters of a text.
    static std::vector<std::string> SplitWords(const char* text);

    PCFG_ProductionMap token_grammar;
    std::set<std::string, CaseLess> word_set;
    std::vector<SpeechTokenList> token_lists;

private:
    void BuildTokenGrammar(ABNF_Grammar& source, const char* language);
    int last_parse_result = 0;
};

#endif
