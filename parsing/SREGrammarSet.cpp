// Recogniser grammar set: the compiled set and its grammar logs.
#include "parsing/SREGrammarSet.h"

#include <memory>
#include <utility>

#include "core/IndexCheck.h"

// Both objects are made here and owned by the set. No method reseats the pointers, so the others
// use them without a null test; assignment and loading replace the contents instead.
SREGrammarSet::SREGrammarSet() : compiled_set(new CompiledGrammarSet()), log_set(new T_SRGSLogSet()) {}

// A deep copy: each set's destructor deletes its own pair, so two sets must not share one.
SREGrammarSet::SREGrammarSet(const SREGrammarSet& other)
    : compiled_set(new CompiledGrammarSet(*other.compiled_set)), log_set(new T_SRGSLogSet(*other.log_set)) {}

SREGrammarSet& SREGrammarSet::operator=(const SREGrammarSet& other) {
    if (this == &other) return *this;
    *compiled_set = *other.compiled_set;
    *log_set = *other.log_set;
    return *this;
}

SREGrammarSet::~SREGrammarSet() {
    delete compiled_set;
    delete log_set;
}

bool SREGrammarSet::AppendGrammarFile(clsTypedBTS& grammar, const char* label, const char* root, double weight) {
    return compiled_set->AppendGrammarFile(grammar, TQSTRING::fString(label), TQSTRING::fString(root), weight);
}

// Logs are appended apart from the grammars and nothing here compares the two counts, so keeping
// them in step is up to the caller.
bool SREGrammarSet::AppendGrammarLog(clsTypedBTS& log) {
    log_set->AppendLogBTS(log);
    return true;
}

void SREGrammarSet::Clear() {
    compiled_set->Clear();
    log_set->Clear();
}

int SREGrammarSet::NumberOfGrammars() const { return static_cast<int>(compiled_set->NumberOfGrammars()); }

// The compiled set takes unsigned indices: a negative one is refused here.
clsTypedBTS& SREGrammarSet::GetGrammarFile(int i) {
    // The range test runs on the signed value, before the cast: with two grammars, 0 and 1 pass
    // while 2 and -1 throw.
    return compiled_set->GetGrammarFile(static_cast<unsigned int>(CheckedIndex(i, NumberOfGrammars())));
}

const char* SREGrammarSet::GetGrammarLabel(int i) {
    return compiled_set->GetGrammarLabel(static_cast<unsigned int>(CheckedIndex(i, NumberOfGrammars()))).c_str();
}

const char* SREGrammarSet::Language() { return compiled_set->Language().c_str(); }
const char* SREGrammarSet::Mode() { return compiled_set->Mode().c_str(); }
bool SREGrammarSet::UseOOV() const { return compiled_set->UseOOV(); }
unsigned int SREGrammarSet::ActiveVocabularySize() { return compiled_set->ActiveVocabularySize(); }

bool SREGrammarSet::ValidateFileFormat(clsTypedBTS& tree) { return CompiledGrammarSet::ValidateFileFormat(tree, -1); }

bool SREGrammarSet::SaveToFile(clsTypedBTS& tree) { return compiled_set->SaveToFile(tree, -1); }

int SREGrammarSet::SRGSLogToBTS(clsTypedBTS& tree) { return log_set->AddToBTS(tree); }

// Everything is read into locals first and handed over only after the last check that can refuse
// the tree, so an early return leaves the set as it was.
bool SREGrammarSet::LoadFromFile(clsTypedBTS& tree) {
    if (!CompiledGrammarSet::ValidateFileFormat(tree, -1)) return false;
    // The stored logs, as far as they exist: a forged count reads no further.
    T_SRGSLogSet logs;
    // A tree without the count key is accepted; the set then ends up with no logs, not with its
    // former ones.
    if (tree.KeyExists(T_SRGSLogSet::kCountKey, -1)) {
        const int n = tree.GetInt(T_SRGSLogSet::kCountKey, -1);
        // With a count of 5 but only logs 0 to 2 stored, the loop ends at 3.
        for (int i = 0; i < n && tree.KeyExists(T_SRGSLogSet::kLogKey, i); ++i) {
            clsTypedBTS log(4096);
            tree.GetBTS(log, T_SRGSLogSet::kLogKey, false, i);
            logs.AppendLogBTS(log);
        }
    }
    CompiledGrammarSet grammars;
    if (!grammars.LoadFromFile(tree, -1)) return false;
    // The former grammars move into the local set and go away with it on return.
    std::swap(compiled_set->grammars, grammars.grammars);
    compiled_set->header = grammars.header;
    *log_set = std::move(logs);
    return true;
}
