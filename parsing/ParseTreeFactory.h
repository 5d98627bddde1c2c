// Builds a scored parse tree from the complete symbol sequence of one parse of
// the parallel parser and the recogniser's tokens, by writing the stored
// parse-tree record and loading it.
//
// Each word of the sequence takes the next token in turn and writes the
// grammar's word into it (upper-cased), so the caller's tokens change. Garbage
// sections and the out-of-vocabulary tokens their wildcards stand for leave no
// trace in the tree. A sequence through $VOID is no parse.
#ifndef TQ_PARSING_PARSETREEFACTORY_H
#define TQ_PARSING_PARSETREEFACTORY_H

#include <vector>

#include "grammar_model/GrammarHeader.h"
#include "grammar_model/PCFG_ProductionMap.h"
#include "parsing/SpeechParseTree.h"
#include "parsing/SpeechToken.h"

class ParseTreeFactory {
public:
    // False, the tree as the loader left it, when the sequence holds $VOID, the
    // tokens run out before the words do or the record does not load.
    template <class TokenIterator>
    static bool Build(TokenIterator first, TokenIterator last, const PCFG_IndexedSymbol* symbols_begin,
                      const PCFG_IndexedSymbol* symbols_end, const GrammarHeader& header, SpeechParseTree& tree) {
        std::vector<SpeechToken*> tokens;
        for (; first != last; ++first) tokens.push_back(&*first);
        return Build(tokens, symbols_begin, symbols_end, header, tree);
    }

    static bool Build(const std::vector<SpeechToken*>& tokens, const PCFG_IndexedSymbol* symbols_begin,
                      const PCFG_IndexedSymbol* symbols_end, const GrammarHeader& header, SpeechParseTree& tree);
};

#endif
