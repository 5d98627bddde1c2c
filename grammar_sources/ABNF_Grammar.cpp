// Grammar source object: loads, the stored grammar file tree, rule edits, header
// changes and reads, with edits finished lazily by make_current. The
// concept-and-phrase operations are in ConceptPhraseGrammar.cpp.
#include "grammar_sources/ABNF_Grammar.h"

#include <cstring>
#include <iostream>

#include "clsTypedBTS.h"
#include "core/GuardedCall.h"
#include "grammar_sources/GramParserLog.h"
#include "grammar_sources/GrammarParser.h"

// Fronts a grammar parser with deferred work: rule and header edits clear m_current, and the next
// read runs make_current, which builds the concept phrases or sets the pending root and then
// renews the identifier as id_mode says. Text and log loads set id_mode, leave concept mode, empty
// root_name, pass their input to the parser and finish in make_current at once. Saving also starts
// from an up-to-date grammar, then writes the concept buffer or the parser's log beside the
// header. The parser's rule map and header are the shared state, so iterators and header
// references follow whatever the parser does next.
const char ABNF_Grammar::kConceptRootRule[] = "TQ_CONCEPT_AND_PHRASE_GRAMMAR_ROOT_RULE";

namespace {

// These keys are the stored format: load, validation and save all use them, so changing one makes
// trees saved earlier unrecognisable.
const char kHeaderKey[] = "HEADER_BTS";
const char kLogKey[] = "GRAM_PARSER_LOG";
const char kConceptKey[] = "GRAMMAR";
const char kRepeatMinKey[] = "GRAMMAR_REPEAT_MIN";
const char kRepeatMaxKey[] = "GRAMMAR_REPEAT_MAX";

const char* Text(const char* text) { return text ? text : ""; }

// The name without one leading "$".
const char* WithoutDollar(const char* name) {
    name = Text(name);
    return name[0] == '$' ? name + 1 : name;
}

}  // namespace

// root_name has to be set before the body runs, because AddEmptyRootRule builds its rule text from
// it. m_current starts true, so the empty grammar gets no computed identifier until an edit or a
// load clears the flag.
ABNF_Grammar::ABNF_Grammar()
    : repeat_min(0),
      repeat_max(-1),
      concept_buffer(nullptr),
      concept_buffer_size(0),
      concept_buffer_valid(false),
      root_name(kConceptRootRule),
      m_current(true),
      root_pending(true),
      parser(new clsGrammarParser(nullptr, nullptr, nullptr)),
      id_mode(0) {
    parser->Reset();
    AddEmptyRootRule();
}

ABNF_Grammar::~ABNF_Grammar() {
    delete parser;
    FreeConceptBuffer();
}

// Uses root_name for both the rule and the root; with the initial name the text is
// "$TQ_CONCEPT_AND_PHRASE_GRAMMAR_ROOT_RULE = $NULL;". Both callers reset the parser first and
// drop the status bits.
void ABNF_Grammar::AddEmptyRootRule() {
    const TQSTRING::fString text = TQSTRING::fString("$") + root_name + " = $NULL;";
    parser->AddRule(text.c_str(), false, 1, nullptr, nullptr);
    parser->SetRoot(root_name, false);
}

// Pointer, size and validity flag change together, so a repeated call only deletes null and the
// size never describes a freed buffer.
void ABNF_Grammar::FreeConceptBuffer() {
    delete[] concept_buffer;
    concept_buffer = nullptr;
    concept_buffer_size = 0;
    concept_buffer_valid = false;
}

// The rules and root are settled before the identifier, since a digest has to cover the finished
// grammar. root_pending is not cleared here, so after SetRoot later edits apply the same root
// again until a load clears the flag.
void ABNF_Grammar::make_current() {
    if (m_current) return;
    if (IsConceptPhraseGrammar())
        BuildConceptPhraseGrammar();
    else if (root_pending)
        parser->SetRoot(root_name, true);
    m_current = true;
    if (id_mode == 2) return;
    // One new GUID covers all edits since the last read: three AddRule calls followed by
    // NumberOfRules create one. Mode 2 has already returned, keeping the identifier that came with
    // a stored tree.
    GrammarId id(GrammarId::STANDARD_ID);
    if (id_mode == 0)
        parser->compute_md5(id);
    else
        create_guid(id);
    parser->GetHeader().grammar_id = id;
}

