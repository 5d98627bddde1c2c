// Built against the installed libraries only: reads a grammar URI from the
// configuration file named on the command line, loads it and prints "URI RESULT RULES".
#include <iostream>

#include "config_file/ConfigFile.h"
#include "grammar_sources/ABNF_Grammar.h"
#include "str_containers/StrContainers.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    ConfigFile config(argv[1]);
    const std::string uri = config.Value("grammar", "uri");
    ABNF_Grammar grammar;
    const int result = grammar.LoadGrammarFromFile(uri.c_str());
    STRDEQ line(' ');
    line.insert(line.end(), {uri, std::to_string(result), std::to_string(grammar.NumberOfRules())});
    std::cout << line << "\n";
    return result;
}
