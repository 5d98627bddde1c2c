// Every W3C SRGS test grammar that loads is regenerated from its grammar log:
// its documents are written with local URIs into a scratch folder, and the
// top-level one, loaded again through the GrXML converter (with the documents
// it refers to), has the same named rules and the same words, and accepts every
// in.N sentence the original accepts.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/ScratchDir.h"
#include "common/W3cGrammarFixture.h"
#include "grammar_api/clsLogBtsToGrammars.h"
#include "grammar_sources/ABNF_Grammar.h"
#include "parsing/CompiledGrammar.h"
#include "parsing/TextParser.h"

namespace {

namespace fs = std::filesystem;

// What the top-level grammar (scope 0) holds. A referenced document that no
// rule reaches any more (a reference repeated zero times) is not written into
// the regenerated grammar, so only the top-level document's own texts compare.
struct Rules {
    std::set<std::string> names;  // its named rules
    std::set<std::string> words;  // its words, terminals split at blanks
};

Rules RulesOf(ABNF_Grammar& g) {
    Rules out;
    for (ABNF_Grammar::RuleIterator it = g.RulesBegin(); it != g.RulesEnd(); ++it) {
        if (it->lhs.type == PCFG_Symbol::NR && it->lhs.Scope_id() == 0) out.names.insert(it->lhs.ID_String());
        for (const PCFG_Symbol& s : it->rhs) {
            if (s.type != PCFG_Symbol::TER || s.Scope_id() != 0) continue;
            std::istringstream in(s.ID_String());
            std::string word;
            while (in >> word) out.words.insert(word);
        }
    }
    return out;
}

// The grammar's in.N sentences that parse into at least one tree (through the
// grammar's own tokeniser).
std::set<std::string> Accepted(ABNF_Grammar& g, const std::vector<std::string>& inputs) {
    CompiledGrammar compiled(g);
    std::set<std::string> accepted;
    for (const std::string& input : inputs) {
        const int lists = compiled.tokeniser.TokeniseText(input.c_str());
        for (int i = 0; i < lists; ++i) {
            const SpeechTokenList& tokens = compiled.tokeniser.GetTokenList(static_cast<unsigned>(i));
            PCFG_StackHistoryManager manager(1000);
            stacklist result(&manager);
            if (ParseTokenList(compiled.production_map, manager, tokens.Begin(), tokens.End(), result) != 0) continue;
            std::vector<SpeechParseTree> trees;
            if (BuildSpeechParseTrees(tokens, result, compiled.header, trees) > 0) accepted.insert(input);
        }
    }
    return accepted;
}

std::vector<std::string> Inputs(ABNF_Grammar& g) {
    std::vector<std::string> inputs;
    for (unsigned i = 0; i < g.NumberOfMetaProperties(); ++i)
        if (std::string(g.MetaPropertyKey(i)).rfind("in.", 0) == 0) inputs.push_back(g.MetaPropertyValue(i));
    return inputs;
}

std::string Joined(const std::set<std::string>& items) {
    std::string out;
    for (const std::string& s : items) out += " " + s;
    return out;
}

class W3cRegeneration : public tq_test::W3cGrammarFixture {
protected:
    tq_test::ScratchDir scratch_{"tq_w3c_regen"};
};

TEST_F(W3cRegeneration, LoadableGrammarsRegenerateToTheSameRulesAndWords) {
    ASSERT_FALSE(scratch_.Path().empty());
    const std::vector<fs::path> files = GrammarFiles();
    ASSERT_GT(files.size(), 150u);

    int loadable = 0, documents = 0, same = 0, with_wildcard = 0, sentences = 0;
    for (size_t k = 0; k < files.size(); ++k) {
        const std::string name = fs::relative(files[k], dir_).string();
        SCOPED_TRACE(name);
        ABNF_Grammar g;
        if (g.LoadGrammarFromFile(files[k].string().c_str()) & 5) continue;
        ++loadable;

        clsLogBtsToGrammars regen;
        const int count = regen.AssignLogBts(*g.SRGSGrammarLog());
        ASSERT_EQ(count, static_cast<int>(g.parser->GetTreeMap().size()));
        const fs::path folder = fs::path(scratch_.Path()) / std::to_string(k);
        fs::create_directories(folder);
        for (int i = 0; i < count; ++i) {
            const std::string uri = "file://" + (folder / ("g" + std::to_string(i) + ".grxml")).string();
            ASSERT_EQ(regen.SetLocalURI(uri.c_str(), static_cast<unsigned>(i)), 0);
        }
        // The built-in garbage grammar is one or more wildcard words, and the
        // wildcard has no GrXML form.
        bool uses_garbage = false;
        for (const auto& doc : g.parser->GetTreeMap())
            uses_garbage = uses_garbage || std::string(doc.first.c_str()).find("garbage") != std::string::npos;
        if (uses_garbage) {
            EXPECT_EQ(regen.CreateGrammars(), -1);
            ++with_wildcard;
            continue;
        }
        ASSERT_EQ(regen.CreateGrammars(), 0);
        for (int i = 0; i < count; ++i) {
            const char* text = regen.GetGrammarContent(static_cast<unsigned>(i));
            ASSERT_NE(text, nullptr) << i;
            std::ofstream(folder / ("g" + std::to_string(i) + ".grxml"), std::ios::binary) << text;
        }
        documents += count;

        ABNF_Grammar back;
        std::string messages;
        back.RegisterLoggingCallback(
            [](const char* text, int, void* user) { *static_cast<std::string*>(user) += std::string(text) + "\n"; },
            &messages);
        const int result = back.LoadGrammarFromFile((folder / "g0.grxml").string().c_str());
        EXPECT_EQ(result & 5, 0) << messages << regen.GetGrammarContent(0);
        if (result & 5) continue;
        const Rules before = RulesOf(g);
        const Rules after = RulesOf(back);
        EXPECT_EQ(Joined(after.names), Joined(before.names));
        EXPECT_EQ(Joined(after.words), Joined(before.words));
        const std::vector<std::string> inputs = Inputs(g);
        const std::set<std::string> accepted = Accepted(g, inputs);
        const std::set<std::string> accepted_after = Accepted(back, inputs);
        // Every sentence accepted before is accepted after.
        for (const std::string& input : accepted) EXPECT_EQ(accepted_after.count(input), 1u) << input;
        sentences += static_cast<int>(accepted.size());
        if (after.names == before.names && after.words == before.words) ++same;
    }
    std::cout << "W3C grammars regenerated: " << loadable << " loadable, " << with_wildcard
              << " refused for the wildcard of the built-in garbage grammar, " << documents << " documents written, "
              << same << " loaded again with the same named rules and words, " << sentences
              << " accepted in.N sentences accepted again\n";
    EXPECT_EQ(same + with_wildcard, loadable);
}

}  // namespace
