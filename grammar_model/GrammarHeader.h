// The SRGS header of one grammar (declarations, version, encoding, label, flags,
// identifier, source format) and its stored record.
#ifndef TQ_GRAMMAR_MODEL_GRAMMARHEADER_H
#define TQ_GRAMMAR_MODEL_GRAMMARHEADER_H

#include <utility>
#include <vector>

#include "core/fString.h"
#include "grammar_model/GrammarId.h"

class clsTypedBTS;

class GrammarHeader {
public:
    GrammarHeader();
    GrammarHeader(const GrammarHeader&) = default;
    GrammarHeader& operator=(const GrammarHeader&) = default;
    ~GrammarHeader() = default;

    bool UseOOV() const { return use_oov; }
    bool UseOOV(bool on) { return use_oov = on; }
    bool ConceptPhraseOnly() const { return concept_phrase_only; }
    bool ConceptPhraseOnly(bool on) { return concept_phrase_only = on; }

    TQSTRING::fString& Language() { return language; }
    TQSTRING::fString& Label() { return label; }
    TQSTRING::fString& Mode() { return mode; }
    TQSTRING::fString& TagFormat() { return tag_format; }
    TQSTRING::fString& Base() { return base; }
    TQSTRING::fString& Encoding() { return encoding; }
    TQSTRING::fString& Root() { return root; }
    TQSTRING::fString& Version() { return version; }
    const TQSTRING::fString& Language() const { return language; }
    const TQSTRING::fString& Label() const { return label; }
    const TQSTRING::fString& Mode() const { return mode; }
    const TQSTRING::fString& TagFormat() const { return tag_format; }
    const TQSTRING::fString& Base() const { return base; }
    const TQSTRING::fString& Encoding() const { return encoding; }
    const TQSTRING::fString& Root() const { return root; }
    const TQSTRING::fString& Version() const { return version; }

    // Stores the text upper-cased.
    TQSTRING::fString& Language(const char* text);
    TQSTRING::fString& Label(const char* text);
    TQSTRING::fString& TagFormat(const char* text);
    TQSTRING::fString& Base(const char* text);
    TQSTRING::fString& Encoding(const char* text);
    TQSTRING::fString& Root(const char* text);
    TQSTRING::fString& Version(const char* text);
    // "dtmf" for exactly "dtmf", "voice" for anything else.
    TQSTRING::fString& Mode(const TQSTRING::fString& text);

    void AddHeaderTag(const TQSTRING::fString& tag);
    void AddLexicon(const TQSTRING::fString& uri);
    void AddMetaProperty(const TQSTRING::fString& key, const TQSTRING::fString& value);
    int NumberOfTagsInHeader() const { return static_cast<int>(header_tags.size()); }
    int NumberOfLexicons() const { return static_cast<int>(lexicons.size()); }
    int NumberOfMetaProperties() const { return static_cast<int>(meta_properties.size()); }
    // Element i; an index at or past the count throws std::out_of_range.
    TQSTRING::fString& HeaderTag(unsigned int i);
    TQSTRING::fString& Lexicon(unsigned int i);
    TQSTRING::fString& MetaPropertyKey(unsigned int i);
    TQSTRING::fString& MetaPropertyValue(unsigned int i);
    void ClearHeaderTags() { header_tags.clear(); }
    void ClearLexicons() { lexicons.clear(); }
    void ClearMetaProperties() { meta_properties.clear(); }

    // Every field back to its initial value except the label and the identifier.
    void Reset();

    // The required keys at `index`: LANG, MODE, TAG_FMT, LABEL strings, OOV integer,
    // HEADER_TAGS nested tree.
    static bool ValidateBTSFormat(clsTypedBTS& tree, int index);
    // Writes the record at `index`; 1.
    int SaveToBTS(clsTypedBTS& tree, int index) const;
    // 1 when read; 0 for a record that is not a valid header (the header unchanged),
    // or when memory runs out while it is read (the header may then be part read).
    int LoadFromBTS(clsTypedBTS& tree, int index);

    bool use_oov;
    TQSTRING::fString language;
    TQSTRING::fString mode;
    TQSTRING::fString tag_format;
    std::vector<TQSTRING::fString> header_tags;
    TQSTRING::fString label;
    TQSTRING::fString base;
    TQSTRING::fString version;
    TQSTRING::fString root;
    TQSTRING::fString encoding;
    bool concept_phrase_only;
    std::vector<std::pair<TQSTRING::fString, TQSTRING::fString>> meta_properties;
    std::vector<TQSTRING::fString> lexicons;
    bool has_header;
    bool root_declared;
    bool base_declared;
    bool language_declared;
    bool tag_format_declared;
    bool mode_declared;
    GrammarId grammar_id;
    int grammar_format;  // 0 not determined, 1 ABNF, 2 GrXML

private:
    int LoadFromBTSBody(clsTypedBTS& tree, int index);
};

#endif
