// Internal to the self-test plug-in: what its fixtures share. A reference case
// (a sentence with the parse tree and interpretation it must give), the check
// that a grammar object and its two copies give them, the readers and writers
// of grammar objects, interpretations and parse trees stored under a key, and
// the text forms CppUnit prints unequal values in.
//
// The checks assert: a failure ends the running test with CppUnit's exception.
#ifndef TQ_SELFTEST_SELFTESTROUTINES_H
#define TQ_SELFTEST_SELFTESTROUTINES_H

#include <cppunit/TestAssert.h>
#include <cstring>
#include <ostream>
#include <string>

#include "clsTypedBTS.h"
#include "core/fString.h"
#include "grammar_api/SpeechGrammar.h"
#include "parsing/SpeechInterpretation.h"
#include "parsing/SpeechParseTree.h"

struct ReferenceCase {
    SpeechInterpretation expectedInterpretation;
    SpeechParseTree expectedParseTree;
    TQSTRING::fString input;
};

// The grammar parses the case's sentence into exactly its parse tree and
// interprets it into exactly its interpretation; `stage` names the grammar
// object in the messages.
void CheckParseAndInterpretation(SpeechGrammar& grammar, const ReferenceCase& reference,
                                 const TQSTRING::fString& stage);

// The check on the grammar, then on a copy made with the copy constructor, then
// on one made by assignment.
void CheckGrammarCopies(SpeechGrammar& grammar, const ReferenceCase& reference);

// Readers of the nested tree at key and index; false, the object untouched,
// when there is none or it does not load.
bool LoadGrammarFromKey(clsTypedBTS& source, SpeechGrammar& grammar, const char* key, int index);
bool LoadInterpretationFromKey(clsTypedBTS& source, SpeechInterpretation& interpretation, const char* key,
                               int index);
bool LoadParseTreeFromKey(clsTypedBTS& source, SpeechParseTree& tree, const char* key, int index);

// Writers of the test data: the object as a nested tree at key and index; false,
// nothing added, when the object cannot be written.
bool SaveGrammarToKey(clsTypedBTS& target, const SpeechGrammar& grammar, const char* key, int index);
bool SaveInterpretationToKey(clsTypedBTS& target, const SpeechInterpretation& interpretation, const char* key,
                             int index);
bool SaveParseTreeToKey(clsTypedBTS& target, const SpeechParseTree& tree, const char* key, int index);

// {grammar:'label',language:'lang',mode:'mode',data:<ECMAScript text>}
std::ostream& operator<<(std::ostream& out, const SpeechInterpretation& interpretation);
// [label,lang,mode,{!{header tag}!},...<printed root>]
std::ostream& operator<<(std::ostream& out, const SpeechParseTree& tree);

namespace CppUnit {

template <>
struct assertion_traits<TQSTRING::fString> {
    static bool equal(const TQSTRING::fString& x, const TQSTRING::fString& y) {
        const char* a = x.c_str();
        const char* b = y.c_str();
        if (!a || !b) return a == b;
        return std::strcmp(a, b) == 0;
    }
    static std::string toString(const TQSTRING::fString& x) {
        const char* text = x.c_str();
        return text ? text : "";
    }
};

}  // namespace CppUnit

#endif