// ---- loading ----

int ABNF_Grammar::FinishLoad(int result) {
    // With root_pending still set, make_current would replace the root found by the parser with
    // root_name, which the load has just emptied. Clearing m_current is what gets make_current
    // past its early return, so that the identifier is made.
    root_pending = false;
    m_current = false;
    parser->GetHeader().ConceptPhraseOnly(false);
    make_current();
    return result & 2;
}

int ABNF_Grammar::FailLoad(const char* why) { return parser->FailLoad(why); }

int ABNF_Grammar::LoadGrammarFromFile(const char* uri) {
    return GuardedCall([&] { return LoadGrammarFromFileBody(uri); },
                       [this](const char* why) { return FailLoad(why); });
}

int ABNF_Grammar::LoadGrammarFromFileBody(const char* uri) {
    id_mode = 0;
    LeaveConceptPhraseMode();
    root_name = "";
    const int result = parser->LoadGrammarFromURI(Text(uri), true);
    // Done before the status is tested, so the base URI does not outlast a failed load either.
    parser->SetBaseURI(nullptr);
    // An error outranks a fatal bit: 5 returns 1, while 6 returns 4. A warning reaches the caller
    // only through FinishLoad.
    if (result & 1) return 1;
    if (result & 4) return 4;
    return FinishLoad(result);
}

int ABNF_Grammar::LoadGrammarFromBuffer(const char* text) {
    return GuardedCall([&] { return LoadGrammarFromBufferBody(text); },
                       [this](const char* why) { return FailLoad(why); });
}

int ABNF_Grammar::LoadGrammarFromBufferBody(const char* text) {
    id_mode = 0;
    LeaveConceptPhraseMode();
    root_name = "";
    // Null has to become "" before strlen reads it. The text ends at its first NUL, whatever
    // follows.
    text = Text(text);
    const int result = parser->LoadGrammarFromBuffer(text, static_cast<int>(std::strlen(text)), true);
    if (result & 1) return 1;
    if (result & 4) return 4;
    return FinishLoad(result);
}

int ABNF_Grammar::LoadGrammarFromBTS(clsTypedBTS& tree) {
    return GuardedCall([&] { return LoadGrammarFromBTSBody(tree); },
                       [this](const char* why) { return FailLoad(why); });
}

// Tries the bare log, then the log with a separate header, then the concept form, and returns 4
// when none fits. id_mode 2 keeps make_current from replacing the stored identifier.
int ABNF_Grammar::LoadGrammarFromBTSBody(clsTypedBTS& tree) {
    id_mode = 2;
    LeaveConceptPhraseMode();
    root_name = "";

    // The rebuild of a stored log ORs its bits unreduced; a fatal bit alone is a
    // failure all the same.
    if (ValidGramParserBTS(tree)) {
        const int result = parser->LoadGrammarFromBTS(tree);
        if (result & 1) return 1;
        if (result & 4) return 4;
        return FinishLoad(result);
    }

    if (IsParserLogGrammarBTS(tree)) {
        clsTypedBTS header(4096);
        clsTypedBTS log(4096);
        tree.GetBTS(header, kHeaderKey, true, -1);
        tree.GetBTS(log, kLogKey, true, -1);
        const int result = parser->LoadGrammarFromBTS(log);
        // The separate header goes in after the rebuild, over whatever the log put into the
        // parser's header. This and the two flags come before the status tests, so they also hold
        // after a failed rebuild.
        parser->GetHeader().LoadFromBTS(header, -1);
        m_current = false;
        root_pending = false;
        if (result & 1) return 1;
        if (result & 4) return 4;
        parser->GetHeader().ConceptPhraseOnly(false);
        make_current();
        return result & 2;
    }

    if (IsConceptGrammarBTS(tree)) {
        const unsigned long size = tree.GetDataSize(kConceptKey, -1);
        // The loader takes an int and reads a negative size as "ended by NUL". Unclamped, a size
        // of 0x80000000 would turn into a negative int and lose its bound.
        const int bounded = size > 0x7fffffffUL ? 0x7fffffff : static_cast<int>(size);
        const int result =
            LoadConceptPhraseGrammar(static_cast<const char*>(tree.GetVoid(kConceptKey, -1)), bounded);
        // The type is checked before the value is read; a tree without these entries gets 0 and
        // -1, the same unbounded range a reset grammar has.
        const int min = tree.GetDataType(kRepeatMinKey, -1) == clsTypedBTS::BTS_INT
                            ? tree.GetInt(kRepeatMinKey, -1)
                            : 0;
        const int max = tree.GetDataType(kRepeatMaxKey, -1) == clsTypedBTS::BTS_INT
                            ? tree.GetInt(kRepeatMaxKey, -1)
                            : -1;
        // Has to follow the load, which resets the grammar and with it both limits.
        SetConceptRepetition(min, max);
        clsTypedBTS header(4096);
        if (tree.GetBTS(header, kHeaderKey, true, -1)) parser->GetHeader().LoadFromBTS(header, -1);
        parser->GetHeader().ConceptPhraseOnly(true);
        return result;
    }
    return 4;
}

