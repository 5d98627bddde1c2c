// One interpretation result: the meaning a tag interpreter derived from one
// parse tree, as a script value tree, with the facts of the parse beside it
// (input text, language, mode, grammar label, tag format, score, top rule).
// Results print as ECMAScript object text or XML and are stored under the
// SEMANTIC keys of a caller's record tree.
#ifndef TQ_PARSING_SPEECHINTERPRETATION_H
#define TQ_PARSING_SPEECHINTERPRETATION_H

#include <cstddef>

#include "core/UtilityHolders.h"
#include "core/fString.h"
#include "ecma_engine/JS_DATA_TYPE.h"

class SpeechParseTree;
class TTagInterpreter;
class clsTypedBTS;

class SpeechInterpretation : public clsCWatch<SpeechInterpretation> {
public:
    // Empty texts, score 0, a null result.
    SpeechInterpretation();
    // Interprets the tree (the interpreter is reset first); a failed
    // interpretation gives a null result, its diagnostic already logged.
    SpeechInterpretation(const SpeechParseTree& tree, TTagInterpreter* interpreter);
    SpeechInterpretation(const SpeechInterpretation& other);
    SpeechInterpretation& operator=(const SpeechInterpretation& other);
    virtual ~SpeechInterpretation();

    const char* InputSentence() const { return input_text.c_str(); }
    const char* Language() const { return language.c_str(); }
    const char* Mode() const { return mode.c_str(); }
    const char* GrammarLabel() const { return grammar_label.c_str(); }
    const char* TagFormat() const { return tag_format.c_str(); }
    const char* ResultName() const { return top_rule.c_str(); }
    double Score() const { return score; }
    void Score(double value) { score = value; }
    // Lent; never null.
    JS_DATA_TYPE::T_DATA_PRIMITIVE* ResultData() const { return result; }

    // Same language, mode, tag format, grammar label, top rule and result;
    // input texts and scores are not compared.
    bool operator==(const SpeechInterpretation& other) const;
    bool operator!=(const SpeechInterpretation& other) const { return !(*this == other); }
    // Equal interpretations hash alike.
    size_t Hash() const;

    // 0 ECMAScript object text, 1 XML; null for any other format. The text
    // lives until the next call or until the result is replaced.
    const char* InterpretationString(int format) const;

    // Adds the SEMANTIC keys at the index; false when the value tree cannot be
    // stored (the keys are then not written). The score is stored as an int:
    // NaN as 0, values past the int range as its ends, others truncated.
    bool SaveToFile(clsTypedBTS& tree, int index) const;
    // False, nothing changed, when the record at the index does not validate.
    bool LoadFromFile(clsTypedBTS& tree, int index);
    static bool ValidateFileFormat(clsTypedBTS& tree, int index);

private:
    TQSTRING::fString input_text;
    TQSTRING::fString language;
    TQSTRING::fString mode;
    TQSTRING::fString grammar_label;
    TQSTRING::fString tag_format;
    double score;
    TQSTRING::fString top_rule;
    JS_DATA_TYPE::T_DATA_PRIMITIVE* result;  // owned
};

#endif
