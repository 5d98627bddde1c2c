// Concept-and-phrase grammars of ABNF_Grammar: a grammar built from concepts,
// each with its phrases, that accepts a run of concepts and yields one result
// object per concept; and the concept buffer, the flat form of the concept list.
//
// Concept buffer: groups of a concept name, a NUL, its phrases each followed by a
// NUL, and one NUL that ends the group; one more NUL ends the list. The buffer
// keeps every phrase of every concept, so a stored grammar reloads as it was.
#include <boost/regex.hpp>
#include <cstring>
#include <string>

#include "core/GuardedCall.h"
#include "grammar_model/PCFG_Symbol.h"
#include "grammar_sources/ABNF_Grammar.h"
#include "grammar_sources/GrammarParser.h"

namespace {

const char kPhraseRuleName[] = "___TQ_CONCEPT_PHRASE";
const char kConceptListRule[] = "___TQCONCEPT";

// The three escapes of phrase text, built once at load and only read after.
const boost::regex kQuotedOpenBrace("\"\\{");
const boost::regex kQuotedCloseBrace("\\}\"");
const boost::regex kQuote("\"");

std::string ReplaceAll(const std::string& text, const boost::regex& pattern, const char* with) {
    return boost::regex_replace(text, pattern, with, boost::regex_constants::format_literal);
}

}  // namespace

TQSTRING::fString ABNF_Grammar::EscapePhraseText(const char* text) {
    std::string t = text ? text : "";
    t = ReplaceAll(t, kQuotedOpenBrace, "{");
    t = ReplaceAll(t, kQuotedCloseBrace, "}");
    // Backslashes first, so that the ones put before quotes stay single.
    std::string escaped;
    escaped.reserve(t.size() + 8);
    for (char c : t) {
        if (c == '\\') escaped += '\\';
        escaped += c;
    }
    escaped = ReplaceAll(escaped, kQuote, "\\\"");
    // The text ends up inside a "{!{ ... }!}" tag: no "}!}" may survive in it,
    // and no line end may break the script string.
    std::string out;
    out.reserve(escaped.size() + 8);
    for (size_t i = 0; i < escaped.size(); ++i) {
        const char c = escaped[i];
        if (c == '!' && !out.empty() && out.back() == '}' && i + 1 < escaped.size() && escaped[i + 1] == '}')
            out += "\\u0021";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else
            out += c;
    }
    return TQSTRING::fString(out.c_str());
}

TQSTRING::fString ABNF_Grammar::MakePhraseTag(const char* text) {
    TQSTRING::fString tag(
        "{!{\n   $ = new Object;\n   $.concept = \"\";\n   $.phrase  = \"\";\n   $.raw_text= \"\";\n"
        "   $.phonemes= \"\";\n   $.score   =  0;\n   $.phrase  = \"");
    tag += EscapePhraseText(text);
    tag += "\";\n}!}";
    return tag;
}

int ABNF_Grammar::AddPhrase(const char* concept, const char* phrase) {
    id_mode = 1;
    concept = concept ? concept : "";
    phrase = phrase ? phrase : "";
    // Neither an empty name nor an empty phrase has a place in the concept
    // buffer (an empty text ends a group or the list there).
    if (!concept[0] || !phrase[0]) return 1;

    std::string converted;
    for (const char* p = phrase; *p; ++p) {
        switch (*p) {
        case '{': converted += "\"{"; break;
        case '}': converted += "}\""; break;
        case '\'': break;
        case '$': return 1;
        default: converted += *p;
        }
    }
    TQSTRING::fString text("$");
    text += kPhraseRuleName;
    text += " = (";
    text += converted.c_str();
    text += ")";
    text += MakePhraseTag(converted.c_str());
    text += ";";
    const int result = parser->AddRule(text.c_str(), false, 1, kPhraseRuleName, concept);
    // A refused phrase leaves no trace: the concept is recorded only with a rule.
    if (result & 5) return 1;
    concept_phrases[TQSTRING::fString(concept)].push_back(TQSTRING::fString(phrase));
    m_current = false;
    concept_buffer_valid = false;
    return result & 2;
}

int ABNF_Grammar::RemoveConcept(const char* concept) {
    id_mode = 1;
    concept = concept ? concept : "";
    if (parser->rule_map.find(TQSTRING::fString(concept), 0) == parser->rule_map.end()) return 1;
    parser->rule_map.erase(CreateNamedRuleSymbol(concept, concept, 0));
    m_current = false;
    concept_buffer_valid = false;
    concept_phrases.erase(TQSTRING::fString(concept));
    return 0;
}

int ABNF_Grammar::LoadConceptPhraseGrammar(const char* buffer, int size) {
    return GuardedCall([&] { return LoadConceptPhraseGrammarBody(buffer, size); },
                       [this](const char* why) { return FailLoad(why); });
}

