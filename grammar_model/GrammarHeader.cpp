// Grammar header: setters, lists, reset and the stored record.
#include "grammar_model/GrammarHeader.h"

#include <cctype>
#include <initializer_list>
#include <string>

#include "clsTypedBTS.h"
#include "core/GuardedCall.h"
#include "core/IndexCheck.h"

namespace {

// Keeps one grammar's header values and moves them to and from a typed record tree. Setters that
// take a C string store a null as an empty text, and the language and mode setters also normalise
// what they are given. Saving writes plain entries plus nested trees for the tags, the meta
// properties and the identifier. Loading works in two stages: the required keys and both lists are
// checked first, then the fields are overwritten, with fallbacks for optional keys. The helpers at
// the top do the type checks that loading relies on.
const char kDefaultMode[] = "voice";
const char kDefaultTagFormat[] = "tesqoran/1.0";
const char kDefaultVersion[] = "1.0";
const char kDefaultEncoding[] = "UTF-8";

// Data types of typed record tree entries.
enum { kString = 2, kInt = 3, kTree = 4 };

// The key is looked up before its type, so an absent key gives false without a type query.
bool Has(const clsTypedBTS& tree, const char* key, long index, int type) {
    return tree.KeyExists(key, index) && tree.GetDataType(key, index) == type;
}

const char* Text(const char* text) { return text ? text : ""; }

// An optional string key; its default when absent or not a string.
const char* StringOr(const clsTypedBTS& tree, const char* key, long index, const char* fallback) {
    // A key stored with another type also gets the fallback, so an integer VERSION loads as "1.0"
    // instead of failing the record.
    return Has(tree, key, index, kString) ? tree.GetString(key, index) : fallback;
}

// The element count of a stored list: its N integer, which must not be negative,
// with every element present as a string under each of the keys.
bool ListCount(const clsTypedBTS& list, std::initializer_list<const char*> keys, int& count) {
    if (!Has(list, "N", -1, kInt)) return false;
    // Written before the elements are checked, so the count means something only when the result
    // is true.
    count = list.GetInt("N", -1);
    if (count < 0) return false;
    // With N = 2 and the keys KEY and VAL this checks KEY 0, VAL 0, KEY 1, VAL 1. N = 0 passes as
    // an empty list. An N larger than the list fails at the first missing element, before the
    // caller makes room for it.
    for (int i = 0; i < count; ++i)
        for (const char* k : keys)
            if (!Has(list, k, i, kString)) return false;
    return true;
}

}  // namespace

// The three vectors are not named and start empty. Reset takes its initial values from here as
// well.
GrammarHeader::GrammarHeader()
    : use_oov(false),
      language(""),
      mode(kDefaultMode),
      tag_format(kDefaultTagFormat),
      label(""),
      base(""),
      version(kDefaultVersion),
      root(""),
      encoding(kDefaultEncoding),
      concept_phrase_only(true),
      has_header(false),
      root_declared(false),
      base_declared(false),
      language_declared(false),
      tag_format_declared(false),
      mode_declared(false),
      grammar_id(GrammarId::STANDARD_ID),
      grammar_format(0) {}

TQSTRING::fString& GrammarHeader::Language(const char* text) {
    std::string upper(Text(text));
    // The cast to unsigned char is needed because std::toupper is undefined for negative values
    // other than EOF. "en-us" becomes "EN-US".
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    language = upper.c_str();
    return language;
}

TQSTRING::fString& GrammarHeader::Label(const char* text) { return label = Text(text); }
TQSTRING::fString& GrammarHeader::TagFormat(const char* text) { return tag_format = Text(text); }
TQSTRING::fString& GrammarHeader::Base(const char* text) { return base = Text(text); }
TQSTRING::fString& GrammarHeader::Encoding(const char* text) { return encoding = Text(text); }
TQSTRING::fString& GrammarHeader::Root(const char* text) { return root = Text(text); }
TQSTRING::fString& GrammarHeader::Version(const char* text) { return version = Text(text); }

// The comparison is exact, so "DTMF" gives "voice". The returned reference is to the field itself,
// and a write through it skips this rule.
TQSTRING::fString& GrammarHeader::Mode(const TQSTRING::fString& text) {
    return mode = (text == "dtmf") ? "dtmf" : kDefaultMode;
}

// Adding an element can move the vector's storage, so references obtained earlier from HeaderTag
// may no longer be valid.
void GrammarHeader::AddHeaderTag(const TQSTRING::fString& tag) { header_tags.push_back(tag); }
void GrammarHeader::AddLexicon(const TQSTRING::fString& uri) { lexicons.push_back(uri); }
void GrammarHeader::AddMetaProperty(const TQSTRING::fString& key, const TQSTRING::fString& value) {
    meta_properties.emplace_back(key, value);
}

TQSTRING::fString& GrammarHeader::HeaderTag(unsigned int i) { return CheckedAt(header_tags, i); }
TQSTRING::fString& GrammarHeader::Lexicon(unsigned int i) { return CheckedAt(lexicons, i); }
TQSTRING::fString& GrammarHeader::MetaPropertyKey(unsigned int i) {
    return CheckedAt(meta_properties, i).first;
}
TQSTRING::fString& GrammarHeader::MetaPropertyValue(unsigned int i) {
    return CheckedAt(meta_properties, i).second;
}

// Starts from a new header and carries over what must survive, so a field added later is reset
// without a change here.
void GrammarHeader::Reset() {
    GrammarHeader fresh;
    fresh.label = label;
    fresh.grammar_id = grammar_id;
    *this = fresh;
}

