// Built-in grammars: "builtin:" URIs name grammars that come from a URI an
// application registered, from a file of the built-in grammar directory (a
// language pack), or from a text generated from the URI's parameters (digits, and
// DTMF boolean). The loaders are members of clsGramParseTree; the registry and the
// directory are statics of clsGrammarParser. This header gives the generators and
// the key table to their callers inside grammar_sources and to the tests.
#ifndef TQ_GRAMMAR_SOURCES_GRAMBUILTIN_H
#define TQ_GRAMMAR_SOURCES_GRAMBUILTIN_H

#include "core/fString.h"

// The registry key of a built-in grammar name for the type (voice "grammar" or
// "dtmf"); -1 when the pair cannot be registered (or the name is null or unknown).
int BuiltinGrammarKey(const char* name, bool dtmf);

// The digits grammar for the type (0 voice, 1 DTMF) with the repeat bounds; a bound
// of 0 or less is unset. 1 when a text was made, else 0 with `out` "" (another
// type, or both bounds unset).
int BuildDigitsGrammarText(TQSTRING::fString& out, int dtmf, int minLength, int maxLength);

// The DTMF boolean grammar with the keys for yes and no. 1 when a text was made,
// else 0 with `out` "" (equal keys, or a key outside '0'-'9').
int BuildBooleanGrammarText(TQSTRING::fString& out, char yes, char no);

#endif
