// Label-id set and grammar message body records: writers, checks and loaders.
#include "parsing/GrammarLabelIdSet.h"

#include <cstring>
#include <utility>

#include "grammar_api/SpeechGrammar.h"

namespace {

const char kPairKey[] = "LABEL_ID_PAIR";
const char kCountKey[] = "COUNT";
const char kPairIdKey[] = "ID";
const char kPairLabelKey[] = "LABEL";
const char kBodyIdKey[] = "GRAMMAR_ID";
const char kBodyGrammarKey[] = "COMPILED_GRAMMAR";

// An identifier record whose value text fits the GrammarId buffer whole;
// GrammarId::load_from_bts would cut a longer one to another identifier.
bool StoredIdFits(clsTypedBTS& id_tree) {
    if (!validate_grammar_id_bts(id_tree)) return false;
    const char* text = id_tree.GetString("GRAMMAR_ID_VALUE", -1);
    return text != nullptr && std::strlen(text) < static_cast<size_t>(GrammarId::size);
}

// Reads pair i of a label-id record; false when it is not a valid pair. With
// `out` null it only checks.
bool ReadPair(clsTypedBTS& tree, int i, LabelIdPair* out) {
    clsTypedBTS pair(4096), id(4096);
    if (!tree.GetBTS(pair, kPairKey, true, i)) return false;
    if (pair.GetDataType(kPairLabelKey, -1) != clsTypedBTS::BTS_STRING) return false;
    if (!pair.GetBTS(id, kPairIdKey, true, -1) || !StoredIdFits(id)) return false;
    if (out != nullptr) {
        out->label = pair.GetString(kPairLabelKey, -1);
        out->id.load_from_bts(id);
    }
    return true;
}

// Walks the whole record; fills `out` (when not null) only as far as it is valid.
bool ReadLabelIdSet(clsTypedBTS& tree, GrammarLabelIdSet* out) {
    if (tree.GetDataType(kCountKey, -1) != clsTypedBTS::BTS_INT) return false;
    const int count = tree.GetInt(kCountKey, -1);
    if (count < 0) return false;
    for (int i = 0; i < count; ++i) {
        LabelIdPair pair;
        if (!ReadPair(tree, i, out ? &pair : nullptr)) return false;
        if (out != nullptr) out->push_back(std::move(pair));
    }
    return true;
}

}  // namespace

LabelIdPair::LabelIdPair() : label(""), id(GrammarId::STANDARD_ID) {}

LabelIdPair::LabelIdPair(const char* text, const GrammarId& grammar_id)
    : label(text), id(grammar_id) {}

int save_to_bts(clsTypedBTS& tree, const GrammarLabelIdSet& set) {
    tree.NewBTS(4096);
    long i = 0;
    for (const LabelIdPair& p : set) {
        clsTypedBTS pair(4096), id(4096);
        p.id.save_to_bts(id);
        pair.AddBTS(id, kPairIdKey, -1, 0);
        pair.AddString(p.label.c_str(), kPairLabelKey, -1);
        tree.AddBTS(pair, kPairKey, i++, 0);
    }
    return tree.AddInt(static_cast<unsigned long>(set.size()), kCountKey, -1);
}

bool validate_label_id_set_bts(clsTypedBTS& tree) { return ReadLabelIdSet(tree, nullptr); }

bool load_from_bts(GrammarLabelIdSet& set, clsTypedBTS& tree) {
    GrammarLabelIdSet read;
    if (!ReadLabelIdSet(tree, &read)) return false;
    set.swap(read);
    return true;
}

GrammarMessageBody::GrammarMessageBody() : grammar_id(GrammarId::STANDARD_ID), compiled_grammar(4096) {}

int GrammarMessageBody::load_from_bts(clsTypedBTS& tree) {
    if (!validate_gram_msg_bts(tree)) return -1;
    clsTypedBTS id(4096);
    tree.GetBTS(id, kBodyIdKey, false, -1);
    if (!StoredIdFits(id) || grammar_id.load_from_bts(id) != 0) return -2;
    tree.GetBTS(compiled_grammar, kBodyGrammarKey, false, -1);
    return 0;
}

namespace {

void WriteMessageBody(const GrammarId& grammarId, const clsTypedBTS& compiled, clsTypedBTS& tree) {
    clsTypedBTS id(4096);
    grammarId.save_to_bts(id);
    tree.NewBTS(4096);
    tree.AddBTS(id, kBodyIdKey, -1, 0);
    tree.AddBTS(compiled, kBodyGrammarKey, -1, 0);
}

}  // namespace

void save_to_bts(const GrammarMessageBody& body, clsTypedBTS& tree) {
    WriteMessageBody(body.id(), body.compiled_grammar_bts(), tree);
}

void make_grammar_msg_bts(clsTypedBTS& tree, SpeechGrammar& grammar) {
    // The image is built or refreshed before the id is read.
    const clsTypedBTS& compiled = grammar.SREGrammarFormat();
    WriteMessageBody(grammar.ID(), compiled, tree);
}

bool validate_gram_msg_bts(clsTypedBTS& tree) {
    return tree.GetDataType(kBodyIdKey, -1) == clsTypedBTS::BTS_TREE &&
           tree.GetDataType(kBodyGrammarKey, -1) == clsTypedBTS::BTS_TREE;
}
