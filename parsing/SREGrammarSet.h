// The grammar set a recogniser receives: compiled grammars (a compiled grammar
// set) together with the grammar logs of the same grammars. Both records can
// share one tree; write the logs first (SRGSLogToBTS starts the tree anew),
// then the compiled set (SaveToFile adds to it).
#ifndef TQ_PARSING_SREGRAMMARSET_H
#define TQ_PARSING_SREGRAMMARSET_H

#include "clsTypedBTS.h"
#include "parsing/CompiledGrammarSet.h"
#include "parsing/T_SRGSLogSet.h"

class SREGrammarSet {
public:
    SREGrammarSet();
    SREGrammarSet(const SREGrammarSet& other);
    SREGrammarSet& operator=(const SREGrammarSet& other);
    virtual ~SREGrammarSet();

    // A null label or root counts as empty (the stored one stays).
    bool AppendGrammarFile(clsTypedBTS& grammar, const char* label, const char* root, double weight);
    bool AppendGrammarLog(clsTypedBTS& log);
    void Clear();

    int NumberOfGrammars() const;
    // Index operations throw std::out_of_range outside the set (negative ones too).
    clsTypedBTS& GetGrammarFile(int i);
    const char* GetGrammarLabel(int i);
    const char* Language();
    const char* Mode();
    bool UseOOV() const;
    unsigned int ActiveVocabularySize();
    T_SRGSLogSet& GetLogSet() { return *log_set; }
    CompiledGrammarSet& GetCompiledSet() { return *compiled_set; }

    // Checks the compiled set part only.
    static bool ValidateFileFormat(clsTypedBTS& tree);
    // Virtual slots after the destructors: LoadFromFile, then SaveToFile.
    // Replaces grammars and logs together; false, nothing changed, when the
    // compiled set part is refused.
    virtual bool LoadFromFile(clsTypedBTS& tree);
    // Adds the compiled set record (no logs); true.
    virtual bool SaveToFile(clsTypedBTS& tree);
    // Starts the tree anew and writes the logs.
    int SRGSLogToBTS(clsTypedBTS& tree);

private:
    CompiledGrammarSet* compiled_set;
    T_SRGSLogSet* log_set;
};

#endif
