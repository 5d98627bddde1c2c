// Writes the seed corpus of parse_tree_record_fuzzer into the folder given as
// the only argument: token-list and parse-tree records as the system writes
// them, and a few it must refuse. Each seed is the option byte followed by the
// typed-record-tree image.
//   build-fuzz/tests/fuzz/parse_tree_record_seeds tests/fuzz/corpus/parse_tree_record
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "clsTypedBTS.h"
#include "grammar_model/GrammarHeader.h"
#include "grammar_model/PCFG_ProductionMap.h"
#include "grammar_model/PCFG_Symbol.h"
#include "parsing/SpeechParseTree.h"
#include "parsing/SpeechToken.h"
#include "tests/fuzz/SeedFiles.h"
#include "tests/parse_trees/TreeRecord.h"
#include "tests/fuzz/SeedMain.h"

namespace {

bool Write(const std::string& dir, const char* name, unsigned char options, const clsTypedBTS& record) {
    return tq_fuzz::WriteSeed(dir, name, record, std::string(1, static_cast<char>(options)));
}

PCFG_IndexedSymbol Compiled(int type, const char* text) {
    PCFG_IndexedSymbol s{};
    s.label = s.id = text;
    s.type = type;
    return s;
}

}  // namespace

static int WriteSeeds(const std::string& dir) {
    bool ok = true;

    // A parsed tree: rules, words, tags, a wildcard and an empty rule.
    const PCFG_IndexedSymbol s = Compiled(PCFG_Symbol::NR, "flight"), city = Compiled(PCFG_Symbol::NR, "city"),
                             empty = Compiled(PCFG_Symbol::NR, "polite"), to = Compiled(PCFG_Symbol::TER, "to"),
                             york = Compiled(PCFG_Symbol::TER, "york"), wild = Compiled(PCFG_Symbol::WILDCARD, "%%%"),
                             tag = Compiled(PCFG_Symbol::TAG, "out.city=$city"), end = Compiled(PCFG_Symbol::END_OF_RULE, "<r/>");
    const std::vector<const PCFG_IndexedSymbol*> path{&s, &empty, &end, &to, &city, &york, &end, &tag, &wild, &end};
    SpeechTokenList spoken;
    spoken.AppendToken(SpeechToken("to", "t uw", 0, 12, 910, false));
    spoken.AppendToken(SpeechToken("york", "y ao r k", 13, 40, 780, false));
    spoken.AppendToken(SpeechToken("please", "p l iy z", 41, 70, 300, true));
    GrammarHeader header;
    header.Language("en-US");
    header.TagFormat("semantics/1.0");
    header.AddHeaderTag("var x = 1;");
    clsTypedBTS record(4096);
    SpeechParseTree(path, -1234, spoken, header).SaveToFile(record);
    ok &= Write(dir, "parsed_tree", 1, record);
    ok &= Write(dir, "parsed_tree_no_skip", 0, record);

    SpeechParseTree().SaveToFile(record);
    ok &= Write(dir, "default_tree", 1, record);

    // Fillers before, between and as grammar words; an older record whose score
    // is recomputed; a stored garbage rule with the word it took.
    SpeechTokenList fillers;
    for (const char* w : {"<s>", "SIL", "HELP", "[noise]", "+breath+", "SIL", "</s>"})
        fillers.AppendToken(SpeechToken(w, "", 0, 0, 500, false));
    ok &= Write(dir, "fillers", 1,
                tree_test::Record({CreateNamedRuleSymbol("s", "s", 0), CreateTerminalSymbol("help", 0),
                            CreateTerminalSymbol("[noise]", 0), CreateTerminalSymbol("sil", 0), CreateEndOfRuleSymbol()},
                           fillers, -4000, 1));
    SpeechTokenList garbage;
    garbage.AppendToken(SpeechToken("AAADMY_1", "", 0, 5, 100, false));
    garbage.AppendToken(SpeechToken("yes", "y eh s", 6, 20, 900, false));
    ok &= Write(dir, "garbage_old_version", 1,
                tree_test::Record({CreateNamedRuleSymbol("s", "s", 0), CreateGarbageRuleSymbol(), CreateWildCardSymbol(),
                            CreateEndOfRuleSymbol(), CreateTerminalSymbol("yes", 0), CreateEndOfRuleSymbol()},
                           garbage, -4000, -1));

    // Records to refuse: no rule first, too few tokens.
    ok &= Write(dir, "word_first", 1,
                tree_test::Record({CreateTerminalSymbol("yes", 0), CreateEndOfRuleSymbol()}, garbage, -4000, 2));
    ok &= Write(dir, "too_few_tokens", 1,
                tree_test::Record({CreateNamedRuleSymbol("s", "s", 0), CreateTerminalSymbol("a", 0), CreateTerminalSymbol("b", 0),
                            CreateTerminalSymbol("c", 0), CreateEndOfRuleSymbol()},
                           garbage, -4000, 2));

    // A plain token list.
    fillers.SaveToBTS(record);
    ok &= Write(dir, "token_list", 1, record);
    ok &= Write(dir, "token_list_no_skip", 0, record);

    if (!ok) std::fprintf(stderr, "could not write the seeds into %s\n", dir.c_str());
    return ok ? 0 : 1;
}

int main(int argc, char** argv) { return tq_fuzz::SeedMain(argc, argv, WriteSeeds); }