bool ABNF_Grammar::ValidateBTSFormat(clsTypedBTS& tree) {
    return IsParserLogGrammarBTS(tree) || ValidGramParserBTS(tree) || IsConceptGrammarBTS(tree);
}

// Both entries must be trees and the header must pass its own format check. The log's content is
// judged only when it is rebuilt.
bool ABNF_Grammar::IsParserLogGrammarBTS(clsTypedBTS& tree) {
    if (tree.GetDataType(kLogKey, -1) != clsTypedBTS::BTS_TREE) return false;
    if (tree.GetDataType(kHeaderKey, -1) != clsTypedBTS::BTS_TREE) return false;
    clsTypedBTS header(4096);
    if (!tree.GetBTS(header, kHeaderKey, true, -1)) return false;
    return GrammarHeader::ValidateBTSFormat(header, -1);
}

bool ABNF_Grammar::IsConceptGrammarBTS(clsTypedBTS& tree) {
    return tree.GetDataType(kConceptKey, -1) == clsTypedBTS::BTS_VOID;
}

// ---- storing ----

int ABNF_Grammar::SaveGrammarToBTS(clsTypedBTS& out) {
    // Brings the identifier in the header up to date before the header is copied out.
    make_current();
    out.NewBTS(4096);
    clsTypedBTS header(4096);
    parser->GetHeader().SaveToBTS(header, -1);
    if (IsConceptPhraseGrammar()) {
        BuildConceptPhraseBuffer();
        out.AddVoid(concept_buffer, concept_buffer_size, kConceptKey, -1);
        out.AddInt(static_cast<unsigned long>(repeat_min), kRepeatMinKey, -1);
        // A repeat_max of -1 converts to an unsigned value with all bits set, whose low 32 bits
        // are -1 again when read as an int.
        out.AddInt(static_cast<unsigned long>(repeat_max), kRepeatMaxKey, -1);
        out.AddBTS(header, kHeaderKey, -1, 0);
    } else {
        out.AddBTS(parser->GetBTS(), kLogKey, -1, 0);
        out.AddBTS(header, kHeaderKey, -1, 0);
    }
    return 0;
}

// ---- rule edits ----

int ABNF_Grammar::AddRule(const char* name, const char* rhs) {
    id_mode = 1;
    LeaveConceptPhraseMode();
    TQSTRING::fString text;
    name = Text(name);
    if (name[0] != '$') text = "$";
    text += name;
    text += " = ";
    text += Text(rhs);
    text += ";";
    const int result = parser->AddRule(text.c_str(), true, 1, nullptr, nullptr);
    if (result & 1) return 1;
    if (result & 4) {
        // A failed external document: the rules compiled all the same.
        m_current = false;
        return 1;
    }
    m_current = false;
    return result & 2;
}

int ABNF_Grammar::RemoveRule(const char* name) {
    id_mode = 1;
    LeaveConceptPhraseMode();
    const int result = parser->RemoveRule(TQSTRING::fString(WithoutDollar(name)), true);
    if (result & 1) return 1;
    m_current = false;
    return result & 2;
}

// Only records the name; the parser sees it at the next make_current. Of several calls before a
// read the last one counts, and the 0 returned says nothing about whether such a rule exists.
int ABNF_Grammar::SetRoot(const char* name) {
    id_mode = 1;
    LeaveConceptPhraseMode();
    root_name = WithoutDollar(name);
    m_current = false;
    root_pending = true;
    return 0;
}

