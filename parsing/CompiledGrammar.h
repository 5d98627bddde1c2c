// One grammar in run-time form: the production map the parsers walk, the text
// tokeniser, a copy of the SRGS header, a weight and a root rule name, with the
// stored image a recogniser receives inside a grammar set. Image and tables
// follow each other lazily: a grammar read from an image keeps its tables in
// the image until a parser first needs them, and the image is rebuilt or
// refreshed only when asked for.
#ifndef TQ_PARSING_COMPILEDGRAMMAR_H
#define TQ_PARSING_COMPILEDGRAMMAR_H

#include "clsTypedBTS.h"
#include "core/fString.h"
#include "grammar_model/GrammarHeader.h"
#include "grammar_model/PCFG_ProductionMap.h"
#include "parsing/TextTokeniser.h"

class ABNF_Grammar;

class CompiledGrammar {
public:
    // Empty tables in memory, no image.
    CompiledGrammar();
    // Compiled from the grammar: header copied, map without pronunciations,
    // tokeniser without a language; the image holds the grammar.
    explicit CompiledGrammar(ABNF_Grammar& grammar);
    CompiledGrammar(const CompiledGrammar& other);
    CompiledGrammar& operator=(const CompiledGrammar& other);
    ~CompiledGrammar();

    // Recompiles in place with the header's language (dictionary
    // pronunciations where it has one); weight and root stay, the root is
    // applied to the new map.
    void LoadGrammar(ABNF_Grammar& grammar);

    // The own image, built or refreshed first.
    clsTypedBTS& SREGrammarFormat();

    // True when the tree holds a compiled grammar record at the index.
    static bool ValidateFileFormat(const clsTypedBTS& tree, long index);
    // Adds the record to the tree at the index; false (nothing written) when the
    // own image does not validate.
    bool SaveToFile(clsTypedBTS& tree, long index);
    // Replaces the grammar by the record at the index; false (nothing changed)
    // for a tree that does not hold one. The tables stay in the image.
    bool LoadFromFile(const clsTypedBTS& tree, long index);

    // Read the image's tables into memory on first use. False when the stored
    // tables are refused: the map (tokeniser) is then the empty one.
    bool LoadProductionMap();
    bool LoadTextTokeniser();

    // Points the start rule at the named rule; an empty name only marks the
    // image stale.
    void SetRoot(const TQSTRING::fString& name);

    clsTypedBTS image;
    PCFG_ProductionMap production_map;
    TextTokeniser tokeniser;
    GrammarHeader header;
    double weight;
    TQSTRING::fString root;
    bool map_loaded;
    bool tokeniser_loaded;
    bool image_built;
    bool image_current;

private:
    // Start the image anew: from the tables in memory, or with the given
    // table sub-trees; the compression type goes to the two sub-trees.
    void BuildImage(int compression);
    void WriteImage(const clsTypedBTS& map, const clsTypedBTS& tokens, int compression);
};

#endif
