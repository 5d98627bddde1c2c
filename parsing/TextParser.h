// The text parser: runs one token list word by word against a production map
// (expanding rule references between words with the agenda loop) and turns the
// stacks that completed the start rule into scored parse trees, one per
// distinct path.
#ifndef TQ_PARSING_TEXTPARSER_H
#define TQ_PARSING_TEXTPARSER_H

#include <vector>

#include "grammar_model/GrammarHeader.h"
#include "grammar_model/PCFG_ProductionMap.h"
#include "parsing/PCFG_StackHistory.h"
#include "parsing/SpeechParseTree.h"
#include "parsing/SpeechToken.h"

struct ParseOptions {
    // Make no stack whose word on top cannot match the next token. The trees do
    // not change; off, every alternative is expanded.
    bool first_word_filter = true;
    // With the filter on: keep, after the last token, the stacks that wait for a
    // further word (a prefix check wants them).
    bool keep_waiting = false;
    // A terminal labelled "%%%" takes exactly the out-of-vocabulary tokens, as
    // a wildcard does (the tokeniser's token grammar).
    bool wildcard_label_takes_oov = false;
};

// 0, -6 (an agenda run passed its time limit) or -7 (memory limit). On 0,
// `result` holds the stacks alive after the last token: completed ones and,
// with the filter off or `keep_waiting`, those waiting for a further word. On
// -6 or -7 `result` is left as it was.
int ParseTokenList(const PCFG_ProductionMap& grammar, PCFG_StackHistoryManager& manager,
                   SpeechTokenList::ConstIterator first, SpeechTokenList::ConstIterator last,
                   stacklist& result);
int ParseTokenList(const PCFG_ProductionMap& grammar, PCFG_StackHistoryManager& manager,
                   SpeechTokenList::ConstIterator first, SpeechTokenList::ConstIterator last,
                   stacklist& result, const ParseOptions& options);

// Path order: by position of the symbols in the map's symbol table, element by
// element; of two paths one of which begins the other, the longer is less.
bool ParsePathLess(const PCFG_StackHistory& a, const PCFG_StackHistory& b);

// Appends one tree per distinct path of the completed stacks of `result`, in
// path order (equal paths merged, their scores log-added), rated by the tag
// format's score; paths through $VOID give none. At most `max_trees` are
// appended; `left_out` (may be null) gets the number of further paths. Returns
// the number appended. Running out of memory throws std::bad_alloc, with the
// trees appended so far left in place.
int BuildSpeechParseTrees(const SpeechTokenList& tokens, stacklist& result,
                          const GrammarHeader& header, std::vector<SpeechParseTree>& trees,
                          size_t max_trees = static_cast<size_t>(-1), size_t* left_out = nullptr);

#endif
