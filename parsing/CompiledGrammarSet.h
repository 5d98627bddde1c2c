// The compiled grammars a recogniser receives as one record tree: an ordered,
// owning list of compiled grammars and a set header that sums up their
// language, mode and out-of-vocabulary flag.
#ifndef TQ_PARSING_COMPILEDGRAMMARSET_H
#define TQ_PARSING_COMPILEDGRAMMARSET_H

#include <vector>

#include "clsTypedBTS.h"
#include "core/IndexCheck.h"
#include "core/fString.h"
#include "grammar_model/GrammarHeader.h"
#include "parsing/CompiledGrammar.h"

class CompiledGrammarSet {
public:
    CompiledGrammarSet();
    // Deep copies of the grammars, and the set header.
    CompiledGrammarSet(const CompiledGrammarSet& other);
    CompiledGrammarSet& operator=(const CompiledGrammarSet& other);
    ~CompiledGrammarSet();

    // No grammars, and the set header back to its default.
    void Clear();

    unsigned int NumberOfGrammars() const { return static_cast<unsigned int>(grammars.size()); }
    // Index operations throw std::out_of_range past the last grammar.
    CompiledGrammar* GetGrammar(unsigned int i) { return CheckedAt(grammars, i); }
    // The grammar's image, refreshed.
    clsTypedBTS& GetGrammarFile(unsigned int i) { return GetGrammar(i)->SREGrammarFormat(); }
    // The grammar's label; its image is marked stale so a change made through
    // the reference reaches the next GetGrammarFile.
    TQSTRING::fString& GetGrammarLabel(unsigned int i);

    TQSTRING::fString& Mode() { return header.Mode(); }
    TQSTRING::fString& Language() { return header.Language(); }
    bool UseOOV() const { return header.UseOOV(); }
    // Sum of the grammars' vocabulary sizes (their maps are loaded first).
    unsigned int ActiveVocabularySize();

    // Appends one stored compiled grammar and merges its language, mode and
    // flag into the set header; a non-empty label or root replaces the stored
    // one. False, nothing changed, for a tree that holds no compiled grammar.
    bool AppendGrammarFile(clsTypedBTS& grammar, const TQSTRING::fString& label, const TQSTRING::fString& root,
                           double weight);

    static bool ValidateFileFormat(const clsTypedBTS& tree, int index);
    // Adds COMPILED_GRAMMAR_SET and COMPILED_GRAMMAR_SET_HEADER at the index.
    bool SaveToFile(clsTypedBTS& tree, int index);
    // Replaces the set by the stored one; false, nothing changed, when refused.
    bool LoadFromFile(const clsTypedBTS& tree, int index);

    std::vector<CompiledGrammar*> grammars;
    GrammarHeader header;

private:
    void FreeGrammars();
    void CopyGrammarsFrom(const CompiledGrammarSet& other);
};

#endif
