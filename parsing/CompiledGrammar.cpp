// Compiled grammar: construction, the stored image and its lazy tables.
#include "parsing/CompiledGrammar.h"

#include <cstring>

#include "grammar_sources/ABNF_Grammar.h"

namespace {

// Keeps one grammar in two forms, tables in memory and a stored record tree, and converts between
// them only when asked. Compiling fills the tables and writes the image from them; loading a
// record fills the image and leaves the tables empty until LoadProductionMap or LoadTextTokeniser
// reads them. The four flags tell which form can be relied on: map_loaded and tokeniser_loaded for
// the tables, image_built and image_current for the image. Code that changes the header, root or
// weight must clear image_current, or SREGrammarFormat hands out the earlier values.
const char kHeaderKey[] = "TQSG_HEADER";
const char kMapKey[] = "PRODUCTION_MAP";
const char kTokeniserKey[] = "TEXT_TOKENISER";
const char kRootKey[] = "ROOT";
const char kWeightKey[] = "WT";

clsTypedBTS HeaderTree(const GrammarHeader& header) {
    clsTypedBTS tree(4096);
    header.SaveToBTS(tree, -1);
    return tree;
}

void AddRootAndWeight(clsTypedBTS& tree, long index, const TQSTRING::fString& root, double weight) {
    tree.AddString(root.c_str(), kRootKey, index);
    tree.AddVoid(&weight, sizeof weight, kWeightKey, index);
}

// The key is tested first, so the data type is asked only of an entry that exists.
bool IsTree(const clsTypedBTS& tree, const char* key, long index) {
    return tree.KeyExists(key, index) && tree.GetDataType(key, index) == clsTypedBTS::BTS_TREE;
}

// The parsers read symbols 0 to 2 as the start, end-of-rule and end-of-parse markers.
bool HasMarkers(const PCFG_ProductionMap& map) {
    // The count comes first in the condition, so the three table reads stay within a table that
    // has at least three symbols.
    return map.symbol_count >= 3 && map.symbol_table[0].type == PCFG_Symbol::START_RULE &&
           map.symbol_table[1].type == PCFG_Symbol::END_OF_RULE &&
           map.symbol_table[2].type == PCFG_Symbol::END_OF_PARSE;
}

}  // namespace

// The empty tables count as loaded because there is no image to read them from. With image_built
// false, the first SREGrammarFormat call writes an image from them.
CompiledGrammar::CompiledGrammar()
    : image(4096),
      weight(1.0),
      root(""),
      map_loaded(true),
      tokeniser_loaded(true),
      image_built(false),
      image_current(false) {}

CompiledGrammar::CompiledGrammar(ABNF_Grammar& grammar)
    : image(4096),
      production_map(grammar),
      tokeniser(grammar),
      header(grammar.GetHeader()),
      weight(1.0),
      root(""),
      map_loaded(true),
      tokeniser_loaded(true),
      image_built(true),
      image_current(true) {
    // WriteImage reads the header, root and weight, so the image is built in the body, after every
    // member has been initialised.
    BuildImage(0);
}

CompiledGrammar::CompiledGrammar(const CompiledGrammar& other) = default;

CompiledGrammar& CompiledGrammar::operator=(const CompiledGrammar& other) = default;

CompiledGrammar::~CompiledGrammar() = default;

// Starting the image anew discards what it held, so map and tokens must be separate trees that the
// caller has already filled. The header goes in with compression 0 whatever type is asked for the
// tables.
void CompiledGrammar::WriteImage(const clsTypedBTS& map, const clsTypedBTS& tokens, int compression) {
    image.NewBTS(4096);
    image.AddBTS(HeaderTree(header), kHeaderKey, -1, 0);
    image.AddBTS(map, kMapKey, -1, compression);
    image.AddBTS(tokens, kTokeniserKey, -1, compression);
    // Every image marked current says its root and weight, so whoever takes it
    // over gets them.
    AddRootAndWeight(image, -1, root, weight);
}

void CompiledGrammar::BuildImage(int compression) {
    clsTypedBTS map(4096), tokens(4096);
    production_map.SaveToFile(map);
    tokeniser.SaveToBTS(tokens);
    WriteImage(map, tokens, compression);
}

// The header is replaced first because its language selects how the map is compiled. The new map
// knows nothing of the root chosen earlier, so a non-empty root is applied again before BuildImage
// stores the map.
void CompiledGrammar::LoadGrammar(ABNF_Grammar& grammar) {
    header = grammar.GetHeader();
    production_map.LoadGrammar(grammar, header.Language().c_str());
    if (!root.empty()) production_map.SetRoot(root);
    tokeniser.LoadGrammar(grammar);
    map_loaded = tokeniser_loaded = true;
    BuildImage(0);
    image_built = image_current = true;
}

// There are three cases: no image yet, so everything is written from the tables; a stale image, so
// only header, root and weight are renewed; a current image, returned as it is. The stale case
// works without the tables in memory, which matters after LoadFromFile, when production_map and
// tokeniser may still be empty.
clsTypedBTS& CompiledGrammar::SREGrammarFormat() {
    if (!image_built) {
        BuildImage(1);
        image_built = image_current = true;
    } else if (!image_current) {
        // Only the header is written anew; the stored tables are taken over.
        clsTypedBTS map(4096), tokens(4096);
        // Both sub-trees must be out of the image before WriteImage restarts it. They are fetched
        // with the flag false and put back with compression 0, unlike the loaders, which fetch
        // with true.
        image.GetBTS(map, kMapKey, false, -1);
        image.GetBTS(tokens, kTokeniserKey, false, -1);
        WriteImage(map, tokens, 0);
        image_current = true;
    }
    return image;
}