// Checks only that HEADER_TAGS is a nested tree; ListCount checks what is in it. The loader reads
// these keys without further type checks, so it must call this first.
bool GrammarHeader::ValidateBTSFormat(clsTypedBTS& tree, int index) {
    return Has(tree, "LANG", index, kString) && Has(tree, "MODE", index, kString) &&
           Has(tree, "TAG_FMT", index, kString) && Has(tree, "OOV", index, kInt) &&
           Has(tree, "HEADER_TAGS", index, kTree) && Has(tree, "LABEL", index, kString);
}

// The lexicons, has_header and the declared flags are not part of the record.
int GrammarHeader::SaveToBTS(clsTypedBTS& tree, int index) const {
    tree.AddString(language.c_str(), "LANG", index);
    tree.AddString(mode.c_str(), "MODE", index);
    tree.AddString(tag_format.c_str(), "TAG_FMT", index);
    tree.AddInt(use_oov ? 1 : 0, "OOV", index);
    tree.AddString(label.c_str(), "LABEL", index);

    // The list form that ListCount expects: the count under N at index -1, the texts under T from
    // index 0.
    clsTypedBTS tags(4096);
    tags.AddInt(header_tags.size(), "N", -1);
    for (size_t i = 0; i < header_tags.size(); ++i)
        tags.AddString(header_tags[i].c_str(), "T", static_cast<long>(i));
    tree.AddBTS(tags, "HEADER_TAGS", index, 0);

    tree.AddInt(concept_phrase_only ? 1 : 0, "CONCEPT_PHRASE_ONLY", index);
    tree.AddString(version.c_str(), "VERSION", index);
    tree.AddString(encoding.c_str(), "ENCODING", index);
    tree.AddString(base.c_str(), "BASE", index);
    tree.AddString(root.c_str(), "ROOT", index);

    // KEY and VAL at the same index form one pair.
    clsTypedBTS meta(4096);
    meta.AddInt(meta_properties.size(), "N", -1);
    for (size_t i = 0; i < meta_properties.size(); ++i) {
        meta.AddString(meta_properties[i].first.c_str(), "KEY", static_cast<long>(i));
        meta.AddString(meta_properties[i].second.c_str(), "VAL", static_cast<long>(i));
    }
    tree.AddBTS(meta, "META", index, 0);

    // Going through unsigned int keeps the value within 32 bits where unsigned long is wider, as a
    // negative int would otherwise be sign-extended.
    tree.AddInt(static_cast<unsigned long>(static_cast<unsigned int>(grammar_format)),
                "GRAMMAR_FORMAT", index);

    // save_to_bts empties the tree it is given, so the identifier needs a tree of its own.
    clsTypedBTS id(4096);
    grammar_id.save_to_bts(id);
    tree.AddBTS(id, "GRAMMAR_ID", index, 0);
    return 1;
}

int GrammarHeader::LoadFromBTS(clsTypedBTS& tree, int index) {
    // A stored header too large for memory is refused like a malformed one.
    return GuardedCall([&] { return LoadFromBTSBody(tree, index); }, [](const char*) { return 0; });
}

int GrammarHeader::LoadFromBTSBody(clsTypedBTS& tree, int index) {
    if (!ValidateBTSFormat(tree, index)) return 0;

    // Both lists are checked before anything is changed, so a bad record leaves
    // the header as it was.
    clsTypedBTS tags(4096);
    int tag_count = 0;
    if (!tree.GetBTS(tags, "HEADER_TAGS", true, index) || !ListCount(tags, {"T"}, tag_count))
        return 0;
    clsTypedBTS meta(4096);
    int meta_count = 0;
    // META is optional: without it meta_count stays 0 and the properties end up empty. A META that
    // is present but malformed fails the whole load.
    const bool has_meta = tree.KeyExists("META", index);
    if (has_meta) {
        if (tree.GetDataType("META", index) != kTree || !tree.GetBTS(meta, "META", true, index) ||
            !ListCount(meta, {"KEY", "VAL"}, meta_count))
            return 0;
    }

    // A new identifier is made only when the key is absent. If the stored one is not an identifier
    // record, load_from_bts leaves the present one in place.
    if (tree.KeyExists("GRAMMAR_ID", index)) {
        clsTypedBTS id(4096);
        if (tree.GetBTS(id, "GRAMMAR_ID", true, index)) grammar_id.load_from_bts(id);
    } else {
        create_guid(grammar_id);
    }

    language = tree.GetString("LANG", index);
    mode = tree.GetString("MODE", index);
    tag_format = tree.GetString("TAG_FMT", index);
    use_oov = tree.GetInt("OOV", index) != 0;
    label = tree.GetString("LABEL", index);

    meta_properties.clear();
    for (int i = 0; i < meta_count; ++i)
        meta_properties.emplace_back(TQSTRING::fString(meta.GetString("KEY", i)),
                                     TQSTRING::fString(meta.GetString("VAL", i)));

    version = StringOr(tree, "VERSION", index, kDefaultVersion);
    root = StringOr(tree, "ROOT", index, "");
    encoding = StringOr(tree, "ENCODING", index, kDefaultEncoding);
    base = StringOr(tree, "BASE", index, "");
    // An absent or non-integer key gives false here, unlike the constructor's true.
    concept_phrase_only =
        Has(tree, "CONCEPT_PHRASE_ONLY", index, kInt) && tree.GetInt("CONCEPT_PHRASE_ONLY", index) != 0;

    // The cast relies on ListCount having refused negative counts.
    header_tags.assign(static_cast<size_t>(tag_count), TQSTRING::fString(""));
    for (int i = 0; i < tag_count; ++i) header_tags[i] = tags.GetString("T", i);

    // The stored text was assigned directly, so the rule of the Mode setter is applied here:
    // anything but "dtmf" or "voice" becomes "voice".
    if (!(mode == "dtmf") && !(mode == kDefaultMode)) mode = kDefaultMode;
    return 1;
}
