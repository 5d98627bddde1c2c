// Grammar log tree. Not built yet: a load that keeps its log writes no
// document records into log_tree.
#include "grammar_sources/GrammarParser.h"

void clsGrammarParser::ToBTS() {}
