// Ratings of parse trees on the confidence scale 0 to 1000, computed from the
// confidences of their words (weighted by phoneme count), the callback walk
// through which the tag interpreters visit a tree, and the shared white-space
// expression.
//
// A rating writes the rule nodes' rating caches (their tokens' scores) and
// leaves the tree's own score alone; a word confidence below 0 counts as 0.
#ifndef TQ_PARSING_PARSETREESCORES_H
#define TQ_PARSING_PARSETREESCORES_H

#include <boost/regex_fwd.hpp>

#include "parsing/SpeechParseTree.h"

// The lowest rating of any concept (rule with a word child); 1000 without
// concepts, 0 without root.
int MinimalConceptScore(SpeechParseTree& tree);
// The phoneme-weighted geometric mean, built up rule by rule; 0 without root.
int GeometricAverageScore(SpeechParseTree& tree);
// Each rule rates as the mean of all its words, lowered to the rating of any
// earlier sub-rule that one of its own tags reads ($name or $$); 0 without root.
int InterpretationScore(SpeechParseTree& tree);
// The rating a new tree gets from the parsers and the loader: InterpretationScore
// for the tag formats "semantics/1.0", "tesqoran/1.0", "semantics/1.0.2006" and
// "semantics/1.0.2006-literals", else GeometricAverageScore.
int RateParseTree(SpeechParseTree& tree);

// The runs of non-blank characters in the text.
int PhonemeCount(const char* phonemes);
// Whether any real child of the node is a tag.
bool HasTagChild(const SpeechParseTree::Node& node);

// The one process-wide \s+ expression.
const boost::regex& WhitespaceRegex();

// A depth-first walk with callbacks: enter and exit of rules, words, tags. A
// callback returning non-zero ends the whole walk at once. Every callback
// starts unset; the one user-data value goes to all of them.
struct ParseTreeWalker {
    typedef int (*Callback)(const SpeechParseTree::Node& node, void* user_data);

    ParseTreeWalker();

    void SetEnterRuleCallback(Callback fn, void* data);
    void SetExitRuleCallback(Callback fn, void* data);
    void SetTerminalCallback(Callback fn, void* data);
    void SetTagCallback(Callback fn, void* data);

    // True when a callback stopped the walk.
    bool Walk(const SpeechParseTree::Node& node) const;
    // The root's walk; false, calling nothing, for a tree without root.
    bool Walk(const SpeechParseTree& tree) const;

    Callback enter_rule;
    Callback exit_rule;
    Callback terminal;
    Callback tag;
    void* user_data;
};

#endif
