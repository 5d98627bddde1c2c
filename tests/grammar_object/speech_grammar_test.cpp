// The grammar object: its three forms and their flags through every operation
// from each start state, the stored grammar file, copies and callbacks, header
// access, terminals, and compiled grammars fetched from a URL.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/ScratchDir.h"
#include "grammar_api/SpeechGrammar.h"
#include "grammar_fetch/LoopbackServers.h"
#include "grammar_sources/ABNF_Grammar.h"
#include "parsing/CompiledGrammarParser.h"
#include "parsing/GrammarLabelIdSet.h"

namespace {

// Exercises a grammar object that can hold one grammar in three forms: source, compiled parser and
// stored file. A table runs each listed operation from each start state and compares the flags
// that tell which forms are current. Later tests follow single paths: save and load, a bare
// compiled image, recovery from a refused image, copies, header edits, message bodies and a fetch
// over HTTP. The grammars kCities and kOther share no word, so parsing boston or alpha tells which
// of the two an object holds.
const char kCities[] =
    "#ABNF 1.0 UTF-8;\nlanguage en-US;\ntag-format <semantics/1.0.2006>;\nroot $city;\n"
    "$city = boston {out = \"BOS\"} | \"new york\" {out = \"NYC\"};\n";
const char kOther[] = "#ABNF 1.0 UTF-8;\nlanguage en-US;\nroot $x;\n$x = alpha | bravo;\n";

// The digits stand for source, compiled form and stored file, in that order. An object loaded from
// a stored file is at 011: it can parse at once, but its source still has to be rebuilt. At 110
// source and compiled form agree and no stored file matches them.
std::string Flags(const SpeechGrammar& g) {
    return std::string(g.grammar_current ? "1" : "0") + (g.parser_current ? "1" : "0") +
           (g.file_current ? "1" : "0");
}

// The tree holds the source under TQSG_GRAMMAR_BTS and the compiled image under TQSG_PARSER_BTS; a
// later test damages first one, then the other.
clsTypedBTS Saved(const char* text) {
    SpeechGrammar g;
    EXPECT_EQ(g.LoadGrammarFromBuffer(text), 0);
    clsTypedBTS file(4096);
    g.SaveGrammarToBTS(file);
    return file;
}

// This is the compiled form alone, so a grammar loaded from it has no source text to rebuild its
// rules from.
clsTypedBTS ImageOf(const char* text) {
    SpeechGrammar g;
    EXPECT_EQ(g.LoadGrammarFromBuffer(text), 0);
    return g.SREGrammarFormat();
}

// The image with its rule table damaged: it passes the format check, but the
// compiled form refuses it.
clsTypedBTS Spoilt(clsTypedBTS image) {
    // The parameter is taken by value, so a const image can be passed in. RULE_TABLE is
    // overwritten with a single byte inside the map, and the map then goes back under its own key
    // so that the returned image carries the damage.
    clsTypedBTS map(4096);
    image.GetBTS(map, "PRODUCTION_MAP", true, -1);
    map.AddVoid("x", 1, "RULE_TABLE", -1);
    image.AddBTS(map, "PRODUCTION_MAP", -1, 0);
    return image;
}

// Ways to get a grammar object into a start state.
struct Start {
    const char* name;
    std::function<void(SpeechGrammar&)> make;
    const char* flags;
};

// The order is a contract: the flag lists in the operation table are indexed by position in this
// vector, so adding or moving a start state means changing every row there too.
const std::vector<Start>& Starts() {
    static const std::vector<Start> starts = {
        {"new", [](SpeechGrammar&) {}, "110"},
        {"loaded", [](SpeechGrammar& g) { g.LoadGrammarFromBuffer(kCities); }, "110"},
        {"stored", [](SpeechGrammar& g) {
             clsTypedBTS file = Saved(kCities);
             g.LoadGrammarFromBTS(file);
         }, "011"},
        {"copied", [](SpeechGrammar& g) {
             // The source object is destroyed when this lambda returns, so later operations on g
             // must work from what the assignment handed over: the compiled form and the stored
             // file, but no source form.
             SpeechGrammar source;
             source.LoadGrammarFromBuffer(kCities);
             g = source;
         }, "011"},
        {"bare image", [](SpeechGrammar& g) {
             clsTypedBTS image = ImageOf(kCities);
             g.LoadGrammarFromBTS(image);
         }, "110"},
    };
    return starts;
}

TEST(SpeechGrammar, FlagsAfterEachOperationFromEachStartState) {
    struct Op {
        const char* name;
        std::function<void(SpeechGrammar&)> run;
        // Flags afterwards for each start state, in the order of Starts().
        std::vector<const char*> flags;
    };
    // Reads that the compiled form can answer, such as GetHeader and ParseText, leave a stored
    // object at 011. ValidateGrammar and GetGrammarTextABNF need the source, so they rebuild it
    // and reach 111 with the file still valid. Edits drop the file: AddRule and Mode also drop the
    // compiled form (100), while TagFormat keeps it (110). A save takes 110 to 111, but does not
    // rebuild the source of an object at 011.
    const std::vector<Op> ops = {
        {"LoadGrammarFromBuffer", [](SpeechGrammar& g) { g.LoadGrammarFromBuffer(kOther); },
         {"110", "110", "110", "110", "110"}},
        {"LoadGrammarFromBTS of a stored file", [](SpeechGrammar& g) {
             clsTypedBTS file = Saved(kOther);
             g.LoadGrammarFromBTS(file);
         }, {"011", "011", "011", "011", "011"}},
        {"LoadGrammarFromBTS of a grammar log", [](SpeechGrammar& g) {
             ABNF_Grammar source;
             source.LoadGrammarFromBuffer(kOther);
             clsTypedBTS tree(4096);
             source.SaveGrammarToBTS(tree);
             g.LoadGrammarFromBTS(tree);
         }, {"100", "100", "100", "100", "100"}},
        {"AddRule", [](SpeechGrammar& g) { g.AddRule("extra", "word"); }, {"100", "100", "100", "100", "100"}},
        {"ResetGrammar", [](SpeechGrammar& g) { g.ResetGrammar(); }, {"100", "100", "100", "100", "100"}},
        {"ValidateGrammar", [](SpeechGrammar& g) { g.ValidateGrammar(); }, {"110", "110", "111", "111", "110"}},
        {"Mode", [](SpeechGrammar& g) { g.Mode("dtmf"); }, {"100", "100", "100", "100", "100"}},
        {"TagFormat", [](SpeechGrammar& g) { g.TagFormat("semantics/1.0"); }, {"110", "110", "110", "110", "110"}},
        {"GetHeader", [](SpeechGrammar& g) { g.GetHeader(); }, {"110", "110", "011", "011", "110"}},
        {"GetGrammarTextABNF", [](SpeechGrammar& g) {
             TQSTRING::fString text;
             g.GetGrammarTextABNF(text);
         }, {"110", "110", "111", "111", "110"}},
        {"SRGSGrammarLog", [](SpeechGrammar& g) {
             clsTypedBTS log(4096);
             g.SRGSGrammarLog(log);
         }, {"110", "110", "011", "011", "110"}},
        {"ParseText", [](SpeechGrammar& g) { g.ParseText("boston"); }, {"110", "110", "011", "011", "110"}},
        {"SaveGrammarToBTS", [](SpeechGrammar& g) {
             clsTypedBTS out(4096);
             g.SaveGrammarToBTS(out);
         }, {"111", "111", "011", "011", "111"}},
    };
    for (size_t s = 0; s < Starts().size(); ++s) {
        const Start& start = Starts()[s];
        SpeechGrammar fresh;
        start.make(fresh);
        EXPECT_EQ(Flags(fresh), start.flags) << start.name;
        for (const Op& op : ops) {
            SCOPED_TRACE(std::string(start.name) + " then " + op.name);
            SpeechGrammar g;
            start.make(g);
            op.run(g);
            EXPECT_EQ(Flags(g), op.flags[s]);
            // Source or stored file has to be current after every operation, because the compiled
            // form alone cannot give the source back. An object at 010 could still parse but no
            // longer be edited correctly.
            EXPECT_TRUE(g.grammar_current || g.file_current);
        }
    }
}

TEST(SpeechGrammar, TheStoredFileParsesAtOnceAndRebuildsItsSourceWhenNeeded) {
    SpeechGrammar g;
    EXPECT_FALSE(g.IsConceptPhraseGrammar());
    clsTypedBTS empty(4096);
    EXPECT_EQ(g.SaveGrammarToBTS(empty), 0);
    EXPECT_TRUE(g.file_current);

    clsTypedBTS file = Saved(kCities);
    EXPECT_TRUE(SpeechGrammar::ValidSpeechGrammarBTS(file));
    SpeechGrammar loaded;
    ASSERT_EQ(loaded.LoadGrammarFromBTS(file), 0);
    EXPECT_EQ(loaded.ParseText("new york"), 1);
    EXPECT_FALSE(loaded.grammar_current);
    // Called without an argument this only reads, and must not rebuild the source. With an
    // argument it is an edit, and leaves the source current.
    EXPECT_STREQ(loaded.TagFormat(), "semantics/1.0.2006");
    EXPECT_FALSE(loaded.grammar_current);
    ASSERT_EQ(loaded.AddRule("extra", "word"), 0);
    EXPECT_TRUE(loaded.grammar_current);
    TQSTRING::fString text;
    loaded.GetGrammarTextABNF(text);
    EXPECT_NE(std::string(text.c_str()).find("boston"), std::string::npos);
    EXPECT_NE(std::string(text.c_str()).find("$extra"), std::string::npos);
}

TEST(SpeechGrammar, LoadsOfRecordTreesThatAreNoGrammar) {
    SpeechGrammar g;
    clsTypedBTS nothing(4096);
    // One unrelated entry gives a tree that is not empty and yet no grammar. Its result, 4,
    // differs from the 1 of a refused image and the 2 of a load that recovered with a warning.
    nothing.AddInt(1, "X", -1);
    EXPECT_EQ(g.LoadGrammarFromBTS(nothing), 4);
}

TEST(SpeechGrammar, ABareImageEmptiesTheSourceFormFirst) {
    SpeechGrammar g;
    ASSERT_EQ(g.LoadGrammarFromBuffer(kOther), 0);
    clsTypedBTS image = ImageOf(kCities);
    ASSERT_EQ(g.LoadGrammarFromBTS(image), 0);
    // boston comes from the image and alpha from the grammar loaded before it, so 1 and 0 together
    // show a replacement and not a merge.
    EXPECT_EQ(g.ParseText("boston"), 1);
    EXPECT_EQ(g.ParseText("alpha"), 0);
    // Neither an edit nor a save brings back the grammar held before.
    clsTypedBTS saved(4096);
    g.SaveGrammarToBTS(saved);
    SpeechGrammar back;
    ASSERT_EQ(back.LoadGrammarFromBTS(saved), 0);
    back.AddRule("extra", "charlie");
    TQSTRING::fString text;
    back.GetGrammarTextABNF(text);
    EXPECT_EQ(std::string(text.c_str()).find("alpha"), std::string::npos) << text.c_str();
    g.AddRule("extra", "charlie");
    g.GetGrammarTextABNF(text);
    EXPECT_EQ(std::string(text.c_str()).find("alpha"), std::string::npos) << text.c_str();

    // An image the compiled form refuses leaves the empty grammar, marked so.
    clsTypedBTS spoilt = Spoilt(ImageOf(kCities));
    SpeechGrammar h;
    ASSERT_EQ(h.LoadGrammarFromBuffer(kOther), 0);
    EXPECT_EQ(h.LoadGrammarFromBTS(spoilt), 1);
    // The old grammar is already gone when the image is refused. What remains is an empty source
    // with nothing compiled, so neither the old word nor the image's word parses.
    EXPECT_EQ(Flags(h), "100");
    EXPECT_EQ(h.ParseText("alpha"), 0);
    EXPECT_EQ(h.ParseText("boston"), 0);
}

// The emptied grammar form of a bare image takes the image's label: whatever
// comes after the load, the label held before never comes back.
TEST(SpeechGrammar, ABareImageLeavesNoTraceOfTheLabelHeldBefore) {
    SpeechGrammar b;
    ASSERT_EQ(b.LoadGrammarFromBuffer(kCities), 0);
    b.Label("LabelB");
    const clsTypedBTS image = b.SREGrammarFormat();
    // Saves the grammar and walks down to one label, for example TQSG_PARSER_BTS, then
    // TQSG_HEADER, then LABEL. An absent key gives (none), which keeps it apart from a label that
    // is present but blank.
    auto saved_label = [](const SpeechGrammar& g, const char* form, const char* header, const char* key) {
        clsTypedBTS file(4096), sub(4096), leaf(4096);
        g.SaveGrammarToBTS(file);
        file.GetBTS(sub, form, true, -1);
        sub.GetBTS(leaf, header, true, -1);
        const char* label = leaf.GetString(key, -1);
        return std::string(label ? label : "(none)");
    };
    struct Case {
        const char* after;
        std::function<std::string(SpeechGrammar&)> label;
    } cases[] = {
        {"nothing", [](SpeechGrammar& g) { return std::string(g.Label()); }},
        {"a save: the source header",
         [&](SpeechGrammar& g) { return saved_label(g, "TQSG_GRAMMAR_BTS", "HEADER_BTS", "LABEL"); }},
        {"a save: the grammar log",
         [&](SpeechGrammar& g) { return saved_label(g, "TQSG_GRAMMAR_BTS", "GRAM_PARSER_LOG", "GP_LABEL"); }},
        {"a save: the compiled header",
         [&](SpeechGrammar& g) { return saved_label(g, "TQSG_PARSER_BTS", "TQSG_HEADER", "LABEL"); }},
        {"the grammar log",
         [](SpeechGrammar& g) {
             clsTypedBTS log(4096);
             const char* label = g.SRGSGrammarLog(log).GetString("GP_LABEL", -1);
             return std::string(label ? label : "(none)");
         }},
        {"an edit",
         [](SpeechGrammar& g) {
             EXPECT_EQ(g.AddRule("extra", "charlie"), 0);
             return std::string(g.Label());
         }},
        {"a save, a load of it and an edit",
         [](SpeechGrammar& g) {
             clsTypedBTS file(4096);
             g.SaveGrammarToBTS(file);
             SpeechGrammar back;
             EXPECT_EQ(back.LoadGrammarFromBTS(file), 0);
             EXPECT_EQ(back.AddRule("extra", "charlie"), 0);
             return std::string(back.Label());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.after);
        SpeechGrammar g;
        ASSERT_EQ(g.LoadGrammarFromBuffer(kOther), 0);
        g.Label("LabelA");
        clsTypedBTS copy = image;
        ASSERT_EQ(g.LoadGrammarFromBTS(copy), 0);
        EXPECT_EQ(c.label(g), "LabelB");
    }

    // An image the compiled form refuses leaves no label at all.
    clsTypedBTS spoilt = Spoilt(image);
    SpeechGrammar h;
    ASSERT_EQ(h.LoadGrammarFromBuffer(kOther), 0);
    h.Label("LabelA");
    EXPECT_EQ(h.LoadGrammarFromBTS(spoilt), 1);
    EXPECT_STREQ(h.Label(), "");
    EXPECT_EQ(saved_label(h, "TQSG_GRAMMAR_BTS", "HEADER_BTS", "LABEL"), "");
}

// A stored file whose compiled image is refused but whose source compiles is
// a warning: the grammar is compiled from the source at once, the caller
// hears why, and a save writes a sound image again.
TEST(SpeechGrammar, AStoredFileWhoseImageIsRefusedComesBackFromItsSource) {
    struct Heard {
        std::vector<std::pair<std::string, int>> messages;
        static void Keep(const char* text, int level, void* user) {
            static_cast<Heard*>(user)->messages.emplace_back(text, level);
        }
    } heard;
    clsTypedBTS file = Saved(kCities);
    clsTypedBTS image(4096);
    file.GetBTS(image, "TQSG_PARSER_BTS", true, -1);
    // Only the compiled half is replaced, so the source can still be compiled. The same file is
    // used again at the end of the test, after its source has been broken too.
    file.AddBTS(Spoilt(image), "TQSG_PARSER_BTS", -1, 0);
    SpeechGrammar g;
    g.RegisterLoggingCallback(&Heard::Keep, &heard);
    EXPECT_EQ(g.LoadGrammarFromBTS(file), 2);
    EXPECT_EQ(heard.messages,
              (std::vector<std::pair<std::string, int>>{
                  {"The stored compiled grammar was refused; the grammar was compiled from its stored source instead.",
                   2}}));
    EXPECT_EQ(Flags(g), "110") << "compiled at once; the refused image is not kept";
    EXPECT_EQ(g.ParseText("boston"), 1);
    EXPECT_STREQ(g.TagFormat(), "semantics/1.0.2006");

    clsTypedBTS saved(4096);
    g.SaveGrammarToBTS(saved);
    SpeechGrammar again;
    // A result of 0 instead of 2 shows that the save wrote a newly compiled image in place of the
    // refused one.
    EXPECT_EQ(again.LoadGrammarFromBTS(saved), 0);
    EXPECT_EQ(again.ParseText("new york"), 1);

    // A source that does not load either leaves a failed load.
    clsTypedBTS source(4096);
    // The text lies three records down: TQSG_GRAMMAR_BTS, GRAM_PARSER_LOG, GP_GRAM_BTS. Each level
    // is taken out into its own tree, so the changes go back from the inside out; storing an outer
    // level first would store it without the edit.
    file.GetBTS(source, "TQSG_GRAMMAR_BTS", true, -1);
    clsTypedBTS log(4096), document(4096);
    source.GetBTS(log, "GRAM_PARSER_LOG", true, -1);
    log.GetBTS(document, "GP_GRAM_BTS", true, 0);
    // Whichever of the two keys exists gets the broken text, so that no good copy is left to load.
    // Its only rule opens a group and does not close it.
    for (const char* key : {"GP_TANS", "GP_RAW_TEXT"})
        if (document.KeyExists(key, -1)) document.AddString("#ABNF 1.0 UTF-8;\nroot $a;\n$a = (b;\n", key, -1);
    log.AddBTS(document, "GP_GRAM_BTS", 0, 0);
    source.AddBTS(log, "GRAM_PARSER_LOG", -1, 0);
    file.AddBTS(source, "TQSG_GRAMMAR_BTS", -1, 0);
    // The file must still pass the format check, or the failure below could come from that check
    // and not from the source.
    ASSERT_TRUE(SpeechGrammar::ValidSpeechGrammarBTS(file));
    EXPECT_EQ(g.LoadGrammarFromBTS(file), 1);
}

TEST(SpeechGrammar, CopiesAndAssignmentsAndTheirCallbacks) {
    struct Log {
        int messages = 0;
        static void Count(const char*, int, void* user) { ++static_cast<Log*>(user)->messages; }
    };
    Log source_log, target_log;
    SpeechGrammar source;
    source.RegisterLoggingCallback(&Log::Count, &source_log);
    ASSERT_EQ(source.LoadGrammarFromBuffer(kCities), 0);

    SpeechGrammar copy(source);
    EXPECT_EQ(Flags(copy), "011");
    EXPECT_EQ(copy.ParseText("boston"), source.ParseText("boston"));
    EXPECT_STREQ(copy.Language(), source.Language());
    // The copy reports to nobody.
    const int before = source_log.messages;
    // An unclosed group is refused with a message. The target further down gets one for the same
    // call, so the silence here comes from the copy having no callback.
    copy.AddRule("broken", "(");
    EXPECT_EQ(source_log.messages, before);
    // An edit on the copy changes only the copy.
    copy.AddRule("extra", "charlie");
    EXPECT_EQ(copy.ParseText("charlie"), 0);  // not reachable from the root
    TQSTRING::fString a, b;
    copy.GetGrammarTextABNF(a);
    source.GetGrammarTextABNF(b);
    EXPECT_NE(std::string(a.c_str()).find("charlie"), std::string::npos);
    EXPECT_EQ(std::string(b.c_str()).find("charlie"), std::string::npos);

    // An assignment keeps the target's callback, in both forms.
    SpeechGrammar target;
    target.RegisterLoggingCallback(&Log::Count, &target_log);
    target = source;
    // The target has only the compiled form and the file at this point, so AddRule must first
    // rebuild the source form, and that new form has to report to the target's callback as well.
    target.AddRule("broken", "(");
    EXPECT_GT(target_log.messages, 0);
    EXPECT_EQ(source_log.messages, before);
    // Self-assignment must not empty the object before copying from it. The parse also shows that
    // the refused rule left the rest of the grammar usable.
    target = target;
    EXPECT_EQ(target.ParseText("boston"), 1);
}

TEST(SpeechGrammar, HeaderSettersAndReads) {
    SpeechGrammar g;
    ASSERT_EQ(g.LoadGrammarFromBuffer(kCities), 0);
    ASSERT_EQ(g.ParseText("boston"), 1);
    // A tag format keeps the parse; the mode drops it.
    EXPECT_STREQ(g.TagFormat("semantics/1.0"), "semantics/1.0");
    EXPECT_EQ(g.NumberOfParses(), 1);
    EXPECT_TRUE(g.parser_current);
    // An unrecognised mode comes back as voice, and the call still drops the compiled form and its
    // parses.
    EXPECT_STREQ(g.Mode("anything"), "voice");
    EXPECT_FALSE(g.parser_current);
    EXPECT_EQ(g.NumberOfParses(), 0);
    EXPECT_STREQ(g.Mode("dtmf"), "dtmf");
    EXPECT_STREQ(g.Label("cities"), "cities");
    EXPECT_STREQ(g.Language("fr-fr"), "FR-FR");
    // The label reaches the compiled image.
    clsTypedBTS header(4096);
    g.SREGrammarFormat().GetBTS(header, "TQSG_HEADER", true, -1);
    EXPECT_STREQ(header.GetString("LABEL", -1), "cities");
    EXPECT_EQ(g.GrammarFormat(), 1);
    EXPECT_EQ(g.NumberOfMetaProperties(), 0);
    EXPECT_THROW(g.MetaPropertyKey(0), std::out_of_range);
    EXPECT_THROW(g.MetaPropertyValue(-1), std::out_of_range);
    EXPECT_THROW(g.GetParseTree(g.NumberOfParses()), std::out_of_range);
}

TEST(SpeechGrammar, AConceptGrammarsLogIsOneAnswerWhateverIsCached) {
    SpeechGrammar g;
    ASSERT_EQ(g.AddPhrase("answer", "yes"), 0);
    clsTypedBTS uncached(4096);
    // The first log is taken before any save, the second once a save has made the stored file
    // current. Equal bytes mean a caller cannot tell from the log whether a stored file was there.
    g.SRGSGrammarLog(uncached);
    clsTypedBTS file(4096);
    g.SaveGrammarToBTS(file);
    clsTypedBTS cached(4096);
    g.SRGSGrammarLog(cached);
    std::vector<unsigned char> x, y;
    uncached.WriteBTSImage(x);
    cached.WriteBTSImage(y);
    EXPECT_EQ(x, y);
    EXPECT_GT(uncached.EntryCount(), 0u);
}

TEST(SpeechGrammar, TerminalsSkipTheWildcardAtTheHeadOfTheRun) {
    SpeechGrammar g;
    ASSERT_EQ(g.LoadGrammarFromBuffer(kOther), 0);
    std::vector<std::string> words;
    for (SpeechGrammar::TerminalIterator it = g.TerminalsBegin(); it != g.TerminalsEnd(); ++it) words.push_back(*it);
    EXPECT_EQ(words, (std::vector<std::string>{"alpha", "bravo"}));
    EXPECT_EQ(g.TerminalSize(), 2);
    SpeechGrammar::TerminalIterator end = g.TerminalsEnd();
    // Stepping past the end is not held at the end, so a loop that compares with TerminalsEnd must
    // not jump over it.
    ++end;
    EXPECT_NE(end, g.TerminalsEnd());
    SpeechGrammar none;
    EXPECT_EQ(none.TerminalsBegin(), none.TerminalsEnd());
    EXPECT_EQ(none.TerminalSize(), 0);
}

TEST(SpeechGrammar, AMessageBodyCarriesTheIdAndTheImageOfTheLatestEdit) {
    SpeechGrammar g;
    ASSERT_EQ(g.LoadGrammarFromBuffer(kOther), 0);
    // Compiling before the edit leaves an outdated image behind, which would be sent if the
    // message were built without compiling again.
    g.SREGrammarFormat();
    // This replaces the root rule x, which makes charlie reachable. A separate rule would not do:
    // in the copy test charlie stands in the unreferenced rule extra and does not parse.
    ASSERT_EQ(g.AddRule("x", "alpha | bravo | charlie"), 0);
    ASSERT_FALSE(g.parser_current);
    clsTypedBTS tree(4096);
    // Planted to show that the message builder clears the tree it is given before filling it.
    tree.AddString("left over", "STALE", -1);
    make_grammar_msg_bts(tree, g);
    EXPECT_TRUE(g.parser_current);
    EXPECT_EQ(tree.GetDataType("STALE", -1), clsTypedBTS::BTS_NONE);

    GrammarMessageBody body;
    ASSERT_EQ(body.load_from_bts(tree), 0);
    EXPECT_TRUE(body.id() == g.ID());
    std::vector<unsigned char> sent, held;
    body.compiled_grammar_bts().WriteBTSImage(sent);
    g.SREGrammarFormat().WriteBTSImage(held);
    EXPECT_EQ(sent, held);
    SpeechGrammar received;
    clsTypedBTS image = body.compiled_grammar_bts();
    ASSERT_EQ(received.LoadGrammarFromBTS(image), 0);
    EXPECT_EQ(received.ParseText("charlie"), 1);
}

// A static file server over a scratch folder, for the compiled-grammar fetch.
class CompiledGrammarFromUrl : public ::testing::Test {
protected:
    // The files are written before the server starts, and the test body waits until the port
    // answers. After a fatal failure here gtest skips the body but still runs TearDown, so Stop
    // may be called with no server started.
    void SetUp() override {
        ASSERT_FALSE(dir_.Path().empty());
        clsTypedBTS file = Saved(kCities);
        ASSERT_EQ(file.WriteBTSFile((dir_.Path() + "/cities.bts").c_str()), 0);
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the server can read it.
        std::ofstream(dir_.Path() + "/text.txt") << "no record tree";
        port_ = fetchtest::FreeLoopbackPort();
        ASSERT_TRUE(server_.Start({fetchtest::kPython, "-m", "http.server", std::to_string(port_), "--bind",
                                   "127.0.0.1", "--directory", dir_.Path()}));
        ASSERT_TRUE(fetchtest::WaitForPort(port_, 10000));
    }
    void TearDown() override { server_.Stop(); }
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + "/" + path;
    }
    // Declared before server_ and therefore destroyed after it, so the folder object outlives the
    // process object that serves it.
    tq_test::ScratchDir dir_{"tq_url"};
    int port_ = 0;
    fetchtest::ChildProcess server_;
};

// Three outcomes are kept apart: 0 for a loaded grammar, -1 for bytes that arrived but are no
// record tree, and 1 when there was nothing to read, as with a null URL or a missing file.
TEST_F(CompiledGrammarFromUrl, FetchedLocalAndRefused) {
    SpeechGrammar g;
    EXPECT_EQ(g.LoadCompiledGrammarFromURL(nullptr), 1);
    EXPECT_EQ(g.LoadCompiledGrammarFromURL(""), 1);
    ASSERT_EQ(g.LoadCompiledGrammarFromURL(Url("cities.bts").c_str()), 0);
    EXPECT_EQ(g.ParseText("boston"), 1);
    // Bytes that are no record tree.
    EXPECT_EQ(g.LoadCompiledGrammarFromURL(Url("text.txt").c_str()), -1);
    // A 404 is tried as a local path: it is none.
    EXPECT_EQ(g.LoadCompiledGrammarFromURL(Url("missing.bts").c_str()), 1);
    // A local stored file.
    SpeechGrammar local;
    EXPECT_EQ(local.LoadCompiledGrammarFromURL((dir_.Path() + "/cities.bts").c_str()), 0);
    EXPECT_EQ(local.ParseText("new york"), 1);
}

}  // namespace
