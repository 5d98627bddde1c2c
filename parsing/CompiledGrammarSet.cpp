// Compiled grammar set: appends with the header merge, the stored set record.
#include "parsing/CompiledGrammarSet.h"

#include <cstring>
#include <memory>

namespace {

// Holds compiled grammars by owning pointer and keeps one header that sums them up. Appending
// loads a stored grammar into a new object, merges its header values into the set header and only
// then takes it into the list. Saving writes two sub-trees at the same index, one with the count
// and the grammars numbered from 0, the other with the header; loading checks both before it
// replaces anything.
const char kSetKey[] = "COMPILED_GRAMMAR_SET";
const char kHeaderKey[] = "COMPILED_GRAMMAR_SET_HEADER";
const char kCountKey[] = "NUM_GRAMMARS";
const char kLanguageConflict[] = "LANG_CONFLICT";

}  // namespace

CompiledGrammarSet::CompiledGrammarSet() = default;

CompiledGrammarSet::CompiledGrammarSet(const CompiledGrammarSet& other) : header(other.header) {
    CopyGrammarsFrom(other);
}

CompiledGrammarSet& CompiledGrammarSet::operator=(const CompiledGrammarSet& other) {
    // Without this test FreeGrammars would delete the very grammars that are to be copied.
    if (this == &other) return *this;
    FreeGrammars();
    CopyGrammarsFrom(other);
    header = other.header;
    return *this;
}

CompiledGrammarSet::~CompiledGrammarSet() { FreeGrammars(); }

void CompiledGrammarSet::CopyGrammarsFrom(const CompiledGrammarSet& other) {
    grammars.reserve(other.grammars.size());
    for (const CompiledGrammar* g : other.grammars) grammars.push_back(new CompiledGrammar(*g));
}

void CompiledGrammarSet::FreeGrammars() {
    for (CompiledGrammar* g : grammars) delete g;
    grammars.clear();
}

void CompiledGrammarSet::Clear() {
    FreeGrammars();
    // A cleared set compares later languages with none.
    header = GrammarHeader();
}

// The image is marked stale at the time of this call. Once GetGrammarFile has refreshed it, a
// write through an older reference goes unnoticed, so fetch the reference anew for each change.
TQSTRING::fString& CompiledGrammarSet::GetGrammarLabel(unsigned int i) {
    CompiledGrammar* g = GetGrammar(i);
    g->image_current = false;
    return g->header.Label();
}

// A word found in two grammars counts twice. Sizes of 120, -1 and 30 give 150.
unsigned int CompiledGrammarSet::ActiveVocabularySize() {
    unsigned int sum = 0;
    for (CompiledGrammar* g : grammars) {
        g->LoadProductionMap();
        // A map without terminals says -1.
        if (g->production_map.vocabulary_size > 0) sum += static_cast<unsigned int>(g->production_map.vocabulary_size);
    }
    return sum;
}

bool CompiledGrammarSet::AppendGrammarFile(clsTypedBTS& grammar, const TQSTRING::fString& label,
                                           const TQSTRING::fString& root, double weight) {
    if (!CompiledGrammar::ValidateFileFormat(grammar, -1)) return false;
    std::unique_ptr<CompiledGrammar> added(new CompiledGrammar());
    if (!added->LoadFromFile(grammar, -1)) return false;
    added->image_current = false;

    TQSTRING::fString language(added->header.Language().c_str());
    language.ToUpper();
    // The grammar's language is compared in upper case: "en-us" sets EN-US, a second "EN-us"
    // agrees, and "de-de" then gives LANG_CONFLICT. That text matches no language code, so later
    // appends keep the conflict.
    if (header.Language().empty())
        header.Language(language.c_str());
    else if (std::strcmp(language.c_str(), header.Language().c_str()) != 0)
        header.Language(kLanguageConflict);
    // Has to be asked before the new grammar joins the list: the first grammar alone decides the
    // mode, while the flag below can be set by any of them and is not taken back.
    if (grammars.empty()) header.Mode(added->header.Mode());
    if (added->header.UseOOV()) header.UseOOV(true);

    if (!label.empty()) added->header.Label(label.c_str());
    if (!root.empty()) added->SetRoot(root);
    added->weight = weight;
    added->image_current = false;
    grammars.push_back(added.release());
    return true;
}

bool CompiledGrammarSet::ValidateFileFormat(const clsTypedBTS& tree, int index) {
    if (!tree.KeyExists(kSetKey, index) || tree.GetDataType(kSetKey, index) != clsTypedBTS::BTS_TREE) return false;
    if (!tree.KeyExists(kHeaderKey, index) || tree.GetDataType(kHeaderKey, index) != clsTypedBTS::BTS_TREE)
        return false;
    clsTypedBTS set(4096), set_header(4096);
    tree.GetBTS(set, kSetKey, true, index);
    tree.GetBTS(set_header, kHeaderKey, true, index);
    if (!set.KeyExists(kCountKey, -1) || set.GetDataType(kCountKey, -1) != clsTypedBTS::BTS_INT) return false;
    if (!GrammarHeader::ValidateBTSFormat(set_header, -1)) return false;
    const int n = set.GetInt(kCountKey, -1);
    // Zero grammars are valid. A negative count is refused here, which LoadFromFile relies on when
    // it casts the count for reserve.
    if (n < 0) return false;
    for (int k = 0; k < n; ++k)
        if (!CompiledGrammar::ValidateFileFormat(set, k)) return false;
    return true;
}

bool CompiledGrammarSet::SaveToFile(clsTypedBTS& tree, int index) {
    clsTypedBTS set(4096), set_header(4096);
    set.AddInt(static_cast<unsigned long>(grammars.size()), kCountKey, -1);
    for (size_t k = 0; k < grammars.size(); ++k) grammars[k]->SaveToFile(set, static_cast<long>(k));
    header.SaveToBTS(set_header, -1);
    tree.AddBTS(set, kSetKey, index, 0);
    tree.AddBTS(set_header, kHeaderKey, index, 0);
    return true;
}

bool CompiledGrammarSet::LoadFromFile(const clsTypedBTS& tree, int index) {
    if (!ValidateFileFormat(tree, index)) return false;
    clsTypedBTS set(4096), set_header(4096);
    tree.GetBTS(set, kSetKey, true, index);
    tree.GetBTS(set_header, kHeaderKey, true, index);
    const int n = set.GetInt(kCountKey, -1);
    std::vector<CompiledGrammar*> loaded;
    loaded.reserve(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) {
        std::unique_ptr<CompiledGrammar> g(new CompiledGrammar());
        g->LoadFromFile(set, k);
        loaded.push_back(g.release());
    }
    // The old grammars are freed only now that all new ones exist, and before the swap, as
    // afterwards the list would hold the new ones.
    FreeGrammars();
    grammars.swap(loaded);
    header.LoadFromBTS(set_header, -1);
    return true;
}
