// Everything a parse hands out, written down in full: the token lists of the
// tokeniser, every node of every tree (links, symbol, token, texts, times and
// rating caches), the tree scores, the stored record and the tree read back
// from it. The per-sentence road is tuned for speed; these texts hold it to
// the same results.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "clsTypedBTS.h"
#include "grammar_sources/ABNF_Grammar.h"
#include "grammar_sources/GrammarParser.h"
#include "parsing/CompiledGrammarParser.h"
#include "parsing/SpeechParseTree.h"

namespace {

using Node = SpeechParseTree::Node;

// Gives <word|phonemes|begin-end|score>, with "|oov" added only for a token marked out of
// vocabulary. A recognised word reads <hello|hh ax l ow|0-30|800>; a typed unknown one has no
// phonemes or frames and reads <ANYTHING||0-0|0|oov>.
std::string TokenText(const SpeechToken& t) {
    return std::string("<") + t.Word() + "|" + t.Phonemes() + "|" + std::to_string(t.BeginFrame()) + "-" +
           std::to_string(t.EndFrame()) + "|" + std::to_string(t.Score()) + (t.IsOOV() ? "|oov" : "") + ">";
}

// One line per node in link order (end-of-rule nodes too), indented by level.
void DumpNodes(const Node* n, std::string& out) {
    // Siblings are walked by the loop and children by recursion, so a parent's line comes before
    // those of its children and the call depth follows the depth of the tree, not the length of a
    // rule.
    for (; n; n = n->next_sibling) {
        // The type is printed as its number. In the expected texts 256 is a rule, 64 a terminal,
        // 128 a tag and 1 the end of a rule.
        out += std::string(static_cast<size_t>(2 * n->Level()), ' ') + std::to_string(n->symbol.type) + " '" +
               n->symbol.Label() + "'";
        // The end mark is found by exclusion: whatever is neither rule, terminal nor tag. Its line
        // leaves out text, times and frames and keeps only symbol, score and token.
        const bool end_of_rule = !n->IsRule() && !n->IsTerminal() && !n->IsTag();
        if (!end_of_rule) {
            // Times follow from frames at ten units each, with the end frame counted in: frames
            // 31-50 give t=310-510. A tag takes no time and sits where the next word would begin,
            // so after a word ending at frame 30 it shows t=310-310 f=31-31.
            out += std::string(" text='") + n->Text() + "' raw='" + n->RawText() + "' ph='" + n->Phonemes() +
                   "' rule='" + n->RuleName() + "' t=" + std::to_string(n->StartTime()) + "-" +
                   std::to_string(n->EndTime()) + " f=" + std::to_string(n->BeginFrame()) + "-" +
                   std::to_string(n->EndFrame());
        }
        // The node's score and its token's score are separate values and both are shown: the tag
        // "x = $a" has s=691 beside a token score of 0. The token is dereferenced for every node,
        // so end marks and tags must have one too.
        out += " s=" + std::to_string(n->Score()) + " " + TokenText(*n->token) + "\n";
        if (n->first_child) DumpNodes(n->first_child, out);
    }
}

// Unpacks the two records nested in a saved tree, one for the symbols and one for the input
// tokens. In the getters the index -1 asks for a single value, while 0 and up picks an entry of an
// array.
std::string DumpRecord(const clsTypedBTS& record) {
    clsTypedBTS symbols(4096), input(4096);
    record.GetBTS(symbols, "SYMBOL_BTS", false, -1);
    record.GetBTS(input, "INPUT_BTS", false, -1);
    // The stored score is on another scale than the tree's. The expected numbers fit 10000 *
    // ln(score / 1000): a tree score of 1000 is stored as 0, and 691 as -3696.
    std::string out = "stored SCORE=" + std::to_string(record.GetInt("SCORE", -1)) +
                      " SPT_VERSION=" + std::to_string(record.GetInt("SPT_VERSION", -1)) + " symbols:";
    // The symbols are stored as one flat list in tree order. The nesting survives because each NR
    // entry is closed by its own END_OF_RULE, so "NR:r NR:d TER:one END_OF_RULE" leaves r still
    // open.
    for (int i = 0; i < symbols.GetInt("N", -1); ++i)
        out += std::string(" ") + symbols.GetString("TYPE", i) + ":" + symbols.GetString("LABEL", i);
    out += " tokens:";
    // These are the tokens the tree covers, not the whole token list: in the garbage case ANYTHING
    // is in the list but only PLEASE is stored.
    for (int i = 0; i < input.GetInt("FCOUNT", -1); ++i)
        out += std::string(" ") + input.GetString("FCO", i) + "/" + input.GetString("FPN", i) + "/" +
               std::to_string(input.GetInt("FBF", i)) + "/" + std::to_string(input.GetInt("FEF", i)) + "/" +
               std::to_string(input.GetInt("FSC", i)) + "/" + std::to_string(input.GetInt("SPEECH_TOKEN_IS_OOV", i));
    return out + "\n";
}

std::string DumpTree(const SpeechParseTree& tree) {
    // The string behind c_str() is a temporary that lives until the end of this statement, by
    // which time its characters have been copied into out.
    std::string out = "tree score=" + std::to_string(tree.Score()) + " " + PrintSubTree(*tree.Root()).c_str() + "\n";
    DumpNodes(tree.Root(), out);
    return out;
}

// Writes all token lists first and then, for each parse, its tree and its stored record. On the
// way it checks that every tree survives saving, loading and copying, so a call can add test
// failures besides returning text.
std::string DumpParses(CompiledGrammarParser& parser) {
    std::string out;
    // Lists that lead to no parse are written too. "New York city" has two lists but one tree, as
    // no alternative takes NEW and YORK as separate words before CITY.
    for (int i = 0; i < parser.NumberOfTokenLists(); ++i) {
        out += "list";
        const SpeechTokenList& list = parser.GetTokenList(i);
        for (int t = 0; t < list.NumberOfTokens(); ++t) out += " " + TokenText(list.GetToken(t));
        out += "\n";
    }
    for (int i = 0; i < parser.NumberOfParses(); ++i) {
        const SpeechParseTree& tree = parser.GetParseTree(i);
        // Taken before the tree is saved or copied, so the later comparisons are against the tree
        // as the parser handed it out.
        const std::string dump = DumpTree(tree);
        out += dump;
        clsTypedBTS record(4096);
        tree.SaveToFile(record);
        out += DumpRecord(record);
        // Read back, the tree is the same, node for node.
        SpeechParseTree loaded;
        // EXPECT is needed here, since gtest's ASSERT macros return without a value and cannot be
        // used in a function that returns a string.
        EXPECT_TRUE(loaded.LoadFromFile(record));
        // The comparison covers what the record dump does not show, such as levels, raw texts,
        // times and the scores of inner nodes. All of that has to be rebuilt from the flat symbol
        // and token lists.
        EXPECT_EQ(DumpTree(loaded), dump);
        // So is a copy.
        const SpeechParseTree copy(tree);
        EXPECT_EQ(DumpTree(copy), dump);
    }
    return out;
}

// A recogniser's result: words with phonemes, frames and confidences.
struct Spoken {
    // The pointers refer to string literals in the case table; nothing here owns or frees them.
    const char* word;
    const char* phonemes;
    // The end frame belongs to the word, so the next word starts one later: 0-30, then 31-50.
    // Scores are confidences in thousandths.
    int begin, end, score;
    bool oov;
};

// Stores the words through SpeechTokenList, which gives the record the layout that ParseSREOutput
// reads.
clsTypedBTS Recognised(const std::vector<Spoken>& words) {
    SpeechTokenList list;
    // The spelling is kept as given, so the expected list shows "hello" and "WORLD", whereas
    // tokens made from typed text come out in capitals.
    for (const Spoken& w : words) list.AppendToken(SpeechToken(w.word, w.phonemes, w.begin, w.end, w.score, w.oov));
    clsTypedBTS record(4096);
    list.SaveToBTS(record);
    return record;
}

// Ends in a newline because each case's grammar is appended directly and starts with a declaration
// of its own.
const char kHeader[] = "#ABNF 1.0 UTF-8;\nlanguage en-US;\n";

struct Case {
    const char* name;
    const char* grammar;  // after the header
    // A null pointer, not an empty string, selects the words below as input.
    const char* text;     // parsed as a text unless words are given
    std::vector<Spoken> words;
    // The complete text of DumpParses: lists, trees and stored records, compared as one string, so
    // a change in order or spacing fails as well.
    const char* expected;
};

TEST(ParseOutputs, EveryNodeTextTimeScoreAndStoredFormStayAsTheyAre) {
    // Typed text has no confidences and its rules score 1000. With recognised words, the expected
    // rule scores fit a geometric mean weighted by the number of phonemes. For $b, "big" has 3
    // phonemes at 400 and "world" 4 at 900: (0.4^3 * 0.9^4)^(1/7) = 0.6358, written as 635. Adding
    // "hello" with 4 at 800 gives 0.691 for the root.
    const std::vector<Case> cases = {
        {"nested rules, weights and a repeat", "root $r;\n$r = $d<1-> [please];\n$d = /2/ one | /1/ two | three;\n",
         "one Two please", {},
         "list <ONE||0-0|0> <TWO||0-0|0> <PLEASE||0-0|0>\n"
             "tree score=1000 $r[$d[\"one\"],$d[\"two\"],\"please\"]\n"
             "256 'r' text='one two please' raw='ONE TWO PLEASE' ph='' rule='r' t=0-10 f=0-0 s=1000 <ONE TWO PLEASE||0-0|1000>\n"
             "  256 'd' text='one' raw='ONE' ph='' rule='d' t=0-10 f=0-0 s=1000 <ONE||0-0|1000>\n"
             "    64 'one' text='one' raw='ONE' ph='' rule='d' t=0-10 f=0-0 s=0 <ONE||0-0|0>\n"
             "    1 '<r/>' s=1000 <||0-0|0>\n"
             "  256 'd' text='two' raw='TWO' ph='' rule='d' t=0-10 f=0-0 s=1000 <TWO||0-0|1000>\n"
             "    64 'two' text='two' raw='TWO' ph='' rule='d' t=0-10 f=0-0 s=0 <TWO||0-0|0>\n"
             "    1 '<r/>' s=1000 <||0-0|0>\n"
             "  64 'please' text='please' raw='PLEASE' ph='' rule='r' t=0-10 f=0-0 s=0 <PLEASE||0-0|0>\n"
             "  1 '<r/>' s=1000 <||0-0|0>\n"
             "stored SCORE=0 SPT_VERSION=2 symbols: NR:r NR:d TER:one END_OF_RULE:<r/> NR:d TER:two END_OF_RULE:<r/> TER:please END_OF_RULE:<r/> tokens: ONE//0/0/0/0 TWO//0/0/0/0 PLEASE//0/0/0/0\n"},
        {"multi-word terminals tokenise two ways", "root $r;\n$r = (\"new york\" | new | york) city;\n", "New York city",
         {},
         "list <NEW||0-0|0> <YORK||0-0|0> <CITY||0-0|0>\n"
             "list <NEW YORK||0-0|0> <CITY||0-0|0>\n"
             "tree score=1000 $r[\"new york\",\"city\"]\n"
             "256 'r' text='new york city' raw='NEW YORK CITY' ph='' rule='r' t=0-10 f=0-0 s=1000 <NEW YORK CITY||0-0|1000>\n"
             "  64 'new york' text='new york' raw='NEW YORK' ph='' rule='r' t=0-10 f=0-0 s=0 <NEW YORK||0-0|0>\n"
             "  64 'city' text='city' raw='CITY' ph='' rule='r' t=0-10 f=0-0 s=0 <CITY||0-0|0>\n"
             "  1 '<r/>' s=1000 <||0-0|0>\n"
             "stored SCORE=0 SPT_VERSION=2 symbols: NR:r TER:new york TER:city END_OF_RULE:<r/> tokens: NEW YORK//0/0/0/0 CITY//0/0/0/0\n"},
        {"tags and rule references rated by interpretation",
         "tag-format <semantics/1.0>;\nroot $order;\n$order = $want $item {out = rules.item};\n$want = i want;\n"
         "$item = pizza {out = 'p'} | coffee;\n",
         "i want pizza", {},
         "list <I||0-0|0> <WANT||0-0|0> <PIZZA||0-0|0>\n"
             "tree score=1000 $order[$want[\"i\",\"want\"],$item[\"pizza\",{!{out = 'p'}!}],{!{out = rules.item}!}]\n"
             "256 'order' text='i want pizza' raw='I WANT PIZZA' ph='' rule='order' t=0-10 f=0-0 s=1000 <I WANT PIZZA||0-0|1000>\n"
             "  256 'want' text='i want' raw='I WANT' ph='' rule='want' t=0-10 f=0-0 s=1000 <I WANT||0-0|1000>\n"
             "    64 'i' text='i' raw='I' ph='' rule='want' t=0-10 f=0-0 s=0 <I||0-0|0>\n"
             "    64 'want' text='want' raw='WANT' ph='' rule='want' t=0-10 f=0-0 s=0 <WANT||0-0|0>\n"
             "    1 '<r/>' s=1000 <||0-0|0>\n"
             "  256 'item' text='pizza' raw='PIZZA' ph='' rule='item' t=0-10 f=0-0 s=1000 <PIZZA||0-0|1000>\n"
             "    64 'pizza' text='pizza' raw='PIZZA' ph='' rule='item' t=0-10 f=0-0 s=0 <PIZZA||0-0|0>\n"
             "    128 'out = 'p'' text='out = 'p'' raw='out = 'p'' ph='' rule='item' t=10-10 f=1-1 s=1000 <||0-0|0>\n"
             "    1 '<r/>' s=1000 <||0-0|0>\n"
             "  128 'out = rules.item' text='out = rules.item' raw='out = rules.item' ph='' rule='order' t=10-10 f=1-1 s=1000 <||0-0|0>\n"
             "  1 '<r/>' s=1000 <||0-0|0>\n"
             "stored SCORE=0 SPT_VERSION=2 symbols: NR:order NR:want TER:i TER:want END_OF_RULE:<r/> NR:item TER:pizza TAG:out = 'p' END_OF_RULE:<r/> TAG:out = rules.item END_OF_RULE:<r/> tokens: I//0/0/0/0 WANT//0/0/0/0 PIZZA//0/0/0/0\n"},
        {"garbage takes an unknown word", "root $r;\n$r = $GARBAGE please;\n", "anything please", {},
         "list <ANYTHING||0-0|0|oov> <PLEASE||0-0|0>\n"
             "tree score=1000 $r[\"please\"]\n"
             "256 'r' text='please' raw='PLEASE' ph='' rule='r' t=0-10 f=0-0 s=1000 <PLEASE||0-0|1000>\n"
             "  64 'please' text='please' raw='PLEASE' ph='' rule='r' t=0-10 f=0-0 s=0 <PLEASE||0-0|0>\n"
             "  1 '<r/>' s=1000 <||0-0|0>\n"
             "stored SCORE=0 SPT_VERSION=2 symbols: NR:r TER:please END_OF_RULE:<r/> tokens: PLEASE//0/0/0/0\n"},
        {"recognised words keep phonemes, frames and confidences",
         "tag-format <semantics/1.0>;\nroot $r;\n$r = $a {x = $a} $b;\n$a = hello;\n$b = big world;\n", nullptr,
         {{"hello", "hh ax l ow", 0, 30, 800, false},
          {"big", "b ih g", 31, 50, 400, false},
          {"WORLD", "w er l d", 51, 90, 900, false}},
         "list <hello|hh ax l ow|0-30|800> <big|b ih g|31-50|400> <WORLD|w er l d|51-90|900>\n"
             "tree score=691 $r[$a[\"hello\"],{!{x = $a}!},$b[\"big\",\"world\"]]\n"
             "256 'r' text='hello big world' raw='HELLO BIG WORLD' ph='hh ax l ow & b ih g & w er l d' rule='r' t=0-910 f=0-90 s=691 <HELLO BIG WORLD|hh ax l ow & b ih g & w er l d|0-0|691>\n"
             "  256 'a' text='hello' raw='HELLO' ph='hh ax l ow' rule='a' t=0-310 f=0-30 s=800 <HELLO|hh ax l ow|0-0|800>\n"
             "    64 'hello' text='hello' raw='HELLO' ph='hh ax l ow' rule='a' t=0-310 f=0-30 s=800 <HELLO|hh ax l ow|0-30|800>\n"
             "    1 '<r/>' s=800 <||0-0|0>\n"
             "  128 'x = $a' text='x = $a' raw='x = $a' ph='' rule='r' t=310-310 f=31-31 s=691 <||0-0|0>\n"
             "  256 'b' text='big world' raw='BIG WORLD' ph='b ih g & w er l d' rule='b' t=310-910 f=31-90 s=635 <BIG WORLD|b ih g & w er l d|0-0|635>\n"
             "    64 'big' text='big' raw='BIG' ph='b ih g' rule='b' t=310-510 f=31-50 s=400 <BIG|b ih g|31-50|400>\n"
             "    64 'world' text='world' raw='WORLD' ph='w er l d' rule='b' t=510-910 f=51-90 s=900 <WORLD|w er l d|51-90|900>\n"
             "    1 '<r/>' s=635 <||0-0|0>\n"
             "  1 '<r/>' s=691 <||0-0|0>\n"
             "stored SCORE=-3696 SPT_VERSION=2 symbols: NR:r NR:a TER:hello END_OF_RULE:<r/> TAG:x = $a NR:b TER:big TER:world END_OF_RULE:<r/> END_OF_RULE:<r/> tokens: HELLO/hh ax l ow/0/30/800/0 BIG/b ih g/31/50/400/0 WORLD/w er l d/51/90/900/0\n"},
        {"a rule without words and an optional part left out", "root $r;\n$r = a $t [b] {end};\n$t = {only};\n", "a",
         {},
         "list <A||0-0|0>\n"
             "tree score=1000 $r[\"a\",$t[{!{only}!}],{!{end}!}]\n"
             "256 'r' text='a' raw='A' ph='' rule='r' t=0-10 f=0-0 s=1000 <A||0-0|1000>\n"
             "  64 'a' text='a' raw='A' ph='' rule='r' t=0-10 f=0-0 s=0 <A||0-0|0>\n"
             "  256 't' text='' raw='' ph='' rule='t' t=10-10 f=1-1 s=1000 <||0-0|1000>\n"
             "    128 'only' text='only' raw='only' ph='' rule='t' t=10-10 f=1-1 s=1000 <||0-0|0>\n"
             "    1 '<r/>' s=1000 <||0-0|0>\n"
             "  128 'end' text='end' raw='end' ph='' rule='r' t=10-10 f=1-1 s=1000 <||0-0|0>\n"
             "  1 '<r/>' s=1000 <||0-0|0>\n"
             "stored SCORE=0 SPT_VERSION=2 symbols: NR:r TER:a NR:t TAG:only END_OF_RULE:<r/> TAG:end END_OF_RULE:<r/> tokens: A//0/0/0/0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // $GARBAGE is the language pack's.
        if (std::string(c.grammar).find("$GARBAGE") != std::string::npos && !clsGrammarParser::BuiltinGrammarPath)
            continue;
        // Grammar and parser are made anew for each case, so no token list or parse can carry over
        // from the case before.
        ABNF_Grammar grammar;
        // Only bits 1 and 4 of the result count as failure here; other bits may be set. A failed
        // ASSERT leaves the whole test, so the cases after it do not run.
        ASSERT_EQ(grammar.LoadGrammarFromBuffer((std::string(kHeader) + c.grammar).c_str()) & 5, 0);
        CompiledGrammarParser parser;
        // The grammar has to be loaded before either parse call below.
        parser.LoadGrammar(grammar);
        if (c.text) {
            parser.ParseText(c.text);
        } else {
            // The recogniser's record is read, never changed.
            const clsTypedBTS record = Recognised(c.words);
            // Counted before the parse, so that an entry added to or removed from the record shows
            // up as a different number afterwards.
            const size_t entries = record.EntryCount();
            parser.ParseSREOutput(record);
            EXPECT_EQ(record.EntryCount(), entries);
            // The rule texts of the tree are in capitals, so this also shows that the capitals
            // were not written back into the caller's record.
            EXPECT_STREQ(record.GetString("FCO", 0), c.words[0].word);
        }
        EXPECT_EQ(DumpParses(parser), c.expected);
    }
}

}  // namespace
