// Records that let a grammar travel between processes: a label-id set (grammar
// labels paired with their identifiers) and a grammar message body (one
// identifier with the stored compiled grammar). Loaders refuse an identifier
// text that does not fit a GrammarId rather than cut it.
#ifndef TQ_PARSING_GRAMMARLABELIDSET_H
#define TQ_PARSING_GRAMMARLABELIDSET_H

#include <vector>

#include "clsTypedBTS.h"
#include "core/fString.h"
#include "grammar_model/GrammarId.h"

class SpeechGrammar;

class LabelIdPair {
public:
    LabelIdPair();
    LabelIdPair(const char* label, const GrammarId& id);  // a null label gives ""
    LabelIdPair(const LabelIdPair&) = default;  // the label shares the other's text
    LabelIdPair& operator=(const LabelIdPair&) = default;
    ~LabelIdPair() = default;

    TQSTRING::fString label;
    GrammarId id;
};

using GrammarLabelIdSet = std::vector<LabelIdPair>;

// Starts the tree anew: "LABEL_ID_PAIR" at 0 ... n-1, then "COUNT". Returns the
// result of the count write.
int save_to_bts(clsTypedBTS& tree, const GrammarLabelIdSet& set);
// True when COUNT is a non-negative integer and every pair below it holds a
// LABEL string and an ID record whose value fits a GrammarId.
bool validate_label_id_set_bts(clsTypedBTS& tree);
// Replaces the set by the stored pairs; false (set unchanged) when the tree fails
// validate_label_id_set_bts.
bool load_from_bts(GrammarLabelIdSet& set, clsTypedBTS& tree);

class GrammarMessageBody {
public:
    GrammarMessageBody();
    GrammarMessageBody(const GrammarMessageBody&) = default;  // the compiled grammar too
    GrammarMessageBody& operator=(const GrammarMessageBody&) = default;
    ~GrammarMessageBody() = default;

    const GrammarId& id() const { return grammar_id; }
    const clsTypedBTS& compiled_grammar_bts() const { return compiled_grammar; }

    // 0 when read; -1 (body unchanged) when the tree fails validate_gram_msg_bts;
    // -2 when the stored identifier cannot be read or does not fit (the compiled
    // grammar then stays as it was).
    int load_from_bts(clsTypedBTS& tree);

private:
    GrammarId grammar_id;
    clsTypedBTS compiled_grammar;
};

// Starts the tree anew: "GRAMMAR_ID", then "COMPILED_GRAMMAR".
void save_to_bts(const GrammarMessageBody& body, clsTypedBTS& tree);
// True when GRAMMAR_ID and COMPILED_GRAMMAR are nested trees; their contents are
// not examined.
bool validate_gram_msg_bts(clsTypedBTS& tree);
// Starts `tree` anew with a body for `grammar`: its id and its compiled image,
// built or refreshed first.
void make_grammar_msg_bts(clsTypedBTS& tree, SpeechGrammar& grammar);

#endif