// Header, map and tokeniser are required; root and weight may be absent. The weight must have
// exactly the size of a double because LoadFromFile copies that many bytes. The contents of the
// two tables are not examined here, so a record can pass and still be refused when its tables are
// first read.
bool CompiledGrammar::ValidateFileFormat(const clsTypedBTS& tree, long index) {
    if (!IsTree(tree, kHeaderKey, index) || !IsTree(tree, kMapKey, index) || !IsTree(tree, kTokeniserKey, index))
        return false;
    // Every loader reads these two the same way, so every one refuses them alike.
    if (tree.KeyExists(kWeightKey, index) && (tree.GetDataType(kWeightKey, index) != clsTypedBTS::BTS_VOID ||
                                              tree.GetDataSize(kWeightKey, index) != sizeof(double)))
        return false;
    if (tree.KeyExists(kRootKey, index) && tree.GetDataType(kRootKey, index) != clsTypedBTS::BTS_STRING)
        return false;
    clsTypedBTS header(4096);
    if (!tree.GetBTS(header, kHeaderKey, true, index)) return false;
    return GrammarHeader::ValidateBTSFormat(header, -1);
}

// The own image is validated before the first Add call, which keeps the target untouched on
// failure. Weight and root are written from the fields rather than from the image, so a weight
// assigned directly is saved even if image_current was left true.
bool CompiledGrammar::SaveToFile(clsTypedBTS& tree, long index) {
    clsTypedBTS& own = SREGrammarFormat();
    if (!ValidateFileFormat(own, -1)) return false;
    clsTypedBTS header(4096), map(4096), tokens(4096);
    own.GetBTS(header, kHeaderKey, true, -1);
    own.GetBTS(map, kMapKey, true, -1);
    own.GetBTS(tokens, kTokeniserKey, true, -1);
    tree.AddBTS(header, kHeaderKey, index, 0);
    tree.AddVoid(&weight, sizeof weight, kWeightKey, index);
    tree.AddString(root.c_str(), kRootKey, index);
    tree.AddBTS(map, kMapKey, index, 1);
    tree.AddBTS(tokens, kTokeniserKey, index, 1);
    return true;
}

// Everything needed is read from the tree before image.NewBTS runs, an order that matters if the
// caller passes this object's own image.
bool CompiledGrammar::LoadFromFile(const clsTypedBTS& tree, long index) {
    if (!ValidateFileFormat(tree, index)) return false;
    clsTypedBTS header_tree(4096), map(4096), tokens(4096);
    tree.GetBTS(header_tree, kHeaderKey, true, index);
    tree.GetBTS(map, kMapKey, true, index);
    tree.GetBTS(tokens, kTokeniserKey, true, index);
    // The default is set first so that a record without a weight gets 1.0 and not the weight of
    // the grammar held before. The root likewise falls back to empty.
    weight = 1.0;
    if (tree.KeyExists(kWeightKey, index)) std::memcpy(&weight, tree.GetVoid(kWeightKey, index), sizeof weight);
    const char* stored_root = tree.KeyExists(kRootKey, index) ? tree.GetString(kRootKey, index) : nullptr;
    root = stored_root ? stored_root : "";
    image.NewBTS(4096);
    image.AddBTS(header_tree, kHeaderKey, -1, 0);
    image.AddBTS(map, kMapKey, -1, 0);
    image.AddBTS(tokens, kTokeniserKey, -1, 0);
    AddRootAndWeight(image, -1, root, weight);
    header.LoadFromBTS(header_tree, -1);
    // The tables of the grammar held before go now: the image's are read on first use.
    production_map = PCFG_ProductionMap();
    tokeniser = TextTokeniser();
    map_loaded = tokeniser_loaded = false;
    image_built = image_current = true;
    return true;
}

// The flag is set before the attempt, so a refused map is reported by one call only: that call
// returns false, and later ones return true with the empty map in place.
bool CompiledGrammar::LoadProductionMap() {
    if (map_loaded || !image_built) return true;
    map_loaded = true;
    clsTypedBTS map(4096);
    if (!image.GetBTS(map, kMapKey, true, -1) || !production_map.LoadFromFile(map) || !HasMarkers(production_map)) {
        production_map = PCFG_ProductionMap();
        return false;
    }
    // SetRoot does not touch the map stored in the image, so the root is applied each time that
    // map is brought into memory.
    if (!root.empty()) production_map.SetRoot(root);
    return true;
}

bool CompiledGrammar::LoadTextTokeniser() {
    if (tokeniser_loaded || !image_built) return true;
    tokeniser_loaded = true;
    clsTypedBTS tokens(4096);
    if (!image.GetBTS(tokens, kTokeniserKey, true, -1) || !tokeniser.LoadFromBTS(tokens) ||
        !HasMarkers(tokeniser.token_grammar)) {
        tokeniser = TextTokeniser();
        return false;
    }
    return true;
}

// When the map is still in the image only the name is kept, and LoadProductionMap applies it
// later.
void CompiledGrammar::SetRoot(const TQSTRING::fString& name) {
    image_current = false;
    if (name.empty()) return;
    root = name;
    if (map_loaded) production_map.SetRoot(name);
}
