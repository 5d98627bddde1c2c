// Interpretation results: construction from a parse, equality, printing and
// the stored record.
#include "parsing/SpeechInterpretation.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string_view>

#include "clsTypedBTS.h"
#include "ecma_engine/JS_DATA_Printer.h"
#include "ecma_engine/JS_DATA_Storage.h"
#include "parsing/SpeechParseTree.h"
#include "parsing/TTagInterpreter.h"

using namespace JS_DATA_TYPE;

namespace {

// These strings are the stored format. Their mix of blanks and underscores, and the three blanks
// in the mode key, must stay exactly as they are, or records already written no longer validate.
const char kData[] = "SEMANTIC DATA";
const char kInput[] = "SEMANTIC_INPUT_TEXT";
const char kLanguage[] = "SEMANTIC LANGUAGE";
const char kMode[] = "SEMANTIC   MODE";
const char kScore[] = "SEMANTIC_SCORE";
const char kLabel[] = "SEMANTIC GRAMMAR LABEL";
const char kTagFormat[] = "SEMANTIC TAG FORMAT";
const char kTopRule[] = "SEMANTIC TOP RULE";

// Clamped before the truncation, which past the int range is undefined.
int StoredScore(double value) {
    // NaN compares false with both limits below and would otherwise reach the cast.
    if (std::isnan(value))
        return 0;
    if (value <= static_cast<double>(std::numeric_limits<int>::min()))
        return std::numeric_limits<int>::min();
    if (value >= static_cast<double>(std::numeric_limits<int>::max()))
        return std::numeric_limits<int>::max();
    // Truncates toward zero: 712.9 becomes 712 and -3.7 becomes -3.
    return static_cast<int>(value);
}

// Folds one hash into the running seed. The seed's earlier state enters through the shifts, so
// order matters: the arrays [1,2] and [2,1] will normally hash differently.
void Mix(size_t& seed, size_t value) {
    seed ^= value + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2);
}

// Goes through a string_view because std::hash on a char pointer would hash the address, not the
// characters.
size_t TextHash(const char* text) {
    return std::hash<std::string_view>()(std::string_view(text, std::strlen(text)));
}

// As the value trees compare: objects by name (in name order), texts up to
// their first NUL, 0 and -0 alike; a kind code whose class does not match
// counts by its code only.
template <typename T>
const T* As(const T_DATA_PRIMITIVE* v) {
    return dynamic_cast<const T*>(v);
}

// Walks the value tree recursively and has to follow its equality: whatever compares equal must
// give the same hash, while a collision costs only time.
size_t ValueHash(const T_DATA_PRIMITIVE* v) {
    if (!v)
        return JS_NULL;  // a missing child compares as a null value
    // Starting from the kind code keeps an empty array apart from an empty object, which have
    // nothing else to mix in.
    size_t seed = static_cast<size_t>(v->type);
    switch (v->type) {
    case JS_BOOL:
        if (const T_DATA_BOOL* b = As<T_DATA_BOOL>(v))
            Mix(seed, b->value ? 1 : 2);
        break;
    case JS_INT:
        if (const T_DATA_INT* i = As<T_DATA_INT>(v))
            Mix(seed, std::hash<int>()(i->value));
        break;
    case JS_DOUBLE:
        if (const T_DATA_DOUBLE* d = As<T_DATA_DOUBLE>(v))
            Mix(seed, std::hash<double>()(d->value == 0 ? 0.0 : d->value));
        break;
    case JS_STRING:
        if (const T_DATA_STRING* t = As<T_DATA_STRING>(v))
            Mix(seed, TextHash(t->value.c_str()));
        break;
    case JS_OBJECT:
        if (const T_DATA_OBJECT* o = As<T_DATA_OBJECT>(v))
            for (const auto& entry : o->properties) {
                // Name and value are both mixed in, so {a:1} and {b:1} will normally differ.
                Mix(seed, TextHash(entry.first.c_str()));
                Mix(seed, ValueHash(entry.second));
            }
        break;
    case JS_ARRAY:
        if (const T_DATA_ARRAY* a = As<T_DATA_ARRAY>(v))
            for (const T_DATA_PRIMITIVE* e : a->elements)
                Mix(seed, ValueHash(e));
        break;
    // Kinds without a case here add nothing beyond their code.
    default:
        break;
    }
    return seed;
}

// Presence is tested first, so the type is asked only of a key that exists.
bool HasType(clsTypedBTS& tree, const char* key, int index, int type) {
    return tree.KeyExists(key, index) && tree.GetDataType(key, index) == type;
}

}  // namespace

SpeechInterpretation::SpeechInterpretation()
    : input_text(""), language(""), mode(""), grammar_label(""), tag_format(""), score(0), top_rule(""),
      result(CreateNull()) {}

SpeechInterpretation::SpeechInterpretation(const SpeechParseTree& tree, TTagInterpreter* interpreter)
    : input_text(tree.Root() ? tree.Root()->Text() : ""),
      language(tree.Language()),
      mode(tree.Mode()),
      grammar_label(tree.GrammarLabel()),
      tag_format(tree.TagFormat()),
      score(tree.Score()),
      top_rule(tree.Root() ? tree.Root()->RuleName() : ""),
      result(nullptr) {
    // Without an interpreter the parse facts are still filled in and the result is a null value.
    if (interpreter) {
        interpreter->Reset();
        // Interpret returns 0 on success. The value is cloned because the interpreter keeps its
        // own, while this object releases the one it holds and must outlast the interpreter's next
        // run.
        if (interpreter->Interpret(tree) == 0 && interpreter->result)
            result = Clone(interpreter->result);
    }
    // Keeps the rule that result is never a null pointer: equality and printing dereference it
    // without a test.
    if (!result)
        result = CreateNull();
}

