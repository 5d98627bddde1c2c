// The parallel parser's lifecycle and failures: the report table (time and
// memory limits, caught exceptions, grammars and sets that do not load) with
// levels, messages and what survives; construction, copies, assignment,
// LoadGrammar and Reset, each followed by a parse.
#include <algorithm>

#include "distributed_parser/DistributedParserTestUtil.h"
#include "parsing/RunAgenda.h"

using namespace dp_test;

namespace {

// One call of the logging callback as a value. Comparing whole vectors of these checks number,
// order, text and level together, so an extra or missing report fails as well as a wrong one.
struct Report {
    std::string message;
    int level;
    bool operator==(const Report& o) const { return message == o.message && level == o.level; }
};

// Lets a failed comparison print reports as "level: message" instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const Report& r) { return out << r.level << ": " << r.message; }

// The callback for RegisterLoggingCallback. Its data must point to a live vector of reports for as
// long as the parser may report; the text is copied into a string, so it need not outlast the
// call.
void Collect(const char* message, int level, void* data) {
    static_cast<std::vector<Report>*>(data)->push_back({message, level});
}

// The agenda clock: each reading is `step` ms after the one before; once armed,
// the `throw_at`-th reading throws instead.
struct TestClock {
    // Everything is static because the agenda takes its clock as a plain function without context.
    // The values therefore carry over between tests, and the fixture has to clear them.
    static DWORD step;
    // Runs on from test to test, so a test can count only on the distance between two readings.
    static DWORD now;
    // Zero means disarmed; 1 makes the very next reading throw, 2 the one after it.
    static int throw_at;
    static DWORD Read() {
        // With 1 the decrement gives 0 and throws; the counter then stays at 0, so each arming
        // throws once and later readings work again. The thrown value is an int, so a handler for
        // std::exception alone would not catch it.
        if (throw_at > 0 && --throw_at == 0) throw 42;
        // A step of 0 freezes the clock, so no run can seem to take any time.
        return now += step;
    }
};
DWORD TestClock::step = 0;
DWORD TestClock::now = 0;
int TestClock::throw_at = 0;

// Follows the grammar's name directly in the message, with no space between "grammar" and the name
// either: "...processing grammarg1. Possible...".
const char kInitialTimeoutTail[] = ". Possible left recursion or infinite null input expansion.  Validate grammar.";
// One text for both limits while making transitions; the level tells them apart, -6 for time and
// -7 for memory.
const char kLimit[] =
    "DistributedParser timeout while processing grammar.  Possible left recursion or infinitenull input "
    "expansion.  Validate grammar.";

class Failures : public WithDictionary {
protected:
    // The base builds the dictionary first. The clock starts frozen and disarmed, so a test can
    // build its parser undisturbed and set the clock just before the call it examines.
    void SetUp() override {
        WithDictionary::SetUp();
        SetAgendaClock(&TestClock::Read);
        TestClock::step = 0;
        TestClock::throw_at = 0;
    }
    // The clock is shared by the whole process, so tests outside this fixture must not be left
    // reading it.
    void TearDown() override { SetAgendaClock(nullptr); }

    // Runs `step` with standard output captured; the reports it made.
    template <class Step>
    std::vector<Report> Reported(DistributedParser& p, Step step, std::string* out = nullptr) {
        std::vector<Report> reports;
        // Registered just before the step, so reports made while the parser was being set up are
        // not in the list.
        p.RegisterLoggingCallback(&Collect, &reports);
        testing::internal::CaptureStdout();
        step();
        const std::string printed = testing::internal::GetCapturedStdout();
        // Standard output must hold exactly the reported messages, one per line and in the same
        // order. The two channels are thus checked against each other before the caller looks at
        // the texts.
        std::string expected;
        for (const Report& r : reports) expected += r.message + "\n";
        EXPECT_EQ(printed, expected);
        if (out) *out = printed;
        return reports;
    }

