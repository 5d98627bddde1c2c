// A collection of grammar objects: deep copies in the order appended, stored as
// one record tree, and loaded from that tree, from a recogniser grammar set or
// from a grammar-log set.
#ifndef TQ_GRAMMAR_API_SPEECHGRAMMARSET_H
#define TQ_GRAMMAR_API_SPEECHGRAMMARSET_H

#include <vector>

#include "clsTypedBTS.h"
#include "grammar_api/SpeechGrammar.h"

class SpeechGrammarSet {
public:
    SpeechGrammarSet() = default;
    SpeechGrammarSet(const SpeechGrammarSet& other);
    SpeechGrammarSet& operator=(const SpeechGrammarSet& other);
    ~SpeechGrammarSet();

    void Clear();
    // Appends a copy: later changes to the argument do not reach the set.
    void AppendGrammar(const SpeechGrammar& grammar);
    int NumberOfGrammars() const { return static_cast<int>(grammars.size()); }
    // Throw std::out_of_range outside the set.
    SpeechGrammar& GetGrammar(int i);
    const SpeechGrammar& GetGrammar(int i) const;

    // TQSG_GRAMMAR_SET_SIZE and the stored grammar files; true.
    bool SaveToBTS(clsTypedBTS& out) const;
    // A stored grammar set, a recogniser grammar set or a grammar-log set; false
    // (the set unchanged) for anything else.
    bool LoadFromBTS(clsTypedBTS& tree);
    static bool ValidateBTSFormat(clsTypedBTS& tree);

    static bool ValidSpeechGrammarSetBTS(clsTypedBTS& tree);
    static bool ValidGrammarLogSetBTS(clsTypedBTS& tree);

    std::vector<SpeechGrammar*> grammars;
};

#endif