SpeechInterpretation::SpeechInterpretation(const SpeechInterpretation& other)
    : input_text(other.input_text),
      language(other.language),
      mode(other.mode),
      grammar_label(other.grammar_label),
      tag_format(other.tag_format),
      score(other.score),
      top_rule(other.top_rule),
      result(Clone(other.result)) {
    if (!result)
        result = CreateNull();
}

SpeechInterpretation& SpeechInterpretation::operator=(const SpeechInterpretation& other) {
    if (this == &other)
        return *this;
    input_text = other.input_text;
    language = other.language;
    mode = other.mode;
    grammar_label = other.grammar_label;
    tag_format = other.tag_format;
    score = other.score;
    top_rule = other.top_rule;
    // Cloned before the old tree is released, so result still points to a live tree should the
    // clone throw. A pointer obtained earlier from ResultData() is dead after the release.
    T_DATA_PRIMITIVE* copy = Clone(other.result);
    ReleaseJSData(result);
    result = copy ? copy : CreateNull();
    return *this;
}

SpeechInterpretation::~SpeechInterpretation() {
    ReleaseJSData(result);
}

bool SpeechInterpretation::operator==(const SpeechInterpretation& other) const {
    return language == other.language && mode == other.mode && tag_format == other.tag_format &&
           grammar_label == other.grammar_label && top_rule == other.top_rule && *result == *other.result;
}

// Uses the result and the same five texts as operator==. Input text and score must stay out: two
// equal interpretations may differ in them and would then hash differently.
size_t SpeechInterpretation::Hash() const {
    size_t seed = ValueHash(result);
    // The list holds pointers, so no text is copied.
    for (const TQSTRING::fString* text : {&language, &mode, &tag_format, &grammar_label, &top_rule})
        Mix(seed, TextHash(text->c_str()));
    return seed;
}

// The printers are locals and die on return, so the finished text is parked in the result tree,
// which owns it from then on. The method is const but writes there, so two threads must not call
// it on one object at once.
const char* SpeechInterpretation::InterpretationString(int format) const {
    T_JS_DATA_ECMA_Printer ecma;
    T_JS_DATA_XML_Printer xml;
    T_JS_DATA_Printer* printer = format == 0 ? static_cast<T_JS_DATA_Printer*>(&ecma)
                                 : format == 1 ? static_cast<T_JS_DATA_Printer*>(&xml)
                                               : nullptr;
    if (!printer)
        return nullptr;
    printer->out.clear();
    printer->print(result, 0, true);
    result->text.swap(printer->out);
    return result->text.c_str();
}

bool SpeechInterpretation::SaveToFile(clsTypedBTS& tree, int index) const {
    // The value tree is stored into a separate record first; if that fails, nothing has been added
    // to the caller's tree.
    clsTypedBTS data(4096);
    if (!SaveJSDataToFile(data, result))
        return false;
    tree.AddBTS(data, kData, index, 0);
    tree.AddString(input_text.c_str(), kInput, index);
    tree.AddString(language.c_str(), kLanguage, index);
    tree.AddString(mode.c_str(), kMode, index);
    // The step through unsigned int keeps a negative score within 32 bits: -5 is passed as
    // 4294967291, not sign-extended where long has 64 bits.
    tree.AddInt(static_cast<unsigned long>(static_cast<unsigned int>(StoredScore(score))), kScore, index);
    tree.AddString(grammar_label.c_str(), kLabel, index);
    tree.AddString(tag_format.c_str(), kTagFormat, index);
    tree.AddString(top_rule.c_str(), kTopRule, index);
    return true;
}

bool SpeechInterpretation::ValidateFileFormat(clsTypedBTS& tree, int index) {
    for (const char* key : {kInput, kLanguage, kMode, kLabel, kTagFormat, kTopRule})
        if (!HasType(tree, key, index, clsTypedBTS::BTS_STRING))
            return false;
    return HasType(tree, kScore, index, clsTypedBTS::BTS_INT) && HasType(tree, kData, index, clsTypedBTS::BTS_TREE);
}

// Validation comes before the first assignment, so a refused record changes no member.
bool SpeechInterpretation::LoadFromFile(clsTypedBTS& tree, int index) {
    if (!ValidateFileFormat(tree, index))
        return false;
    clsTypedBTS data(4096);
    tree.GetBTS(data, kData, true, index);
    input_text = tree.GetString(kInput, index);
    language = tree.GetString(kLanguage, index);
    mode = tree.GetString(kMode, index);
    grammar_label = tree.GetString(kLabel, index);
    tag_format = tree.GetString(kTagFormat, index);
    top_rule = tree.GetString(kTopRule, index);
    // The fraction was dropped on saving: 712.9 comes back as 712. Equality ignores scores, so
    // this alone does not make a reloaded result unequal.
    score = tree.GetInt(kScore, index);
    // A value tree that cannot be read becomes a null value; the load still returns true, with the
    // texts and score taken over.
    T_DATA_PRIMITIVE* loaded = LoadJSDataFromFile(data);
    ReleaseJSData(result);
    result = loaded ? loaded : CreateNull();
    return true;
}
