// Grammar set: copies, the stored set and its three accepted inputs.
#include "grammar_api/SpeechGrammarSet.h"

#include <memory>

#include "core/IndexCheck.h"
#include "grammar_sources/ABNF_Grammar.h"
#include "parsing/SREGrammarSet.h"
#include "parsing/T_SRGSLogSet.h"

namespace {

// Keeps an ordered list of heap-allocated grammars as raw pointers that the set owns, and moves
// that list to and from a record tree. Grammars get in as copies or freshly loaded objects and are
// deleted in Clear, which the destructor, assignment and a successful load all go through.
// Operations that replace the list build the new one aside first, then clear and swap. Saving
// writes a count plus one indexed subtree per grammar, the layout that the validation and the
// first branch of loading read back.
const char kSizeKey[] = "TQSG_GRAMMAR_SET_SIZE";
const char kItemKey[] = "TQSG_GRAMMAR_SET_ITEM";

// Copies of every grammar of `from`; nothing is left behind when a copy fails.
std::vector<SpeechGrammar*> CopiesOf(const std::vector<SpeechGrammar*>& from) {
    std::vector<std::unique_ptr<SpeechGrammar>> copies;
    copies.reserve(from.size());
    for (const SpeechGrammar* g : from) copies.emplace_back(new SpeechGrammar(*g));
    // The capacity is reserved before any pointer is released, so no push_back below can throw
    // while a grammar has no owner.
    std::vector<SpeechGrammar*> out;
    out.reserve(copies.size());
    for (auto& c : copies) out.push_back(c.release());
    return out;
}

// The count under `count_key` and a tree passing `item_ok` at each index below it.
template <class ItemTest>
bool ValidList(clsTypedBTS& tree, const char* count_key, const char* item_key, ItemTest item_ok) {
    if (!tree.KeyExists(count_key, -1) || tree.GetDataType(count_key, -1) != clsTypedBTS::BTS_INT) return false;
    const int n = tree.GetInt(count_key, -1);
    // A count of 2 checks items 0 and 1; entries past the count are not looked at, and a count of
    // 0 passes as a valid empty list.
    for (int i = 0; i < n; ++i) {
        if (!tree.KeyExists(item_key, i) || tree.GetDataType(item_key, i) != clsTypedBTS::BTS_TREE) return false;
        clsTypedBTS item(4096);
        tree.GetBTS(item, item_key, true, i);
        if (!item_ok(item)) return false;
    }
    return true;
}

}  // namespace

SpeechGrammarSet::SpeechGrammarSet(const SpeechGrammarSet& other) : grammars(CopiesOf(other.grammars)) {}

SpeechGrammarSet& SpeechGrammarSet::operator=(const SpeechGrammarSet& other) {
    // Only saves work: the copies are made before Clear, so self-assignment would keep its
    // contents without this test too.
    if (this == &other) return *this;
    // Copy first: a copy that fails leaves the set as it was.
    std::vector<SpeechGrammar*> copies = CopiesOf(other.grammars);
    Clear();
    // The list is empty after Clear, so the swap leaves no owned pointers behind in the local
    // vector.
    grammars.swap(copies);
    return *this;
}

SpeechGrammarSet::~SpeechGrammarSet() { Clear(); }

void SpeechGrammarSet::Clear() {
    for (SpeechGrammar* g : grammars) delete g;
    grammars.clear();
}

void SpeechGrammarSet::AppendGrammar(const SpeechGrammar& grammar) {
    std::unique_ptr<SpeechGrammar> copy(new SpeechGrammar(grammar));
    // Ownership is given up only after push_back succeeds; if the vector cannot grow, the
    // unique_ptr still frees the copy.
    grammars.push_back(copy.get());
    copy.release();
}

SpeechGrammar& SpeechGrammarSet::GetGrammar(int i) {
    // The reference outlives later appends, which move only the pointers, but ends with Clear,
    // assignment or a successful load.
    return *CheckedAt(grammars, i);
}

const SpeechGrammar& SpeechGrammarSet::GetGrammar(int i) const {
    return *CheckedAt(grammars, i);
}

bool SpeechGrammarSet::SaveToBTS(clsTypedBTS& out) const {
    out.NewBTS(4096);
    // The count sits at index -1 and the grammars at 0 upwards: two grammars give a count of 2 and
    // items 0 and 1.
    out.AddInt(static_cast<unsigned long>(grammars.size()), kSizeKey, -1);
    for (size_t i = 0; i < grammars.size(); ++i) {
        clsTypedBTS item(4096);
        grammars[i]->SaveGrammarToBTS(item);
        out.AddBTS(item, kItemKey, static_cast<long>(i), 0);
    }
    return true;
}

bool SpeechGrammarSet::ValidSpeechGrammarSetBTS(clsTypedBTS& tree) {
    return ValidList(tree, kSizeKey, kItemKey, [](clsTypedBTS& item) { return SpeechGrammar::ValidSpeechGrammarBTS(item); });
}

bool SpeechGrammarSet::ValidGrammarLogSetBTS(clsTypedBTS& tree) {
    return ValidList(tree, T_SRGSLogSet::kCountKey, T_SRGSLogSet::kLogKey,
                     [](clsTypedBTS& item) { return ABNF_Grammar::ValidateBTSFormat(item); });
}

bool SpeechGrammarSet::ValidateBTSFormat(clsTypedBTS& tree) {
    return ValidSpeechGrammarSetBTS(tree) || ValidGrammarLogSetBTS(tree) || SREGrammarSet::ValidateFileFormat(tree);
}

namespace {

// Grammars loaded one by one from the trees `next` hands out; their load
// results are not looked at.
template <class NextTree>
std::vector<SpeechGrammar*> LoadEach(int n, NextTree next) {
    std::vector<std::unique_ptr<SpeechGrammar>> loaded;
    for (int i = 0; i < n; ++i) {
        clsTypedBTS item(4096);
        next(i, item);
        loaded.emplace_back(new SpeechGrammar());
        // A grammar whose load fails still takes its place, so positions in the set match the
        // indices in the tree.
        loaded.back()->LoadGrammarFromBTS(item);
    }
    std::vector<SpeechGrammar*> out;
    for (auto& g : loaded) out.push_back(g.release());
    return out;
}

}  // namespace

bool SpeechGrammarSet::LoadFromBTS(clsTypedBTS& tree) {
    std::vector<SpeechGrammar*> loaded;
    if (ValidSpeechGrammarSetBTS(tree)) {
        loaded = LoadEach(tree.GetInt(kSizeKey, -1),
                          [&](int i, clsTypedBTS& item) { tree.GetBTS(item, kItemKey, true, i); });
    } else if (SREGrammarSet::ValidateFileFormat(tree)) {
        SREGrammarSet set;
        // Returning here comes before Clear, so a refused recogniser set leaves the present
        // grammars in place.
        if (!set.LoadFromFile(tree)) return false;
        loaded = LoadEach(set.NumberOfGrammars(), [&](int i, clsTypedBTS& item) { item = set.GetGrammarFile(i); });
    } else if (ValidGrammarLogSetBTS(tree)) {
        loaded = LoadEach(tree.GetInt(T_SRGSLogSet::kCountKey, -1), [&](int i, clsTypedBTS& item) {
            tree.GetBTS(item, T_SRGSLogSet::kLogKey, true, i);
        });
    } else {
        return false;
    }
    Clear();
    grammars.swap(loaded);
    return true;
}
