// The grammar a parser object holds, written back out: as ABNF text (rebuilt from
// the header and the source text of every rule of the main grammar), as a map of
// rule texts, as a rule printout, and as the MD5 identifier of its documents.
//
// The text is meant to be read again (the grammar log keeps it for edited
// grammars), so every line written must be one the ABNF parser accepts: a line
// whose value is empty is left out rather than written half.
#include <cstring>
#include <iostream>
#include <string>

#include "clsTypedBTS.h"
#include "grammar_sources/GrammarParser.h"

namespace {

const char kBanner[] =
    "/////////////////////////////////////////////////////////////\n"
    "//This is the text representation of current grammar object.\n"
    "/////////////////////////////////////////////////////////////\n";

// A quoted meta text: double quotes, or single quotes for a text that holds a
// double quote (quoted strings have no escapes).
std::string Quoted(const char* text) {
    const char quote = (std::strchr(text, '"') && !std::strchr(text, '\'')) ? '\'' : '"';
    std::string out(1, quote);
    out += text;
    out += quote;
    return out;
}

}  // namespace

void clsGrammarParser::GetRuleRHSMap(std::map<TQSTRING::fString, TQSTRING::fString>& out) {
    out.clear();
    const std::pair<PCFG_RuleMap::iterator, PCFG_RuleMap::iterator> range = rule_map.NamedRuleRange(0);
    for (PCFG_RuleMap::iterator it = range.first; it != range.second; ++it) {
        const auto text = rule_texts.find(it->lhs);
        if (text == rule_texts.end()) continue;
        // A rule with several alternatives keeps the text of its first.
        out.insert(std::make_pair(TQSTRING::fString(it->lhs.ID_String().c_str()), text->second));
    }
}

void clsGrammarParser::GetGrammarText_ABNF_UTF8(TQSTRING::fString& out) {
    const GrammarHeader& h = header;
    std::string text;
    text += "#ABNF ";
    text += h.Version().length() ? h.Version().c_str() : "1.0";
    text += " UTF-8;\n\n";
    text += kBanner;
    text += "\n\n";
    // An empty language would give "language ;", which does not read back.
    if (h.Language().length()) {
        text += "language ";
        text += h.Language().c_str();
        text += ";\n";
    }
    text += "mode ";
    text += h.Mode().c_str();
    text += ";\n";
    if (h.TagFormat().length()) {
        text += "tag-format <";
        text += h.TagFormat().c_str();
        text += ">;\n";
    }
    if (h.base_declared && h.Base().length()) {
        text += "base <";
        text += h.Base().c_str();
        text += ">;\n";
    }
    // The root is written whenever one is set, so that a root given by an edit
    // survives a reload of this text.
    if (h.Root().length()) {
        text += "root $";
        text += h.Root().c_str();
        text += ";\n";
    }
    if (!h.lexicons.empty()) {
        text += "\n";
        for (const TQSTRING::fString& lexicon : h.lexicons) {
            text += "lexicon ";
            text += lexicon.c_str();
            text += ";\n";
        }
    }
    if (!h.meta_properties.empty()) {
        text += "\n";
        for (const auto& meta : h.meta_properties) {
            text += "meta ";
            text += Quoted(meta.first.c_str());
            text += " is ";
            text += Quoted(meta.second.c_str());
            text += ";\n";
        }
    }
    if (!h.header_tags.empty()) {
        text += "\n";
        for (const TQSTRING::fString& tag : h.header_tags) {
            text += "{!{ ";
            text += tag.c_str();
            text += "}!};\n";
        }
    }
    text += "\n";

    std::map<TQSTRING::fString, TQSTRING::fString> rules;
    GetRuleRHSMap(rules);
    for (const auto& rule : rules) {
        text += "$";
        text += rule.first.c_str();
        text += " = ";
        text += rule.second.c_str();
        text += ";\n\n";
    }
    out = text;
}

void clsGrammarParser::Print() {
    for (PCFG_RuleMap::iterator it = rule_map.begin(); it != rule_map.end(); ++it)
        std::cout << *it << "\n\n";
    std::cout.flush();
}

int clsGrammarParser::compute_md5(GrammarId& id) {
    // A log without a document count, or a record without its text (the record
    // of a grammar made by edits alone), contributes nothing.
    int count = 0;
    if (log_tree.GetDataType("GP_NUM_OF_GRAM", -1) == clsTypedBTS::BTS_INT)
        count = log_tree.GetInt("GP_NUM_OF_GRAM", -1);
    std::string text;
    for (int i = 0; i < count; ++i) {
        clsTypedBTS record;
        if (!log_tree.GetBTS(record, "GP_GRAM_BTS", true, i)) continue;
        const char* raw = record.GetString("GP_RAW_TEXT", -1);
        if (raw) text += raw;
    }
    return make_md5_grammar_id(text.data(), static_cast<unsigned long>(text.size()), id);
}
