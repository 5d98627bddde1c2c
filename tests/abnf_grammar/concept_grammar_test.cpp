// Concept-and-phrase grammars: the concept buffer, the rules built from it,
// phrase escaping, refused phrases, repetition settings and the stored form.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "GrammarTestUtil.h"
#include "clsTypedBTS.h"
#include "grammar_sources/ABNF_Grammar.h"

namespace {

using grammar_test::CanonicalRules;

// The size is passed explicitly because the data contains NUL characters; building a string from
// the pointer alone would stop at the first one.
std::string Bytes(const char* data, size_t size) { return std::string(data, size); }

// Takes a copy of the concept buffer, NULs included, for comparison by content. A null pointer, as
// returned once no concept is left, becomes an empty string.
std::string Buffer(ABNF_Grammar& g) {
    const unsigned size = g.ConceptPhraseBufferSize();
    const char* data = g.ConceptPhraseBuffer();
    return data ? Bytes(data, size) : std::string();
}

// The text of the tag that follows the phrase group in a concept's rule.
std::string PhraseTag(ABNF_Grammar& g, const char* concept) {
    for (ABNF_Grammar::RuleIterator it = g.RulesBegin(); it != g.RulesEnd(); ++it) {
        // Skips rules of other names and kinds. The search then ends at the first tag found in a
        // rule of this concept.
        if (it->lhs.type != PCFG_Symbol::NR || it->lhs.ID_String() != concept) continue;
        for (const PCFG_Symbol& s : it->rhs)
            if (s.type == PCFG_Symbol::TAG) return s.Label();
    }
    // No tag found. The empty result makes the callers' searches fail instead of stopping the test
    // here.
    return std::string();
}

// Layout of a concept buffer: the concept name, then its phrases, each closed by a NUL; one more
// NUL closes the concept and a last one the list. Here that is 4 + 11 + 1 for yes, 3 + 10 + 1 for
// no, and 1, together 31 bytes.
const std::string kYesNo = Bytes("yes\0yes please\0\0no\0no thanks\0\0\0", 31);

TEST(ConceptGrammar, YesNoExample) {
    ABNF_Grammar g;
    EXPECT_EQ(0, g.LoadConceptPhraseGrammar(kYesNo.data(), static_cast<int>(kYesNo.size())));
    EXPECT_TRUE(g.IsConceptPhraseGrammar());
    EXPECT_EQ(31u, g.ConceptPhraseBufferSize());
    // The buffer is written anew from the stored concepts in name order, so no comes before yes
    // although it was loaded second. The size stays 31.
    EXPECT_EQ(Bytes("no\0no thanks\0\0yes\0yes please\0\0\0", 31), Buffer(g));

    const std::string rules = CanonicalRules(g);
    EXPECT_NE(std::string::npos, rules.find("<s> = $TQ_CONCEPT_AND_PHRASE_GRAMMAR_ROOT_RULE [1]\n")) << rules;
    // The two concepts share the probability equally, 0.5 each, and each alternative carries a tag
    // that sets the concept name.
    EXPECT_NE(std::string::npos, rules.find("$___TQCONCEPT = $no {!{$ = $$; $.concept = \"no\"}!} [0.5]\n")) << rules;
    EXPECT_NE(std::string::npos, rules.find("$___TQCONCEPT = $yes {!{$ = $$; $.concept = \"yes\"}!} [0.5]\n"))
        << rules;
    // Terminal merging makes each phrase one word.
    EXPECT_NE(std::string::npos, rules.find("\"yes please\"")) << rules;
    EXPECT_NE(std::string::npos, rules.find("\"no thanks\"")) << rules;
    EXPECT_NE(std::string::npos, PhraseTag(g, "yes").find("$.phrase  = \"yes please\";")) << PhraseTag(g, "yes");
    EXPECT_TRUE(g.GetHeader().ConceptPhraseOnly());
}

TEST(ConceptGrammar, EveryPhraseOfAConceptIsKept) {
    // 6 bytes for the name, 7 and 6 for the phrases and two closing NULs make 21.
    const std::string two = Bytes("fruit\0apples\0pears\0\0\0", 21);
    ABNF_Grammar g;
    ASSERT_EQ(0, g.LoadConceptPhraseGrammar(two.data(), static_cast<int>(two.size())));
    EXPECT_EQ(two, Buffer(g));
    const std::string rules = CanonicalRules(g);
    EXPECT_NE(std::string::npos, rules.find("\"apples\"")) << rules;
    EXPECT_NE(std::string::npos, rules.find("\"pears\"")) << rules;

    // Added one by one, the same.
    ABNF_Grammar h;
    // Starts from an empty grammar, so the phrases added below are the whole content and can be
    // compared with the loaded version.
    h.ResetGrammar();
    ASSERT_EQ(0, h.AddPhrase("fruit", "apples"));
    ASSERT_EQ(0, h.AddPhrase("fruit", "pears"));
    EXPECT_EQ(two, Buffer(h));
    EXPECT_EQ(rules, CanonicalRules(h));
}

TEST(ConceptGrammar, StoredConceptGrammarReloadsAsItWas) {
    ABNF_Grammar g;
    ASSERT_EQ(0, g.LoadConceptPhraseGrammar(kYesNo.data(), static_cast<int>(kYesNo.size())));
    // Extends an existing concept, while the next call creates a new one whose phrase has a part
    // in braces; both kinds must survive storing.
    ASSERT_EQ(0, g.AddPhrase("yes", "sure"));
    ASSERT_EQ(0, g.AddPhrase("maybe", "perhaps {later}"));
    ASSERT_EQ(0, g.SetConceptRepetition(1, 3));
    g.Label("answers");
    g.Language("en-GB");

    clsTypedBTS stored;
    ASSERT_EQ(0, g.SaveGrammarToBTS(stored));
    EXPECT_TRUE(ABNF_Grammar::IsConceptGrammarBTS(stored));
    EXPECT_TRUE(ABNF_Grammar::ValidateBTSFormat(stored));
    // The repeat range is stored as two integers of its own. The default of -1 passed here differs
    // from the expected values, so a missing entry would be noticed.
    EXPECT_EQ(1, stored.GetInt("GRAMMAR_REPEAT_MIN", -1));
    EXPECT_EQ(3, stored.GetInt("GRAMMAR_REPEAT_MAX", -1));

    ABNF_Grammar back;
    ASSERT_EQ(0, back.LoadGrammarFromBTS(stored));
    // Equal buffers show that the phrases were kept, equal rules that the same grammar was built
    // from them.
    EXPECT_EQ(Buffer(g), Buffer(back));
    EXPECT_EQ(CanonicalRules(g), CanonicalRules(back));
    EXPECT_EQ(1, back.repeat_min);
    EXPECT_EQ(3, back.repeat_max);
    EXPECT_STREQ("answers", back.GetHeader().Label().c_str());
    EXPECT_STREQ("EN-GB", back.GetHeader().Language().c_str());
    EXPECT_TRUE(back.GetHeader().ConceptPhraseOnly());
    // A reloaded concept grammar gets a new identifier.
    EXPECT_STRNE(g.GetGrammarId().value, back.GetGrammarId().value);
}

// In the script string a double quote and a backslash each get a backslash in front, an apostrophe
// is dropped, and braces stay as they are.
TEST(ConceptGrammar, PhraseTextIsEscapedForTheTag) {
    const struct {
        const char* phrase;
        const char* tag_phrase;  // what the tag assigns to $.phrase
    } cases[] = {
        {"a {b} c", "$.phrase  = \"a {b} c\";"},
        {"say \"hi\"", "$.phrase  = \"say \\\"hi\\\"\";"},
        {"don't", "$.phrase  = \"dont\";"},
        {"\"back\\slash\"", "$.phrase  = \"\\\"back\\\\slash\\\"\";"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.phrase);
        ABNF_Grammar g;
        g.ResetGrammar();
        ASSERT_EQ(0, g.AddPhrase("c", c.phrase));
        const std::string tag = PhraseTag(g, "c");
        EXPECT_NE(std::string::npos, tag.find(c.tag_phrase)) << tag;
    }
}

// Concept names reach the concept tag through the same escapes; no text can end
// a tag early or break the script string.
TEST(ConceptGrammar, ConceptNamesAreEscapedForTheirTag) {
    const struct {
        const char* concept;
        const char* tag;
    } cases[] = {
        {"plain", "$ = $$; $.concept = \"plain\""},
        {"odd\"name", "$ = $$; $.concept = \"odd\\\"name\""},
        {"back\\slash", "$ = $$; $.concept = \"back\\\\slash\""},
        {"a}!}b", "$ = $$; $.concept = \"a}\\u0021}b\""},
        {"two\nlines", "$ = $$; $.concept = \"two\\nlines\""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.concept);
        ABNF_Grammar g;
        g.ResetGrammar();
        ASSERT_EQ(0, g.AddPhrase(c.concept, "word"));
        std::string tag;
        // There is one concept per case, so one matching rule is expected. Its tag is the last
        // symbol on the right-hand side.
        for (ABNF_Grammar::RuleIterator it = g.RulesBegin(); it != g.RulesEnd(); ++it)
            if (it->lhs.ID_String() == "___TQCONCEPT") tag = it->rhs.back().Label();
        EXPECT_EQ(c.tag, tag);
        EXPECT_EQ(std::string::npos, tag.find("}!}"));
    }
}

TEST(ConceptGrammar, ARefusedPhraseRecordsNothing) {
    ABNF_Grammar g;
    g.ResetGrammar();
    ASSERT_EQ(0, g.AddPhrase("price", "ten dollars"));
    // State after one accepted phrase; the six refused calls below must leave both the buffer and
    // the rules equal to it.
    const std::string buffer = Buffer(g);
    const std::string rules = CanonicalRules(g);

    EXPECT_EQ(1, g.AddPhrase("price", "$10"));    // "$" is refused
    EXPECT_EQ(1, g.AddPhrase("other", "a $b"));   // also for a new concept
    EXPECT_EQ(1, g.AddPhrase("broken", "(open")); // the parser refuses it
    EXPECT_EQ(1, g.AddPhrase("", "nameless"));
    EXPECT_EQ(1, g.AddPhrase("empty", ""));
    EXPECT_EQ(1, g.AddPhrase("tag", "x }!} y"));
    // Two of the refused calls used new concept names, "other" and "broken", so a count of 1 shows
    // that no empty concept was left behind.
    EXPECT_EQ(1u, g.concept_phrases.size());
    EXPECT_EQ(buffer, Buffer(g));
    EXPECT_EQ(rules, CanonicalRules(g));
    // Removing a concept that was never recorded reports 1, which confirms that "other" does not
    // exist.
    EXPECT_EQ(1, g.RemoveConcept("other"));
}

TEST(ConceptGrammar, RemoveConceptDropsItsRulesAndItsAlternative) {
    ABNF_Grammar g;
    ASSERT_EQ(0, g.LoadConceptPhraseGrammar(kYesNo.data(), static_cast<int>(kYesNo.size())));
    EXPECT_EQ(1, g.RemoveConcept("maybe"));
    EXPECT_EQ(0, g.RemoveConcept("no"));
    // What is left takes 4 + 11 + 2 = 17 bytes: the name, its phrase and the two closing NULs.
    EXPECT_EQ(Bytes("yes\0yes please\0\0\0", 17), Buffer(g));
    const std::string rules = CanonicalRules(g);
    EXPECT_EQ(std::string::npos, rules.find("$no")) << rules;
    // As the sole remaining alternative, yes rises from 0.5 to 1. The weights are worked out again
    // from the number of concepts left.
    EXPECT_NE(std::string::npos, rules.find("$___TQCONCEPT = $yes {!{$ = $$; $.concept = \"yes\"}!} [1]\n")) << rules;

    // Removing the last concept also ends concept mode, after which the buffer is a null pointer
    // of size 0.
    EXPECT_EQ(0, g.RemoveConcept("yes"));
    EXPECT_FALSE(g.IsConceptPhraseGrammar());
    EXPECT_EQ(0u, g.ConceptPhraseBufferSize());
    EXPECT_EQ(nullptr, g.ConceptPhraseBuffer());
}

// A maximum of -1 stands for no upper limit, and any negative maximum is stored as -1. Refused
// calls return 1 and leave the starting range of 0 to -1 untouched.
TEST(ConceptGrammar, RepetitionSettings) {
    const struct {
        const char* name;
        // A plain function pointer suffices because the lambdas in the table capture nothing.
        int (*apply)(ABNF_Grammar&);
        int result, min, max;
    } cases[] = {
        {"2..1 refused", [](ABNF_Grammar& g) { return g.SetConceptRepetition(2, 1); }, 1, 0, -1},
        {"negative min refused", [](ABNF_Grammar& g) { return g.SetConceptRepetition(-1, 3); }, 1, 0, -1},
        {"2..-5 unbounded", [](ABNF_Grammar& g) { return g.SetConceptRepetition(2, -5); }, 0, 2, -1},
        {"1..1", [](ABNF_Grammar& g) { return g.SetConceptRepetition(1, 1); }, 0, 1, 1},
        {"max -5", [](ABNF_Grammar& g) { return g.SetConceptRepetitionMax(-5); }, 0, 0, -1},
        {"min 3 raises max 2",
         [](ABNF_Grammar& g) {
             // Sets 0 to 2 first. A minimum of 3 then lies above the maximum, which is raised to 3
             // instead of the call being refused.
             g.SetConceptRepetition(0, 2);
             return g.SetConceptRepetitionMin(3);
         },
         0, 3, 3},
        {"max 1 lowers min 2",
         [](ABNF_Grammar& g) {
             // The opposite case: from 2 to 4, a maximum of 1 pulls the minimum down to 1. Setting
             // both ends at once in the wrong order is refused instead.
             g.SetConceptRepetition(2, 4);
             return g.SetConceptRepetitionMax(1);
         },
         0, 1, 1},
        {"negative min alone refused", [](ABNF_Grammar& g) { return g.SetConceptRepetitionMin(-2); }, 1, 0, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ABNF_Grammar g;
        EXPECT_EQ(c.result, c.apply(g));
        EXPECT_EQ(c.min, g.repeat_min);
        EXPECT_EQ(c.max, g.repeat_max);
    }
}

TEST(ConceptGrammar, TheRepeatRangeReachesTheRootRule) {
    ABNF_Grammar g;
    ASSERT_EQ(0, g.LoadConceptPhraseGrammar(kYesNo.data(), static_cast<int>(kYesNo.size())));
    // <0->: also no concept at all, through an empty alternative of the repeat.
    const std::string unbounded = CanonicalRules(g);
    ASSERT_EQ(0, g.SetConceptRepetition(1, 1));
    const std::string once = CanonicalRules(g);
    EXPECT_NE(unbounded, once);
    // Restores the range a new object starts with. The rules must match the first dump exactly, so
    // nothing of the 1 to 1 setting may linger.
    ASSERT_EQ(0, g.SetConceptRepetition(0, -1));
    EXPECT_EQ(unbounded, CanonicalRules(g));
}

// A phrase counts once its own NUL has been read, even when the NULs closing the concept and the
// list are missing. "a\0b\0" therefore gives one concept, while "a\0bc" gives none, since bc is
// never closed.
TEST(ConceptGrammar, ReadingABufferStopsAtItsSize) {
    const struct {
        const char* name;
        std::string bytes;
        size_t concepts;
    } cases[] = {
        {"a single NUL", Bytes("\0", 1), 0},
        {"nothing", std::string(), 0},
        {"cut inside a phrase", Bytes("a\0bc", 4), 0},
        {"cut after a phrase", Bytes("a\0b\0", 4), 1},
        {"list end missing", Bytes("a\0b\0\0", 5), 1},
        {"cut in the second group", Bytes("a\0b\0\0c\0d", 8), 1},
        {"complete", Bytes("a\0b\0\0c\0d\0\0\0", 11), 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A copy of exactly the given bytes, so that a read past them is caught.
        std::unique_ptr<char[]> copy(new char[c.bytes.size() + 1]);
        std::memcpy(copy.get(), c.bytes.data(), c.bytes.size());
        ABNF_Grammar g;
        // Incomplete input is not an error: the result is 0 in every row, and the number of
        // concepts shows how much was taken over.
        EXPECT_EQ(0, g.LoadConceptPhraseGrammar(copy.get(), static_cast<int>(c.bytes.size())));
        EXPECT_EQ(c.concepts, g.concept_phrases.size());
    }
}

TEST(ConceptGrammar, AnyEditOfRulesLeavesConceptMode) {
    ABNF_Grammar g;
    ASSERT_EQ(0, g.LoadConceptPhraseGrammar(kYesNo.data(), static_cast<int>(kYesNo.size())));
    // Adding an ordinary rule drops the concepts and their rules instead of mixing the two kinds,
    // so the yes and no phrases are gone afterwards.
    ASSERT_EQ(0, g.AddRule("plain", "words here"));
    EXPECT_FALSE(g.IsConceptPhraseGrammar());
    EXPECT_FALSE(g.GetHeader().ConceptPhraseOnly());
    const std::string rules = CanonicalRules(g);
    EXPECT_EQ(std::string::npos, rules.find("yes please")) << rules;
    EXPECT_NE(std::string::npos, rules.find("$plain")) << rules;
}

}  // namespace