void ABNF_Grammar::ResetGrammar() {
    parser->Reset();
    root_name = kConceptRootRule;
    m_current = true;
    root_pending = true;
    parser->GetHeader().ConceptPhraseOnly(true);
    repeat_min = 0;
    repeat_max = -1;
    // Must be emptied, or the next make_current would take the grammar for a concept grammar and
    // build the old phrases again.
    concept_phrases.clear();
    AddEmptyRootRule();
    id_mode = 0;
}

// ---- header changes ----
//
// Tag format, mode and language are part of the grammar (its ABNF text carries
// them), so a change leaves the grammar stale and its identifier is renewed at
// the next read.

void ABNF_Grammar::TagFormat(const char* format) {
    id_mode = 1;
    LeaveConceptPhraseMode();
    // Finishes earlier edits first, so the change lands on a current header. Clearing m_current
    // afterwards is what makes the next read renew the identifier.
    make_current();
    parser->GetHeader().TagFormat(Text(format));
    m_current = false;
}

void ABNF_Grammar::Mode(const char* mode) {
    id_mode = 1;
    LeaveConceptPhraseMode();
    make_current();
    parser->GetHeader().Mode(TQSTRING::fString(Text(mode)));
    m_current = false;
}

// Stays in concept mode, unlike the two setters above: a concept grammar keeps its phrases and is
// built again at the next read.
void ABNF_Grammar::Language(const char* language) {
    id_mode = 1;
    make_current();
    parser->GetHeader().Language(Text(language));
    m_current = false;
}

// Leaves id_mode alone and does not mark the grammar stale, so a new label by itself does not
// change the identifier.
void ABNF_Grammar::Label(const char* label) {
    parser->GetHeader().Label(Text(label));
    make_current();
}

// ---- reads ----

GrammarHeader& ABNF_Grammar::GetHeader() {
    make_current();
    return parser->GetHeader();
}

int ABNF_Grammar::ValidateGrammar() {
    make_current();
    const int result = parser->Verify(true);
    if (result & 1) return 1;
    if (result & 2) return 2;
    return 0;
}

unsigned ABNF_Grammar::NumberOfRules() {
    if (!m_current) make_current();
    return static_cast<unsigned>(parser->rule_map.size());
}

ABNF_Grammar::RuleIterator ABNF_Grammar::RulesBegin() {
    if (!m_current) make_current();
    return RuleIterator(parser->rule_map.begin());
}

ABNF_Grammar::RuleIterator ABNF_Grammar::RulesEnd() {
    if (!m_current) make_current();
    return RuleIterator(parser->rule_map.end());
}

void ABNF_Grammar::PrintRules() {
    // The end is taken first because RulesEnd may bring the grammar up to date and change the map.
    // RulesBegin then finds it current, so both positions belong to the same map state.
    const RuleIterator end = RulesEnd();
    for (RuleIterator it = RulesBegin(); it != end; ++it) std::cout << *it << "\n";
    std::cout.flush();
}

void ABNF_Grammar::GetGrammarTextABNF(TQSTRING::fString& out) { parser->GetGrammarText_ABNF_UTF8(out); }

// Points at the parser's own tree; the caller must not delete it.
clsTypedBTS* ABNF_Grammar::SRGSGrammarLog() { return &parser->GetBTS(); }

void ABNF_Grammar::RegisterLoggingCallback(LoggingCallback fn, void* user) {
    parser->RegisterLoggingCallback(fn, user);
}

// After an edit this is still the previous identifier, until some read runs make_current.
const GrammarId& ABNF_Grammar::GetGrammarId() const { return parser->GetHeader().grammar_id; }

unsigned ABNF_Grammar::NumberOfMetaProperties() const {
    return static_cast<unsigned>(parser->GetHeader().meta_properties.size());
}

// Null past the last property. The text belongs to the header's string and is good only while the
// property list stays unchanged.
const char* ABNF_Grammar::MetaPropertyKey(unsigned i) const {
    const GrammarHeader& h = parser->GetHeader();
    return i < h.meta_properties.size() ? h.meta_properties[i].first.c_str() : nullptr;
}

const char* ABNF_Grammar::MetaPropertyValue(unsigned i) const {
    const GrammarHeader& h = parser->GetHeader();
    return i < h.meta_properties.size() ? h.meta_properties[i].second.c_str() : nullptr;
}