    // Looks each id up backwards in the word table. The names come out in capitals, as the table
    // holds them, and sorted by text, so that expectations do not depend on which ids the
    // dictionary gives. An unknown id shows as "?".
    std::vector<std::string> Words(const std::vector<DistributedStateTransitionPair>& ts) {
        std::vector<std::string> out;
        for (const auto& t : ts) {
            std::string w = "?";
            for (const auto& entry : words.ids)
                if (entry.second == t.transition.id) w = entry.first;
            // Comes after the table search so that the end id reads "END" whatever the search
            // gave.
            if (t.transition.id == kEnd) w = "END";
            out.push_back(w);
        }
        std::sort(out.begin(), out.end());
        return out;
    }
};

// Each reading 150000 ms later: an agenda run passes its limit at its second
// expansion.
TEST_F(Failures, InitialExpansionOutOfTime) {
    // The first grammar needs no rule beyond $r and finishes. The second has "world" when the
    // limit stops it on the way through $s and $u, so "no" is missing and 2 + 1 = 3 transitions
    // remain.
    auto p = Parser({"root $r;\n$r = hello | yes;\n", "root $r;\n$r = world | $s;\n$s = $u;\n$u = no;\n"});
    // Set after the parser is built, so only CreateInitialStates sees time pass.
    TestClock::step = 150000;
    int n = 0;
    const auto reports = Reported(*p, [&] { n = p->CreateInitialStates(); });
    EXPECT_EQ(reports, (std::vector<Report>{
                           {std::string("DistributedParser timeout while processing grammarg1") + kInitialTimeoutTail, 1}}));
    // The other grammar, and what the timed-out one had finished, survive.
    EXPECT_EQ(n, 3);
    EXPECT_EQ(Words(Transitions(*p)), (std::vector<std::string>{"HELLO", "WORLD", "YES"}));
}

// Everything the parser offers along a sentence, by word rather than id (ids
// depend on the words of the whole set): at each step the transitions with
// their scores and dumps, then the step to the next word; the trees at the end.
std::vector<std::string> Walk(DistributedParser& p, const WordIds& words, const std::string& sentence) {
    std::vector<std::string> out;
    auto word = [&](long id) {
        if (id == kEnd) return std::string("END");
        for (const auto& entry : words.ids)
            if (entry.second == id) return entry.first;
        return std::string("?");
    };
    const std::vector<SpeechToken> tokens = Sentence(words, sentence);
    DistributedParserPath path;
    p.Reset();
    p.CreateInitialStates();
    for (size_t i = 0;; ++i) {
        const auto ts = Transitions(p);
        std::vector<std::string> level;
        for (const auto& t : ts) {
            std::ostringstream dump;
            dump << word(t.transition.id) << ' ' << t.transition.score << ' ' << t.state.score << ' '
                 << t.transition << ' ' << t.state;
            level.push_back(dump.str());
        }
        std::sort(level.begin(), level.end());
        out.insert(out.end(), level.begin(), level.end());
        const long id = i < tokens.size() ? words.Of(tokens[i].Word()) : kEnd;
        const DistributedStateTransitionPair* t = Find(ts, id);
        if (!t) {
            out.push_back("no transition");
            return out;
        }
        path.Append(DistributedParserPath::Element(t->transition, i < tokens.size() ? tokens[i] : SpeechToken()));
        if (i == tokens.size()) break;
        p.CreateTransitions(t->state);
    }
    p.CreateParseTrees(path);
    for (const std::string& tree : Printed(p)) out.push_back(tree);
    return out;
}

// A left-recursive grammar stops at once, wherever it stands in the set: it is
// reported at its position, and the other grammar offers exactly what it
// offers alone, utterance after utterance, with the shared store nowhere near
// its limit. The same holds for an endless expansion after a word.
TEST_F(Failures, AnEndlessGrammarStopsAtOnceAndSparesTheOthers) {
    const std::string good = "root $r;\n$r = hello $x;\n$x = world;\n";
    const std::string endless = "root $r;\n$r = $r yes | no;\n";
    const std::string endless_after_word = "root $r;\n$r = hello $x;\n$x = $x a | b;\n";
    auto alone = Parser({good});
    const std::vector<std::string> expected = Walk(*alone, words, "hello world");
    ASSERT_EQ(expected.back(), "$r[\"hello\",$x[\"world\"]]");

    struct Case {
        const char* name;
        std::vector<std::string> set;
        std::vector<Report> reports;  // of the initial expansion
        bool at_transition;           // the endless expansion comes after "hello"
    };
    const Case cases[] = {
        {"endless grammar first", {endless, good},
         {{std::string("DistributedParser timeout while processing grammarg0") + kInitialTimeoutTail, 0}}, false},
        {"endless grammar second", {good, endless},
         {{std::string("DistributedParser timeout while processing grammarg1") + kInitialTimeoutTail, 1}}, false},
        {"endless after a word", {endless_after_word}, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        words = WordIds();
        auto p = Parser(c.set);
        for (int utterance = 0; utterance < 2; ++utterance) {
            SCOPED_TRACE(utterance);
            if (!c.at_transition) {
                const auto reports = Reported(*p, [&] { p->CreateInitialStates(); });
                EXPECT_EQ(reports, c.reports);
                std::vector<std::string> walked;
                Reported(*p, [&] { walked = Walk(*p, words, "hello world"); });
                EXPECT_EQ(walked, expected);
            } else {
                std::vector<std::string> walked;
                const auto reports = Reported(*p, [&] { walked = Walk(*p, words, "hello b"); });
                EXPECT_EQ(reports, (std::vector<Report>{{kLimit, -7}}));
                EXPECT_EQ(walked.back(), "no transition");
            }
            EXPECT_FALSE(p->HistoryManager().OverMemoryLimit());
            EXPECT_LT(p->HistoryManager().MemoryEstimate(), PCFG_StackHistoryManager::kMemoryLimit / 100);
        }
    }
}

TEST_F(Failures, ExceptionWhileMakingInitialStates) {
    auto p = Parser({"root $r;\n$r = hello | yes;\n", "root $r;\n$r = world;\n"});
    TestClock::throw_at = 1;  // the first grammar's agenda run
    int n = 0;
    const auto reports = Reported(*p, [&] { n = p->CreateInitialStates(); });
    EXPECT_EQ(reports, (std::vector<Report>{{"DistributedParser threw an exception when processing initial states", -1}}));
    // Unlike a timeout, the exception costs the first grammar both its words; the second grammar
    // is still handled and gives the one transition left.
    EXPECT_EQ(n, 1);
    EXPECT_EQ(Words(Transitions(*p)), std::vector<std::string>{"WORLD"});
}

TEST_F(Failures, TransitionsOutOfTimeOrMemoryOrThrowing) {
    // After "hello" two stacks: the first expands $a (two expansions, or none
    // when the memory limit stops it first), the second $b.
    const char* body = "root $r;\n$r = hello world | hello $a | hello $b;\n$a = $c;\n$c = one;\n$b = yes;\n";
    // The clock settings and the memory flag bring about one failure per row; reports and words
    // say what the call must report and which transitions survive it, the words sorted as Words
    // returns them.
    struct Case {
        const char* name;
        DWORD step;
        int throw_at;
        bool memory;
        std::vector<Report> reports;
        std::vector<std::string> words;
    };
    // The stack before "world" needs no expansion, so WORLD is in every row. On time, the run for
    // $a has already gathered "one" when it stops, and $b is not reached. On memory, neither $a
    // nor $b gives a word. On the exception, $a is lost but $b still gives "yes".
    const Case cases[] = {
        {"the time limit: stacks gathered so far are kept, later ones not handled", 150000, 0, false,
         {{kLimit, -6}}, {"ONE", "WORLD"}},
        {"the memory limit: the same text, level -7", 0, 0, true, {{kLimit, -7}}, {"WORLD"}},
        {"an exception: the next stack is handled", 0, 1, false,
         {{"DistributedParser threw exception while transitioning", -1}}, {"WORLD", "YES"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each round builds a new parser that fills the table again, so it starts empty.
        words = WordIds();
        auto p = Parser({body});
        p->CreateInitialStates();
        // Find points into the list it is given, so the pair is copied out before that list goes
        // away.
        const DistributedStateTransitionPair hello = *Find(Transitions(*p), words.Of("hello"));
        // One stack for each alternative of $r; without all three the rows would not test what
        // they name.
        ASSERT_EQ(hello.state.stacks->size(), 3);
        // The clock is armed only now: the state after "hello" had to be made without a failure.
        TestClock::step = c.step;
        TestClock::throw_at = c.throw_at;
        // Raising the flag by hand puts the parser in the state of a reached memory limit without
        // having to use up the memory.
        if (c.memory) p->HistoryManager().failed = true;
        int n = 0;
        const auto reports = Reported(*p, [&] { n = p->CreateTransitions(hello.state); });
        EXPECT_EQ(reports, c.reports);
        EXPECT_EQ(n, static_cast<int>(c.words.size()));
        EXPECT_EQ(Words(Transitions(*p)), c.words);
        // The next round builds its parser and initial states under a frozen clock again.
        TestClock::step = 0;
        TestClock::throw_at = 0;
    }
}

// A grammar image that does not load is reported and leaves no trace of the
// grammar it replaces; a tree that holds no set is reported too.
TEST_F(Failures, GrammarsAndSetsThatDoNotLoad) {
    auto p = Parser({"root $r;\n$r = hello;\n"});
    std::vector<Report> reports;
    p->RegisterLoggingCallback(&Collect, &reports);

    CompiledGrammar good = Compile("root $r;\n$r = yes;\n");
    // A copy of a good grammar's tree gets an empty tree as its production map. AppendGrammarFile
    // still accepts it, so the failure shows up only when the parser loads the set.
    clsTypedBTS broken = good.SREGrammarFormat();
    broken.AddBTS(clsTypedBTS(4096), "PRODUCTION_MAP", -1, 0);
    SREGrammarSet set;
    ASSERT_TRUE(set.AppendGrammarFile(broken, nullptr, nullptr, 1.0));
    testing::internal::CaptureStdout();
    p->LoadGrammar(set);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "DistributedParser could not load grammar 0\n");
    EXPECT_EQ(reports, (std::vector<Report>{{"DistributedParser could not load grammar 0", -1}}));
    p->RetrieveWords(&WordIds::Callback, dictionary.get(), &words);
    // The grammar that failed still counts as one, but it gives no initial state. Had the old
    // grammar survived, "hello" would have given one here.
    EXPECT_EQ(p->NumberOfActiveGrammars(), 1);
    EXPECT_EQ(p->CreateInitialStates(), 0);

    // An empty tree. The constructor has no callback to report to yet, so the message can be seen
    // on standard output alone, and in contrast to the failed grammar above the count is 0.
    clsTypedBTS not_a_set(4096);
    testing::internal::CaptureStdout();
    DistributedParser from_tree(not_a_set);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "DistributedParser could not load the grammar set\n");
    EXPECT_EQ(from_tree.NumberOfActiveGrammars(), 0);
    EXPECT_EQ(from_tree.CreateInitialStates(), 0);
    EXPECT_FALSE(from_tree.HasNextTransition());
}

class Lifecycle : public WithDictionary {
protected:
    // The trees of one sentence, or {"no path"}.
    std::vector<std::string> Parse(DistributedParser& p, const std::string& sentence) {
        DistributedParserPath path;
        // The marker keeps a sentence that cannot be followed apart from a path that yields no
        // trees.
        if (!Follow(p, words, Sentence(words, sentence), path)) return {"no path"};
        p.CreateParseTrees(path);
        return Printed(p);
    }
};

TEST_F(Lifecycle, ConstructionAndStoredSets) {
    DistributedParser empty;
    // A parser made without a set counts one active grammar, though it has no words and no
    // transitions.
    EXPECT_EQ(empty.NumberOfActiveGrammars(), 1);
    EXPECT_EQ(empty.CreateInitialStates(), 0);
    EXPECT_FALSE(empty.HasNextTransition());
    EXPECT_EQ(empty.NumberOfWordsInGrammar(), 0);

    // The set goes through its stored form and back. "yes" belongs to the second grammar, so
    // parsing it below shows that more than the first was restored.
    SREGrammarSet set = SetOf({"root $r;\n$r = hello;\n", "root $r;\n$r = yes;\n"});
    clsTypedBTS tree(4096);
    set.SRGSLogToBTS(tree);
    ASSERT_TRUE(set.SaveToFile(tree));
    DistributedParser stored(tree);
    EXPECT_EQ(stored.NumberOfActiveGrammars(), 2);
    // The end id and the word ids are set up before parsing: completion is grouped under the end
    // id, and words without ids give no transitions.
    stored.SetSpecialSymbols(kStart, kEnd, kWildcard);
    stored.RetrieveWords(&WordIds::Callback, dictionary.get(), &words);
    EXPECT_EQ(Parse(stored, "yes"), std::vector<std::string>{"$r[\"yes\"]"});
}

TEST_F(Lifecycle, LoadGrammarReplacesEverythingThatPointsIntoTheGrammars) {
    auto p = Parser({"root $r;\n$r = hello world;\n"});
    // Taken before the load, because the old id is what must no longer lead to a symbol of the
    // replaced grammar.
    const long hello = words.Of("hello");
    ASSERT_EQ(Parse(*p, "hello world"), std::vector<std::string>{"$r[\"hello\",\"world\"]"});

    SREGrammarSet next = SetOf({"root $r;\n$r = yes no;\n", "root $q;\n$q = no;\n"});
    p->LoadGrammar(next);
    auto range = p->id_to_symbol_equal_range(hello);
    EXPECT_TRUE(range.first == range.second);
    EXPECT_EQ(p->NumberOfWordsInGrammar(), 0);
    EXPECT_EQ(p->NumberOfParses(), 0);
    EXPECT_FALSE(p->HasNextTransition());
    // The special ids stay; words need retrieving again.
    EXPECT_EQ(p->EndOfParse(), kEnd);
    EXPECT_EQ(p->CreateInitialStates(), 0);
    p->RetrieveWords(&WordIds::Callback, dictionary.get(), &words);
    // "yes" and "no" make two: "no" stands in both grammars but counts once.
    EXPECT_EQ(p->NumberOfWordsInGrammar(), 2);
    EXPECT_EQ(Parse(*p, "yes no"), std::vector<std::string>{"$r[\"yes\",\"no\"]"});
    EXPECT_EQ(Parse(*p, "no"), std::vector<std::string>{"$q[\"no\"]"});
}

TEST_F(Lifecycle, CopiesAndAssignment) {
    std::vector<Report> reports;
    auto p = Parser({"root $r;\n$r = hello [world];\n"});
    p->RegisterLoggingCallback(&Collect, &reports);
    ASSERT_EQ(Parse(*p, "hello"), std::vector<std::string>{"$r[\"hello\"]"});

    // A copy: the callback and grammars, nothing else; the special ids start at -1.
    DistributedParser copy(*p);
    // The source parser has kEnd here, so -1 shows that the id was not taken over.
    EXPECT_EQ(copy.EndOfParse(), -1);
    EXPECT_EQ(copy.NumberOfParses(), 0);
    EXPECT_EQ(copy.NumberOfWordsInGrammar(), 0);
    EXPECT_TRUE(copy.id_to_symbol_equal_range(words.Of("hello")).first ==
                copy.id_to_symbol_equal_range(words.Of("hello")).second);
    testing::internal::CaptureStdout();
    // The callback was registered on the source only, yet the report reaches its vector through
    // the copy.
    copy.ReportError(3, "from the copy");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "from the copy\n");
    EXPECT_EQ(reports, (std::vector<Report>{{"from the copy", 3}}));
    copy.SetSpecialSymbols(kStart, kEnd, kWildcard);
    copy.RetrieveWords(&WordIds::Callback, dictionary.get(), &words);
    EXPECT_EQ(Parse(copy, "hello world"), std::vector<std::string>{"$r[\"hello\",\"world\"]"});

    // Assignment: the target's tables go, its special ids stay.
    words = WordIds();
    auto target = Parser({"root $r;\n$r = yes;\n"});
    const long yes = words.Of("yes");
    // The start id is made different from the source's, so the check after the assignment can tell
    // a kept id from a copied one.
    target->SetSpecialSymbols(kStart + 10, kEnd, kWildcard);
    *target = *p;
    EXPECT_EQ(target->StartOfParse(), kStart + 10);
    EXPECT_EQ(target->NumberOfWordsInGrammar(), 0);
    EXPECT_TRUE(target->id_to_symbol_equal_range(yes).first == target->id_to_symbol_equal_range(yes).second);
    EXPECT_EQ(target->NumberOfParses(), 0);
    EXPECT_FALSE(target->HasNextTransition());
    target->RetrieveWords(&WordIds::Callback, dictionary.get(), &words);
    // "hello" is a word of the source's grammar and not of the target's old one, so the grammars
    // did change hands.
    EXPECT_EQ(Parse(*target, "hello"), std::vector<std::string>{"$r[\"hello\"]"});
    *target = *target;
    // No words were retrieved after the self-assignment, so it must have kept the tables that an
    // assignment from another parser drops.
    EXPECT_EQ(Parse(*target, "hello world"), std::vector<std::string>{"$r[\"hello\",\"world\"]"});
}

TEST_F(Lifecycle, ResetKeepsGrammarsAndWords) {
    auto p = Parser({"root $r;\n$r = hello;\n"});
    ASSERT_EQ(Parse(*p, "hello"), std::vector<std::string>{"$r[\"hello\"]"});
    // Leaves a transition waiting, so that the check after Reset has something to show as cleared.
    p->CreateInitialStates();
    ASSERT_TRUE(p->HasNextTransition());
    p->Reset();
    EXPECT_FALSE(p->HasNextTransition());
    EXPECT_EQ(p->NumberOfParses(), 0);
    // The count goes back to 1, not to 0.
    EXPECT_EQ(p->HistoryManager().count, 1);
    auto range = p->id_to_symbol_equal_range(words.Of("hello"));
    EXPECT_FALSE(range.first == range.second);
    // Parses without retrieving words again, which works only because Reset left the word table in
    // place.
    EXPECT_EQ(Parse(*p, "hello"), std::vector<std::string>{"$r[\"hello\"]"});
}

}  // namespace