int ABNF_Grammar::LoadConceptPhraseGrammarBody(const char* buffer, int size) {
    id_mode = 1;
    ResetGrammar();
    if (!buffer) return 0;

    // The bytes that may be read; a negative size trusts the terminating NUL.
    const size_t limit = size < 0 ? static_cast<size_t>(-1) : static_cast<size_t>(size);
    size_t pos = 0;
    // The text at pos when its NUL lies within the limit; advances past it.
    auto next_text = [&](const char*& text) {
        if (pos >= limit) return false;
        const size_t room = limit - pos;
        const void* nul = size < 0 ? buffer + pos + std::strlen(buffer + pos) : std::memchr(buffer + pos, 0, room);
        if (!nul) return false;
        text = buffer + pos;
        pos = static_cast<const char*>(nul) - buffer + 1;
        return true;
    };

    int bits = 0;
    const char* concept = nullptr;
    // An empty concept name is the NUL that ends the list.
    while (next_text(concept) && concept[0]) {
        const char* phrase = nullptr;
        bool group_ended = false;
        while (next_text(phrase)) {
            if (!phrase[0]) {
                group_ended = true;
                break;
            }
            bits |= AddPhrase(concept, phrase);
        }
        if (!group_ended) break;  // the buffer ends inside the group
    }
    if (bits & 1) return 1;
    return bits & 2;
}

int ABNF_Grammar::SetConceptRepetition(int min, int max) {
    if (min < 0) return 1;
    if (max < 0)
        max = -1;
    else if (min > max)
        return 1;
    repeat_min = min;
    repeat_max = max;
    m_current = false;
    return 0;
}

int ABNF_Grammar::SetConceptRepetitionMin(int min) {
    if (min < 0) return 1;
    if (repeat_max >= 0 && repeat_max < min) repeat_max = min;
    repeat_min = min;
    m_current = false;
    return 0;
}

int ABNF_Grammar::SetConceptRepetitionMax(int max) {
    if (max >= 0 && max < repeat_min) repeat_min = max;
    repeat_max = max < 0 ? -1 : max;
    m_current = false;
    return 0;
}

unsigned ABNF_Grammar::ConceptPhraseBufferSize() {
    if (!IsConceptPhraseGrammar()) return 0;
    BuildConceptPhraseBuffer();
    return concept_buffer_size;
}

const char* ABNF_Grammar::ConceptPhraseBuffer() {
    if (!IsConceptPhraseGrammar()) return nullptr;
    BuildConceptPhraseBuffer();
    return concept_buffer;
}

void ABNF_Grammar::BuildConceptPhraseBuffer() {
    if (concept_buffer_valid) return;
    FreeConceptBuffer();
    size_t size = 1;
    for (const auto& concept : concept_phrases) {
        size += concept.first.length() + 2;
        for (const TQSTRING::fString& phrase : concept.second) size += phrase.length() + 1;
    }
    concept_buffer = new char[size]();
    char* out = concept_buffer;
    for (const auto& concept : concept_phrases) {
        std::memcpy(out, concept.first.c_str(), concept.first.length());
        out += concept.first.length() + 1;
        for (const TQSTRING::fString& phrase : concept.second) {
            std::memcpy(out, phrase.c_str(), phrase.length());
            out += phrase.length() + 1;
        }
        ++out;  // the NUL that ends the group
    }
    concept_buffer_size = static_cast<unsigned>(size);
    concept_buffer_valid = true;
}

void ABNF_Grammar::LeaveConceptPhraseMode() {
    if (IsConceptPhraseGrammar()) {
        parser->Reset();
        concept_phrases.clear();
        root_name = "";
        parser->rule_map.SetMergeTerminals(false);
        FreeConceptBuffer();
    }
    parser->GetHeader().ConceptPhraseOnly(false);
}

int ABNF_Grammar::BuildConceptPhraseGrammar() {
    // Concepts added to a grammar that was not started as a concept grammar
    // (after a load the root name is empty) still get the concept root rule.
    if (!root_name.length()) root_name = kConceptRootRule;

    const double weight = 1.0 / static_cast<double>(concept_phrases.size());
    const PCFG_Symbol list = CreateNamedRuleSymbol(kConceptListRule, kConceptListRule, 0);
    parser->rule_map.erase(list);
    for (const auto& concept : concept_phrases) {
        const char* name = concept.first.c_str();
        PCFG_Rule rule(list, weight);
        rule.rhs.push_back(CreateNamedRuleSymbol(name, name, 0));
        std::string tag = "$ = $$; $.concept = \"";
        tag += EscapePhraseText(name).c_str();
        tag += "\"";
        rule.rhs.push_back(CreateTagSymbol(tag, 0));
        parser->rule_map.insert(rule);
    }
    parser->rule_map.SetMergeTerminals(true);
    parser->SetRoot(TQSTRING::fString(""), false);

    std::string rhs =
        "{!{ $= new Array }!} ($___TQCONCEPT\n{!{ \n    retval = $$;\n    retval.raw_text = $$$.text;\n"
        "    retval.phonemes = $$$.pronunciation;\n    retval.score    = $$$.confidence;\n"
        "    $.push(retval);\n}!} )";
    rhs += "<" + std::to_string(repeat_min) + "-";
    if (repeat_max != -1) rhs += std::to_string(repeat_max);
    rhs += ">";
    const TQSTRING::fString text = TQSTRING::fString("$") + root_name + " = " + rhs.c_str();
    const int r1 = parser->AddRule(text.c_str(), false, 1, nullptr, nullptr);
    const int r2 = parser->SetRoot(root_name, false);
    m_current = true;
    if ((r1 | r2) & 1) return 1;
    if ((r1 | r2) & 2) return 2;
    return 0;
}
