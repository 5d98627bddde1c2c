// The grammar-log views over hand-built records, logs and sets (their edge
// cases and forged counts), and over real logs of the grammar source object:
// plain, edited, GrXML and with external references.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <stdexcept>
#include <string>

#include "LogViewsTestUtil.h"
#include "grammar_api/clsGrammarForDisplay.h"
#include "grammar_sources/ABNF_Grammar.h"
#include "parsing/SREGrammarSet.h"

using logviews_test::Abnf;
using logviews_test::DataDir;
using logviews_test::DocumentRecord;

namespace {

// A grammar log set keeps its count under the first key at index -1 and its logs under the second
// at indexes 0, 1 and so on; the hand-built sets below follow that layout.
const char kNumberOfLogs[] = "NUMBER_SRGS_GRAMMAR_LOG";
const char kLog[] = "SRGS_GRAMMAR_LOG";

// Copies the text into a std::string, so that EXPECT_EQ compares characters rather than pointers
// and a failure prints both sides.
std::string S(const TQSTRING::fString& s) { return s.c_str(); }

// One record and what the view must show after loading it: fill writes the entries into an empty
// record, and the members from result onwards are expectations. The uri member is compared only
// when result is 0.
struct RecordCase {
    const char* name;
    std::function<void(clsTypedBTS&)> fill;
    int result;
    const char* original;
    int originalFormat;
    const char* final;
    int finalFormat;
    const char* uri;
    bool equivalent;
};

TEST(GrammarView, DocumentRecords) {
    // The cases fix an order of precedence: an edited text wins over everything else, then the
    // format decides which entry is the final text. Format 1 takes the raw text and format 2 the
    // translation; both finals are reported as format 1.
    const RecordCase cases[] = {
        {"edited: only the current text shows",
         [](clsTypedBTS& r) {
             // The stored format 1 and the raw text are both hidden by the edit: the original
             // comes back empty with format 0, and the two texts do not count as equivalent.
             r.AddInt(1, GP_GRAM_FORMAT, -1);
             r.AddString("raw", GP_RAW_TEXT, -1);
             r.AddString("edited", GP_MODIFIED, -1);
             r.AddString("a.gram", GP_URI, -1);
         },
         0, "", 0, "edited", 1, "a.gram", false},
        {"GrXML: the translation is the final text",
         [](clsTypedBTS& r) {
             r.AddInt(2, GP_GRAM_FORMAT, -1);
             // The GrXML source is in the record, yet the view gives an empty original. Only its
             // format, 2, is shown, and the texts still count as equivalent.
             r.AddString("<grammar/>", GP_RAW_TEXT, -1);
             r.AddString("translated", GP_TANS, -1);
             r.AddString("b.grxml", GP_URI, -1);
         },
         0, "", 2, "translated", 1, "b.grxml", true},
        {"ABNF: the source is both texts",
         [](clsTypedBTS& r) {
             r.AddInt(1, GP_GRAM_FORMAT, -1);
             r.AddString("source", GP_RAW_TEXT, -1);
             r.AddString("c.gram", GP_URI, -1);
         },
         0, "source", 1, "source", 1, "c.gram", true},
        {"no URI",
         [](clsTypedBTS& r) {
             // The load before this one set "old.gram", so the empty URI expected here also shows
             // that a missing entry clears the old value.
             r.AddInt(1, GP_GRAM_FORMAT, -1);
             r.AddString("source", GP_RAW_TEXT, -1);
         },
         0, "source", 1, "source", 1, "", true},
        {"no format: the raw text as original only",
         [](clsTypedBTS& r) { r.AddString("raw", GP_RAW_TEXT, -1); }, 0, "raw", 0, "", 0, "", false},
        {"format 3", [](clsTypedBTS& r) {
             // A format other than 1 or 2 fails the load, but the number itself stays readable as
             // the original format.
             r.AddInt(3, GP_GRAM_FORMAT, -1);
             r.AddString("raw", GP_RAW_TEXT, -1);
         },
         1, "", 3, "", 0, "", false},
        {"format of another type", [](clsTypedBTS& r) {
             // A format stored as a string reads as -1, which keeps it apart from a missing
             // format, which reads as 0.
             r.AddString("1", GP_GRAM_FORMAT, -1);
             r.AddString("raw", GP_RAW_TEXT, -1);
         },
         1, "", -1, "", 0, "", false},
        {"edited text of another type", [](clsTypedBTS& r) { r.AddInt(5, GP_MODIFIED, -1); }, 1, "", 0, "", 0, "",
         false},
        {"ABNF without its text", [](clsTypedBTS& r) { r.AddInt(1, GP_GRAM_FORMAT, -1); }, 1, "", 1, "", 0, "", false},
        {"GrXML without its translation", [](clsTypedBTS& r) {
             // The raw text is no substitute for the missing translation: the load gives 1 and the
             // final text stays empty with format 0.
             r.AddInt(2, GP_GRAM_FORMAT, -1);
             r.AddString("<grammar/>", GP_RAW_TEXT, -1);
         },
         1, "", 2, "", 0, "", false},
        {"nothing", [](clsTypedBTS&) {}, 1, "", 0, "", 0, "", false},
    };
    // One view for every case: each load starts from a view that an earlier
    // case filled, so what a load leaves over shows.
    clsGrammarForDisplay view;
    for (const RecordCase& c : cases) {
        SCOPED_TRACE(c.name);
        clsTypedBTS full = DocumentRecord("old.gram", "old text");
        // A failed preload ends the whole test, since the checks after it would no longer prove
        // that old values are cleared.
        ASSERT_EQ(view.LoadFromBTS(full), 0);
        clsTypedBTS record(4096);
        c.fill(record);
        EXPECT_EQ(view.LoadFromBTS(record), c.result);
        EXPECT_EQ(S(view.getOriginalGrammar()), c.original);
        EXPECT_EQ(view.OriginalGrammarFormat(), c.originalFormat);
        EXPECT_EQ(S(view.getFinalGrammar()), c.final);
        EXPECT_EQ(view.FinalGrammarFormat(), c.finalFormat);
        // After a failed load the URI is left open, while the texts, the formats and the
        // equivalence are checked for failures too.
        if (c.result == 0) {
            EXPECT_EQ(S(view.getURI()), c.uri);
        }
        EXPECT_EQ(view.IsOriginalFinalEquivalent(), c.equivalent);
    }
}

// Builds a log with the label "orders" and the given count, then lets the callback add to it or
// replace entries. The callback runs last so that what it writes under a key already used takes
// effect. A negative count such as -5 is converted to unsigned long and so wraps to a huge value
// before it is stored.
clsTypedBTS LogWith(int count, std::function<void(clsTypedBTS&)> more = nullptr) {
    clsTypedBTS log(4096);
    log.AddString("orders", GP_LABEL, -1);
    log.AddInt(static_cast<unsigned long>(count), GP_NUM_OF_GRAM, -1);
    // Calling an empty std::function throws, and the default argument is one.
    if (more) more(log);
    return log;
}

// One log and the state expected after loading it. The URIs show which records were kept, since a
// failing record is left out of the vector while the others stay.
struct LogCase {
    const char* name;
    clsTypedBTS log;
    int result;
    std::vector<std::string> uris;  // of the views held, in order
    unsigned int topLevel;
};

TEST(GrammarLogView, Logs) {
    // Gives a callback that stores count records at indexes 0 to count - 1: records(3) adds g0, g1
    // and g2. The inner lambda copies count because it is called after the outer one has returned.
    auto records = [](int count) {
        return [count](clsTypedBTS& log) {
            for (int i = 0; i < count; ++i)
                log.AddBTS(DocumentRecord("g" + std::to_string(i), "text"), GP_GRAM_BTS, i, 0);
        };
    };
    const LogCase cases[] = {
        {"three records", LogWith(3, records(3)), 0, {"g0", "g1", "g2"}, 0},
        {"count 0", LogWith(0), 1, {}, 0},
        {"count equal to the top-level index", LogWith(1, [&](clsTypedBTS& log) {
             // With one record the only valid index is 0, so a top-level index of 1 fails the
             // load. No record is kept, although g0 itself is sound, but the index 1 is still
             // reported.
             records(1)(log);
             log.AddInt(1, GP_ROOT_IDX, -1);
         }),
         1, {}, 1},
        {"stored top-level index kept", LogWith(3, [&](clsTypedBTS& log) {
             records(3)(log);
             // 2 is the highest index that three records allow.
             log.AddInt(2, GP_ROOT_IDX, -1);
         }),
         0, {"g0", "g1", "g2"}, 2},
        {"second record without its text", LogWith(3, [&](clsTypedBTS& log) {
             // The sound records go in first, so that the broken one then replaces g1 at index 1.
             // The load gives 1 but keeps the other two, which moves g2 from index 2 in the log to
             // position 1 in the view.
             records(3)(log);
             clsTypedBTS broken(4096);
             broken.AddInt(1, GP_GRAM_FORMAT, -1);
             log.AddBTS(broken, GP_GRAM_BTS, 1, 0);
         }),
         1, {"g0", "g2"}, 0},
        {"record that is no tree", LogWith(2, [&](clsTypedBTS& log) {
             records(2)(log);
             // A string takes the place of record 0, so g1 becomes the first view held.
             log.AddString("x", GP_GRAM_BTS, 0);
         }),
         1, {"g1"}, 0},
        {"no count", clsTypedBTS(4096), 1, {}, 0},
        {"count of another type", LogWith(0, [&](clsTypedBTS& log) {
             // A real record is present and the string reads "1", so a view that converted the
             // string would show g0. None is expected.
             records(1)(log);
             log.AddString("1", GP_NUM_OF_GRAM, -1);
         }),
         1, {}, 0},
        // Forged counts are refused at once, not looped over.
        {"negative count", LogWith(-5, records(1)), 1, {}, 0},
        {"count past the entries", LogWith(INT_MAX, records(2)), 1, {}, 0},
    };
    clsGrammarLogForDisplay view;
    for (const LogCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The view is filled with g0 and g1 before each case, so a load that fails early without
        // clearing would still show them.
        clsTypedBTS full = LogWith(2, records(2));
        ASSERT_EQ(view.LoadFromBTS(full), 0);
        // The table is const, so the load works on a copy of the case's log.
        clsTypedBTS log(c.log);
        EXPECT_EQ(view.LoadFromBTS(log), c.result);
        std::vector<std::string> uris;
        for (const clsGrammarForDisplay& g : view.getGrammarVector()) uris.push_back(S(g.getURI()));
        EXPECT_EQ(uris, c.uris);
        EXPECT_EQ(view.getTopLvlGrammarIdx(), c.topLevel);
        // The bare tree of the "no count" case has no label, so there the "orders" of the preload
        // must be gone. Every other case carries the label, and it must show even when the load
        // fails.
        EXPECT_EQ(S(view.getLabel()), c.log.KeyExists(GP_LABEL, -1) ? "orders" : "");
    }
}

// Unlike LogWith, this stores nothing of its own: count and logs both come from the callback.
clsTypedBTS SetWith(std::function<void(clsTypedBTS&)> fill) {
    clsTypedBTS set(4096);
    fill(set);
    return set;
}

// A log with one sound record, so that it loads without error. The label is written a second time,
// over the "orders" that LogWith put there.
clsTypedBTS LabelledLog(const char* label) {
    clsTypedBTS log = LogWith(1, [](clsTypedBTS& l) { l.AddBTS(DocumentRecord("g", "t"), GP_GRAM_BTS, 0, 0); });
    log.AddString(label, GP_LABEL, -1);
    return log;
}

TEST(GrammarLogSetView, Sets) {
    struct SetCase {
        const char* name;
        clsTypedBTS set;
        int result;
        std::vector<std::string> labels;
    };
    // The stated count and the logs stored are given separately so that they can disagree: logs(0,
    // {"first"}) stores one log under a count of 0.
    auto logs = [](int count, std::vector<const char*> labels) {
        return [count, labels](clsTypedBTS& set) {
            set.AddInt(static_cast<unsigned long>(count), kNumberOfLogs, -1);
            for (size_t i = 0; i < labels.size(); ++i) set.AddBTS(LabelledLog(labels[i]), kLog, static_cast<long>(i), 0);
        };
    };
    // A count of 0 gives -1 for a set, where a single log with a count of 0 gives 1. A missing,
    // negative or too large count gives 1 in both views.
    const SetCase cases[] = {
        {"two logs, each with its label", SetWith(logs(2, {"first", "second"})), 0, {"first", "second"}},
        {"count 0", SetWith(logs(0, {"first"})), -1, {}},
        {"no count", clsTypedBTS(4096), 1, {}},
        {"a log that fails", SetWith([&](clsTypedBTS& set) {
             logs(3, {"first", "second", "third"})(set);
             // A log with a count of 0 fails to load, and here it replaces "second". The set then
             // reports 1 but keeps the logs on either side.
             set.AddBTS(LogWith(0), kLog, 1, 0);
         }),
         1, {"first", "third"}},
        {"negative count", SetWith(logs(-1, {"first"})), 1, {}},
        {"count past the entries", SetWith(logs(INT_MAX, {"first"})), 1, {}},
    };
    clsGrammarLogSetForDisplay view;
    for (const SetCase& c : cases) {
        SCOPED_TRACE(c.name);
        // An "earlier" among the labels would mean that the load did not clear the view first.
        clsTypedBTS full = SetWith(logs(1, {"earlier"}));
        ASSERT_EQ(view.LoadFromBTS(full), 0);
        clsTypedBTS set(c.set);
        EXPECT_EQ(view.LoadFromBTS(set), c.result);
        std::vector<std::string> labels;
        for (const clsGrammarLogForDisplay& log : view.getGrammarLogVector()) labels.push_back(S(log.getLabel()));
        EXPECT_EQ(labels, c.labels);
    }
}

TEST(GrammarLogView, IndexesClampToTheLastElementAndAnEmptyViewThrows) {
    clsTypedBTS log = LogWith(3, [](clsTypedBTS& l) {
        for (int i = 0; i < 3; ++i) l.AddBTS(DocumentRecord("g" + std::to_string(i), "t"), GP_GRAM_BTS, i, 0);
    });
    clsGrammarLogForDisplay view;
    ASSERT_EQ(view.LoadFromBTS(log), 0);
    EXPECT_EQ(S(view.getGrammar(1).getURI()), "g1");
    // Three records have the indexes 0 to 2, so 7 falls back to 2.
    EXPECT_EQ(S(view.getGrammar(7).getURI()), "g2");
    // Read as a signed int this index would be -1; it too has to reach the last record, not the
    // first.
    EXPECT_EQ(S(view.getGrammar(UINT_MAX).getURI()), "g2");

    clsTypedBTS set(4096);
    set.AddInt(2, kNumberOfLogs, -1);
    set.AddBTS(LabelledLog("first"), kLog, 0, 0);
    set.AddBTS(LabelledLog("second"), kLog, 1, 0);
    clsGrammarLogSetForDisplay sets;
    ASSERT_EQ(sets.LoadFromBTS(set), 0);
    EXPECT_EQ(S(sets.getGrammarLog(7).getLabel()), "second");

    // With no elements there is no last one to fall back to, so the call throws.
    EXPECT_THROW(clsGrammarLogForDisplay().getGrammar(0), std::out_of_range);
    EXPECT_THROW(clsGrammarLogSetForDisplay().getGrammarLog(0), std::out_of_range);
}

// The source view is copied, then loaded with an empty tree. Copies that shared its storage would
// lose their records along with it.
TEST(GrammarLogView, CopiesAreIndependentOfLaterLoads) {
    clsTypedBTS log = LogWith(1, [](clsTypedBTS& l) { l.AddBTS(DocumentRecord("g", "text"), GP_GRAM_BTS, 0, 0); });
    log.AddInt(0, GP_ROOT_IDX, -1);
    clsGrammarLogForDisplay view;
    ASSERT_EQ(view.LoadFromBTS(log), 0);
    const clsGrammarLogForDisplay copy(view);
    clsGrammarLogForDisplay assigned;
    assigned = view;
    // Self-assignment must leave the contents whole, which the loop below checks on this same
    // object.
    clsGrammarLogForDisplay& self = assigned;
    assigned = self;

    clsTypedBTS empty(4096);
    EXPECT_EQ(view.LoadFromBTS(empty), 1);
    // The cast gives both list elements one pointer type; without it the list type cannot be
    // deduced, as only copy is const.
    for (const clsGrammarLogForDisplay* v : {&copy, static_cast<const clsGrammarLogForDisplay*>(&assigned)}) {
        // Stops before getGrammar(0), which throws on an empty view.
        ASSERT_EQ(v->getGrammarVector().size(), 1u);
        EXPECT_EQ(S(v->getGrammar(0).getOriginalGrammar()), "text");
        EXPECT_EQ(S(v->getLabel()), "orders");
    }
}

// ---- real logs of the grammar source object ----

class RealLogs : public ::testing::Test {
protected:
    // The log the grammar hands out, as its view.
    static clsGrammarLogForDisplay ViewOf(ABNF_Grammar& g) {
        clsGrammarLogForDisplay view;
        // EXPECT rather than ASSERT, because ASSERT returns without a value and this function has
        // to return a view.
        EXPECT_EQ(view.LoadFromBTS(*g.SRGSGrammarLog()), 0);
        return view;
    }
    std::string Path(const char* name) {
        // Tests that read files skip themselves when the data folder is not set, before they use a
        // path from here.
        if (DataDir().empty()) return "";
        return DataDir() + "/" + name;
    }
};

TEST_F(RealLogs, PlainGrammar) {
    ABNF_Grammar g;
    const std::string text = Abnf("$a = yes | no;", "a");
    ASSERT_EQ(g.LoadGrammarFromBuffer(text.c_str()), 0);
    // The label is set after the load and before the log is requested, and the log must carry it.
    g.Label("answers");
    const clsGrammarLogForDisplay view = ViewOf(g);
    EXPECT_EQ(S(view.getLabel()), "answers");
    EXPECT_EQ(view.getTopLvlGrammarIdx(), 0u);
    ASSERT_EQ(view.getGrammarVector().size(), 1u);
    const clsGrammarForDisplay& doc = view.getGrammar(0);
    EXPECT_EQ(S(doc.getOriginalGrammar()), text);
    EXPECT_EQ(S(doc.getFinalGrammar()), text);
    EXPECT_EQ(doc.OriginalGrammarFormat(), 1);
    EXPECT_TRUE(doc.IsOriginalFinalEquivalent());
    // Text loaded from a buffer has no file name, so a fixed name stands as its URI.
    EXPECT_EQ(S(doc.getURI()), GP_BUFFER_GRAMMAR);
}

TEST_F(RealLogs, EditedGrammarShowsItsCurrentText) {
    ABNF_Grammar g;
    ASSERT_EQ(g.LoadGrammarFromBuffer(Abnf("$a = yes | no;", "a").c_str()), 0);
    ASSERT_EQ(g.AddRule("b", "maybe"), 0);
    TQSTRING::fString current;
    // The expected text comes from the grammar itself after the edit, so the test does not depend
    // on how the rules are laid out.
    g.GetGrammarTextABNF(current);
    const clsGrammarLogForDisplay view = ViewOf(g);
    ASSERT_EQ(view.getGrammarVector().size(), 1u);
    const clsGrammarForDisplay& doc = view.getGrammar(0);
    EXPECT_EQ(S(doc.getFinalGrammar()), S(current));
    // Comparing with the grammar's own text would also pass if both lacked the new rule; this
    // shows that it is there.
    EXPECT_NE(S(doc.getFinalGrammar()).find("maybe"), std::string::npos);
    EXPECT_EQ(S(doc.getOriginalGrammar()), "");
    EXPECT_EQ(doc.OriginalGrammarFormat(), 0);
    EXPECT_FALSE(doc.IsOriginalFinalEquivalent());
}

TEST_F(RealLogs, GrxmlGrammarShowsItsTranslation) {
    if (DataDir().empty()) GTEST_SKIP() << "TQ_TEST_DATA is not set";
    ABNF_Grammar g;
    ASSERT_EQ(g.LoadGrammarFromFile(Path("yesno.grxml").c_str()), 0);
    const clsGrammarLogForDisplay view = ViewOf(g);
    ASSERT_EQ(view.getGrammarVector().size(), 1u);
    const clsGrammarForDisplay& doc = view.getGrammar(0);
    EXPECT_EQ(doc.OriginalGrammarFormat(), 2);
    EXPECT_EQ(S(doc.getOriginalGrammar()), "");
    EXPECT_EQ(doc.FinalGrammarFormat(), 1);
    // Compares only the first six characters, enough to tell that the final text is ABNF and not
    // the GrXML source.
    EXPECT_EQ(S(doc.getFinalGrammar()).compare(0, 6, "#ABNF "), 0) << S(doc.getFinalGrammar());
    EXPECT_TRUE(doc.IsOriginalFinalEquivalent());
    // Only the end of the path is looked for, as the folder before it depends on where the test
    // data lies.
    EXPECT_NE(S(doc.getURI()).find("/grammar_logviews/yesno.grxml"), std::string::npos);
}

TEST_F(RealLogs, GrammarWithExternalReferencesInASet) {
    if (DataDir().empty()) GTEST_SKIP() << "TQ_TEST_DATA is not set";
    ABNF_Grammar main;
    ASSERT_EQ(main.LoadGrammarFromFile(Path("main.gram").c_str()), 0);
    main.Label("drinks");
    const clsGrammarLogForDisplay view = ViewOf(main);
    // The referenced document has a record of its own after the main one, so the top-level grammar
    // stays at index 0.
    ASSERT_EQ(view.getGrammarVector().size(), 2u);
    EXPECT_NE(S(view.getGrammar(0).getURI()).find("/grammar_logviews/main.gram"), std::string::npos);
    EXPECT_NE(S(view.getGrammar(1).getURI()).find("/grammar_logviews/other.gram"), std::string::npos);
    EXPECT_NE(S(view.getGrammar(1).getFinalGrammar()).find("coffee"), std::string::npos);

    // A set of two real logs, as a recogniser grammar set stores them.
    ABNF_Grammar plain;
    ASSERT_EQ(plain.LoadGrammarFromBuffer(Abnf("$a = yes;").c_str()), 0);
    plain.Label("answers");
    SREGrammarSet recogniser;
    // The order of the appends decides the indexes in the set: "drinks" becomes 0 and "answers" 1.
    recogniser.AppendGrammarLog(*main.SRGSGrammarLog());
    recogniser.AppendGrammarLog(*plain.SRGSGrammarLog());
    clsTypedBTS set(4096);
    recogniser.SRGSLogToBTS(set);
    clsGrammarLogSetForDisplay sets;
    ASSERT_EQ(sets.LoadFromBTS(set), 0);
    ASSERT_EQ(sets.getGrammarLogVector().size(), 2u);
    EXPECT_EQ(S(sets.getGrammarLog(0).getLabel()), "drinks");
    // The nested log keeps both of its documents on the way through the set.
    EXPECT_EQ(sets.getGrammarLog(0).getGrammarVector().size(), 2u);
    EXPECT_EQ(S(sets.getGrammarLog(1).getLabel()), "answers");
}

}  // namespace
