// Grammar object: the three forms, their flags and the operations on each.
#include "grammar_api/SpeechGrammar.h"

#include <stdexcept>

#include "core/GuardedCall.h"
#include "grammar_model/PCFG_ProductionMap.h"
#include "grammar_sources/ABNF_Grammar.h"
#include "grammar_sources/GramIO.h"
#include "grammar_sources/GrammarParser.h"
#include "parsing/CompiledGrammarParser.h"

namespace {

// The file form is one tree with two subtrees: the source form under the first key and the
// parser's image under the second. make_file_current writes both, and ValidSpeechGrammarBTS asks
// for both.
const char kGrammarKey[] = "TQSG_GRAMMAR_BTS";
const char kParserKey[] = "TQSG_PARSER_BTS";
// Looked up inside the source subtree, not at the top of the file form; see SRGSGrammarLog.
const char kParserLogKey[] = "GRAM_PARSER_LOG";
const char kImageRefused[] =
    "The stored compiled grammar was refused; the grammar was compiled from its stored source instead.";

// The type is asked as well as the key, because an entry of another type under the same key cannot
// be read out with GetBTS.
bool IsTree(clsTypedBTS& tree, const char* key) {
    return tree.KeyExists(key, -1) && tree.GetDataType(key, -1) == clsTypedBTS::BTS_TREE;
}

}  // namespace

// ---- terminal iterator ----------------------------------------------------

struct SpeechGrammar::TerminalIterator::Position {
    // Only current moves; end stays where the parser's run of symbols ends. The records belong to
    // the parser, so a recompile or a load can end an iterator's use.
    const PCFG_IndexedSymbol* current;
    const PCFG_IndexedSymbol* end;
};

// Both pointers null: equal to any other default iterator, and not to be dereferenced.
SpeechGrammar::TerminalIterator::TerminalIterator() : position_(new Position{nullptr, nullptr}) {}

// The argument must point to a Position. It is copied, so the caller may pass the address of a
// local, as TerminalsBegin and TerminalsEnd do.
SpeechGrammar::TerminalIterator::TerminalIterator(void* position)
    : position_(new Position(*static_cast<const Position*>(position))) {}

// Each iterator owns its Position. Sharing it would make a step of one move the other and would
// delete it twice.
SpeechGrammar::TerminalIterator::TerminalIterator(const TerminalIterator& other)
    : position_(new Position(*other.position_)) {}

SpeechGrammar::TerminalIterator& SpeechGrammar::TerminalIterator::operator=(const TerminalIterator& other) {
    if (this != &other) *position_ = *other.position_;
    return *this;
}

SpeechGrammar::TerminalIterator::~TerminalIterator() { delete position_; }

// Both pointers count, so two iterators at null still differ when they come from runs with
// different ends.
bool SpeechGrammar::TerminalIterator::operator==(const TerminalIterator& other) const {
    return position_->current == other.position_->current && position_->end == other.position_->end;
}

// Steps up to and including end; one more step sets current to null, where it stays. For a run of
// three records the positions are 0, 1, 2, 3 (end), then null.
SpeechGrammar::TerminalIterator& SpeechGrammar::TerminalIterator::operator++() {
    if (position_->current && position_->current < position_->end)
        ++position_->current;
    else
        position_->current = nullptr;
    return *this;
}

// The copy has a Position of its own, so it keeps the old place while this iterator moves on.
SpeechGrammar::TerminalIterator SpeechGrammar::TerminalIterator::operator++(int) {
    TerminalIterator old(*this);
    ++*this;
    return old;
}

// The iterator must stand on a record before end: neither the end position nor a null one has a
// label to give.
const char* SpeechGrammar::TerminalIterator::operator*() const { return position_->current->label; }

// ---- construction ---------------------------------------------------------

SpeechGrammar::SpeechGrammar()
    : grammar(new ABNF_Grammar()),
      parser(new CompiledGrammarParser()),
      file(new clsTypedBTS(4096)),
      grammar_current(true),
      parser_current(true),
      file_current(false),
      callback_(nullptr),
      callback_data_(nullptr) {}

// Copies the file and parser forms, not the source form. grammar_current stays false, so the copy
// reloads its source from the copied file form when something first needs it.
SpeechGrammar::SpeechGrammar(const SpeechGrammar& other)
    : grammar(new ABNF_Grammar()),
      parser(new CompiledGrammarParser()),
      file(new clsTypedBTS(4096)),
      grammar_current(false),
      parser_current(false),
      file_current(false),
      callback_(nullptr),
      callback_data_(nullptr) {
    // Both calls are needed: make_file_current returns at once when the file form is current, and
    // the parser form may be stale even then. They can rebuild the cached forms of `other`
    // although it is const.
    other.make_file_current();
    other.make_parser_current();
    *file = *other.file;
    *parser = *other.parser;
    // A copy reports to nobody until it is given a callback of its own.
    parser->RegisterLoggingCallback(nullptr, nullptr);
    parser_current = other.parser_current;
    file_current = other.file_current;
}

SpeechGrammar& SpeechGrammar::operator=(const SpeechGrammar& other) {
    // Without this check a self-assignment would delete the source form before make_file_current
    // could save it.
    if (this == &other) return *this;
    delete grammar;
    // The callback was registered with the deleted object, so the new one has to be given it
    // again. The new source form is empty and marked stale; its content comes from the copied file
    // form.
    grammar = new ABNF_Grammar();
    grammar->RegisterLoggingCallback(callback_, callback_data_);
    grammar_current = false;
    other.make_file_current();
    other.make_parser_current();
    file->NewBTS(4096);
    *file = *other.file;
    *parser = *other.parser;
    // The target keeps its own callback.
    parser->RegisterLoggingCallback(callback_, callback_data_);
    parser_current = other.parser_current;
    file_current = other.file_current;
    return *this;
}

// The three forms are owned here; the callback's user data is not.
SpeechGrammar::~SpeechGrammar() {
    delete grammar;
    delete parser;
    delete file;
}

int SpeechGrammar::SetBuiltinGrammarURI(const char* name, bool dtmf, const char* uri, LoggingCallback callback,
                                        void* user_data) {
    return clsGrammarParser::SetBuiltinURI(name, dtmf, uri, callback, user_data);
}

// Kept in members besides being passed on: assignment registers the pair again on its new forms,
// and LoadGrammarFromBTSBody calls the callback itself.
void SpeechGrammar::RegisterLoggingCallback(LoggingCallback callback, void* user_data) {
    callback_ = callback;
    callback_data_ = user_data;
    grammar->RegisterLoggingCallback(callback, user_data);
    parser->RegisterLoggingCallback(callback, user_data);
}

// ---- synchronisation ------------------------------------------------------

void SpeechGrammar::make_grammar_current() const {
    // A stale source form is reloaded from the file form. The places that leave the source stale
    // (copy, assignment, load of a stored grammar) leave the file form current, so there is
    // something to reload from.
    if (!grammar_current && file_current) {
        clsTypedBTS source(4096);
        file->GetBTS(source, kGrammarKey, true, -1);
        grammar->LoadGrammarFromBTS(source);
    }
    grammar_current = true;
}

void SpeechGrammar::make_parser_current() const {
    if (!parser_current) {
        // The source form goes first because edits are made there. The stored image is used only
        // while the source is stale, which saves a compile after a copy or a stored load.
        if (grammar_current) {
            parser->LoadGrammar(*grammar);
        } else if (file_current) {
            clsTypedBTS image(4096);
            file->GetBTS(image, kParserKey, true, -1);
            parser->LoadFromFile(image);
        }
    }
    // The flag says that the parser form was brought in from the newest form, not that the grammar
    // compiled without errors.
    parser_current = true;
}

void SpeechGrammar::make_file_current() const {
    if (!file_current) {
        // Has to come before SaveToFile, or the image written would be that of the grammar before
        // the last edit.
        make_parser_current();
        file->NewBTS(4096);
        clsTypedBTS image(4096), source(4096);
        parser->SaveToFile(image);
        // The source form as it is: a stale one is never current alone.
        grammar->SaveGrammarToBTS(source);
        file->AddBTS(source, kGrammarKey, -1, 0);
        file->AddBTS(image, kParserKey, -1, 0);
    }
    file_current = true;
}

// Checks the format of both parts only. The parser can still refuse an image that passes here, and
// LoadGrammarFromBTSBody handles that case.
bool SpeechGrammar::ValidSpeechGrammarBTS(clsTypedBTS& tree) {
    if (!IsTree(tree, kGrammarKey) || !IsTree(tree, kParserKey)) return false;
    clsTypedBTS source(4096), image(4096);
    tree.GetBTS(source, kGrammarKey, true, -1);
    tree.GetBTS(image, kParserKey, true, -1);
    return ABNF_Grammar::ValidateBTSFormat(source) && CompiledGrammarParser::ValidateFileFormat(image);
}

// ---- loads ----------------------------------------------------------------

int SpeechGrammar::FailLoad(const char* why) {
    // Common end of a load that failed by an exception: the failure goes to the source form's
    // parser, the source form then counts as the current one, and the old file form is dropped so
    // that it cannot be saved or reloaded.
    grammar->parser->FailLoad(why);
    grammar_current = true;
    file_current = false;
    // This compile may fail too, so it is guarded in its turn. On failure parser_current stays
    // false and the next operation on the compiled form tries again.
    parser_current = GuardedCall([&] {
        parser->LoadGrammar(*grammar);
        return true;
    }, [](const char*) { return false; });
    return 4;
}

// The public loads only wrap their Body method, so that an exception ends in FailLoad and its
// result 4 instead of reaching the caller.
int SpeechGrammar::LoadGrammarFromFile(const char* uri) {
    return GuardedCall([&] { return LoadGrammarFromFileBody(uri); }, [this](const char* why) { return FailLoad(why); });
}

int SpeechGrammar::LoadGrammarFromBuffer(const char* text) {
    return GuardedCall([&] { return LoadGrammarFromBufferBody(text); },
                       [this](const char* why) { return FailLoad(why); });
}

int SpeechGrammar::LoadGrammarFromBTS(clsTypedBTS& tree) {
    return GuardedCall([&] { return LoadGrammarFromBTSBody(tree); }, [this](const char* why) { return FailLoad(why); });
}

int SpeechGrammar::LoadGrammarFromFileBody(const char* uri) {
    const int result = grammar->LoadGrammarFromFile(uri);
    // Compiled whatever the result was, so the parser form matches the source even after a load
    // with errors. The flags change only after both steps; if one throws, FailLoad sets them.
    parser->LoadGrammar(*grammar);
    grammar_current = parser_current = true;
    file_current = false;
    return result;
}

int SpeechGrammar::LoadGrammarFromBufferBody(const char* text) {
    const int result = grammar->LoadGrammarFromBuffer(text);
    parser->LoadGrammar(*grammar);
    grammar_current = parser_current = true;
    file_current = false;
    return result;
}

// Tries three kinds of tree in turn: a whole file form with both parts, a bare parser image, and
// otherwise a source form. The result is 0 when a stored image is accepted.
int SpeechGrammar::LoadGrammarFromBTSBody(clsTypedBTS& tree) {
    if (ValidSpeechGrammarBTS(tree)) {
        // Copied before the held file form is emptied, so a copy that throws leaves that tree as
        // it was.
        clsTypedBTS copy(tree);
        file->NewBTS(4096);
        *file = std::move(copy);
        clsTypedBTS image(4096);
        file->GetBTS(image, kParserKey, true, -1);
        // The source is not loaded yet; make_grammar_current fetches it from the file form when an
        // edit or a source query needs it.
        grammar_current = false;
        parser_current = file_current = true;
        if (parser->LoadFromFile(image)) return 0;
        // The stored compiled form is refused: the grammar comes back from its
        // stored source, compiled at once. The file held a good grammar after
        // all, so this is a warning, not a failed load.
        clsTypedBTS source(4096);
        file->GetBTS(source, kGrammarKey, true, -1);
        const int rebuilt = grammar->LoadGrammarFromBTS(source);
        grammar_current = true;
        // The file form still holds the refused image, so it must not count as current; the next
        // save writes a new one.
        parser_current = file_current = false;
        // Bits 1 and 4 mean that the source failed as well. With rebuilt 4, 4 & 5 is 4 and the
        // load returns 1; with rebuilt 2, 2 & 5 is 0, the grammar is compiled and the result is 2
        // | 2 = 2.
        if ((rebuilt & 5) != 0) return 1;
        parser->LoadGrammar(*grammar);
        parser_current = true;
        if (callback_) callback_(kImageRefused, 2, callback_data_);
        return rebuilt | 2;
    }
    if (CompiledGrammarParser::ValidateFileFormat(tree)) {
        // Nothing of the grammar held before may come back through an edit or
        // a save beside the new image, its label included (a reset keeps that):
        // the emptied form takes the image's own.
        grammar->ResetGrammar();
        // The emptied source counts as current, so an edit after loading a bare image starts from
        // it, and the next compile replaces the image's rules.
        grammar_current = true;
        file_current = false;
        parser_current = parser->LoadFromFile(tree);
        grammar->Label(parser_current ? parser->header.Label().c_str() : "");
        return parser_current ? 0 : 1;
    }
    // Unlike the file and buffer loads, this one does not compile; the first operation on the
    // compiled form does.
    grammar_current = true;
    parser_current = file_current = false;
    return grammar->LoadGrammarFromBTS(tree);
}

int SpeechGrammar::LoadCompiledGrammarFromURL(const char* url) {
    if (url == nullptr || *url == '\0') return 1;
    char* data = nullptr;
    unsigned size = 0;
    const bool downloaded = FetchURLToBuffer(url, &data, &size);
    // A failed download passes null, which makes the callee open the URL itself. The buffer is
    // freed only after the load has read it.
    const int result = LoadCompiledGrammarFromDownload(url, downloaded ? data : nullptr, size);
    delete[] data;
    return result;
}

// Returns 1 for a missing URL or one that cannot be opened, -1 when downloaded bytes are no tree,
// and otherwise the result of LoadGrammarFromBTS.
int SpeechGrammar::LoadCompiledGrammarFromDownload(const char* url, const char* data, unsigned size) {
    if (url == nullptr || *url == '\0') return 1;
    clsTypedBTS tree(4096);
    if (data != nullptr) return tree.ExistingBTS(data, size, true) != 0 ? -1 : LoadGrammarFromBTS(tree);
    return tree.OpenExistingBTS(url) != 0 ? 1 : LoadGrammarFromBTS(tree);
}

int SpeechGrammar::LoadConceptPhraseGrammar(const char* buffer, int size) {
    // Also sets grammar_current. Were it left false while the file form is marked stale below,
    // make_parser_current would find no form to build from and keep the old parser.
    make_grammar_current();
    const int result = grammar->LoadConceptPhraseGrammar(buffer, size);
    parser_current = file_current = false;
    return result;
}

// The old source need not be fetched first, since it is thrown away. The compile waits for the
// next use.
int SpeechGrammar::ResetGrammar() {
    grammar->ResetGrammar();
    grammar_current = true;
    parser_current = file_current = false;
    return 0;
}

// ---- edits ----------------------------------------------------------------

namespace {

// Runs an edit of the source form; the other forms are stale afterwards.
template <class Edit>
int EditSource(const SpeechGrammar& g, Edit edit) {
    // The edit must meet the newest source, or it would change an outdated one. Both other forms
    // are dropped whatever the edit returns, and nothing is compiled here: ten AddRule calls in a
    // row cost one compile, at the next parse.
    g.make_grammar_current();
    const int result = edit(*g.grammar);
    g.parser_current = g.file_current = false;
    return result;
}

// Sets a header text of the source form and, while the parser form is current,
// of its header too (its stored image is then stale); the file form is stale.
template <class Set>
void SetHeaderText(const SpeechGrammar& g, Set set) {
    // Label, language and tag format are set in both forms, which avoids a recompile. `set` is
    // called with two different types, so callers pass a lambda taking auto&.
    g.make_grammar_current();
    g.file_current = false;
    set(*g.grammar);
    if (g.parser_current) {
        g.parser->image_current = false;
        set(g.parser->header);
    }
}

}  // namespace

int SpeechGrammar::SetRoot(const char* name) {
    return EditSource(*this, [&](ABNF_Grammar& s) { return s.SetRoot(name); });
}
int SpeechGrammar::AddRule(const char* name, const char* rhs) {
    return EditSource(*this, [&](ABNF_Grammar& s) { return s.AddRule(name, rhs); });
}
int SpeechGrammar::RemoveRule(const char* name) {
    return EditSource(*this, [&](ABNF_Grammar& s) { return s.RemoveRule(name); });
}
int SpeechGrammar::AddPhrase(const char* concept, const char* phrase) {
    return EditSource(*this, [&](ABNF_Grammar& s) { return s.AddPhrase(concept, phrase); });
}
int SpeechGrammar::RemoveConcept(const char* concept) {
    return EditSource(*this, [&](ABNF_Grammar& s) { return s.RemoveConcept(concept); });
}
int SpeechGrammar::SetConceptRepetition(int min, int max) {
    return EditSource(*this, [&](ABNF_Grammar& s) { return s.SetConceptRepetition(min, max); });
}
int SpeechGrammar::SetConceptRepetitionMin(int min) {
    return EditSource(*this, [&](ABNF_Grammar& s) { return s.SetConceptRepetitionMin(min); });
}
int SpeechGrammar::SetConceptRepetitionMax(int max) {
    return EditSource(*this, [&](ABNF_Grammar& s) { return s.SetConceptRepetitionMax(max); });
}

int SpeechGrammar::ValidateGrammar() {
    make_grammar_current();
    const int result = grammar->ValidateGrammar();
    // Compiled after the check so that a parse can follow at once. The value returned is that of
    // the check, not of the compile.
    if (!parser_current) parser->LoadGrammar(*grammar);
    parser_current = true;
    return result;
}

// ---- header ---------------------------------------------------------------

const char* SpeechGrammar::Mode(const char* mode) {
    make_grammar_current();
    // Unlike the other header texts, a new mode makes the compiled form stale, so the grammar is
    // compiled again at its next use. The getter below then reads the source form's header.
    parser_current = file_current = false;
    grammar->Mode(mode);
    return Mode();
}

const char* SpeechGrammar::TagFormat(const char* format) {
    SetHeaderText(*this, [&](auto& form) { form.TagFormat(format); });
    return TagFormat();
}

const char* SpeechGrammar::Label(const char* label) {
    SetHeaderText(*this, [&](auto& form) { form.Label(label); });
    return Label();
}

const char* SpeechGrammar::Language(const char* language) {
    SetHeaderText(*this, [&](auto& form) { form.Language(language); });
    return Language();
}

GrammarHeader& SpeechGrammar::GetHeader() const {
    // Uses whichever header is current and never compiles just to answer a header query.
    if (!parser_current) {
        make_grammar_current();
        return grammar->GetHeader();
    }
    // A change made through the reference reaches the next image.
    parser->image_current = false;
    return parser->header;
}

int SpeechGrammar::GrammarFormat() const { return GetHeader().grammar_format; }
const GrammarId& SpeechGrammar::ID() const { return GetHeader().grammar_id; }
// The text getters return pointers, not copies, so a caller that goes on to edit or load should
// copy the text first.
const char* SpeechGrammar::Mode() const { return GetHeader().Mode().c_str(); }
const char* SpeechGrammar::TagFormat() const { return GetHeader().TagFormat().c_str(); }
const char* SpeechGrammar::Language() const { return GetHeader().Language().c_str(); }
const char* SpeechGrammar::Label() const { return GetHeader().Label().c_str(); }
int SpeechGrammar::NumberOfMetaProperties() const { return GetHeader().NumberOfMetaProperties(); }

const char* SpeechGrammar::MetaPropertyKey(int i) const {
    // Tested before the cast, which would turn -1 into 4294967295.
    if (i < 0) throw std::out_of_range("vector::_M_range_check");
    return GetHeader().MetaPropertyKey(static_cast<unsigned>(i)).c_str();
}

const char* SpeechGrammar::MetaPropertyValue(int i) const {
    if (i < 0) throw std::out_of_range("vector::_M_range_check");
    return GetHeader().MetaPropertyValue(static_cast<unsigned>(i)).c_str();
}

// ---- source-form queries --------------------------------------------------

void SpeechGrammar::GetGrammarTextABNF(TQSTRING::fString& out) {
    make_grammar_current();
    grammar->GetGrammarTextABNF(out);
}

bool SpeechGrammar::IsConceptPhraseGrammar() const {
    // The source queries answer from the source form alone; after the load of a bare image that is
    // the emptied form, not the image's rules.
    make_grammar_current();
    return grammar->IsConceptPhraseGrammar();
}

int SpeechGrammar::ConceptPhraseBufferSize() const {
    make_grammar_current();
    return static_cast<int>(grammar->ConceptPhraseBufferSize());
}

const char* SpeechGrammar::ConceptPhraseBuffer() const {
    make_grammar_current();
    return grammar->ConceptPhraseBuffer();
}

clsTypedBTS& SpeechGrammar::SRGSGrammarLog(clsTypedBTS& out) const {
    // With a current file form the stored log is read straight from its source part, without
    // loading the whole source form.
    if (file_current) {
        clsTypedBTS source(4096);
        file->GetBTS(source, kGrammarKey, true, -1);
        if (IsTree(source, kParserLogKey)) {
            out.NewBTS(4096);
            source.GetBTS(out, kParserLogKey, false, -1);
            return out;
        }
        // A concept-and-phrase grammar stores no log: the source form gives
        // the same answer as when nothing is cached.
    }
    make_grammar_current();
    out = *grammar->SRGSGrammarLog();
    return out;
}

// ---- compiled-form operations ---------------------------------------------

int SpeechGrammar::TokeniseText(const char* text) {
    // Tokens, parses and interpretations are read back from the parser form. An edit in between
    // makes the next call recompile it first, so read the results before editing.
    make_parser_current();
    return parser->TokeniseText(text);
}
int SpeechGrammar::NumberOfTokenLists() const {
    make_parser_current();
    return parser->NumberOfTokenLists();
}
const SpeechTokenList& SpeechGrammar::GetTokenList(int i) const {
    make_parser_current();
    return parser->GetTokenList(i);
}
int SpeechGrammar::ParseText(const char* text) {
    make_parser_current();
    return parser->ParseText(text);
}
int SpeechGrammar::ParseTokens() {
    make_parser_current();
    return parser->ParseTokens();
}
int SpeechGrammar::ParseSREOutput(clsTypedBTS& tokens) {
    make_parser_current();
    return parser->ParseSREOutput(tokens);
}
bool SpeechGrammar::HasNextTransition(const char* text) {
    make_parser_current();
    return parser->HasNextTransition(text);
}
int SpeechGrammar::NumberOfParses() const {
    make_parser_current();
    return parser->NumberOfParses();
}
const SpeechParseTree& SpeechGrammar::GetParseTree(int i) const {
    make_parser_current();
    return parser->GetParseTree(i);
}
int SpeechGrammar::InterpretParses() {
    make_parser_current();
    return parser->InterpretParses();
}
int SpeechGrammar::NumberOfInterpretations() const {
    make_parser_current();
    return parser->NumberOfInterpretations();
}
const SpeechInterpretation& SpeechGrammar::GetInterpretation(int i) const {
    make_parser_current();
    return parser->GetInterpretation(i);
}
void SpeechGrammar::PrintRules() const {
    make_parser_current();
    parser->PrintRules();
}
clsTypedBTS& SpeechGrammar::SREGrammarFormat() const {
    make_parser_current();
    return parser->SREGrammarFormat();
}

SpeechGrammar::TerminalIterator SpeechGrammar::TerminalsBegin() const {
    make_parser_current();
    // The pair holds the first record and the end of the run. The iterator copies the local
    // position, so returning it is sound.
    const CompiledGrammarParser::TerminalRange run = parser->TerminalsBegin();
    TerminalIterator::Position position{run.first, run.second};
    TerminalIterator begin(&position);
    // The first record of the run is the wildcard, which is no word.
    if (run.first != run.second) ++begin;
    return begin;
}

// Must carry the same end pointer as TerminalsBegin, since equality compares both pointers and a
// loop would otherwise not stop here.
SpeechGrammar::TerminalIterator SpeechGrammar::TerminalsEnd() const {
    make_parser_current();
    const CompiledGrammarParser::TerminalRange run = parser->TerminalsEnd();
    TerminalIterator::Position position{run.first, run.second};
    return TerminalIterator(&position);
}

// Counts by walking the run, so the cost grows with the vocabulary. The wildcard is left out: a
// run of five records gives 4.
int SpeechGrammar::TerminalSize() const {
    int n = 0;
    const TerminalIterator end = TerminalsEnd();
    for (TerminalIterator it = TerminalsBegin(); it != end; ++it) ++n;
    return n;
}

int SpeechGrammar::SaveGrammarToBTS(clsTypedBTS& out) const {
    // Brings both parts up to date, so the saved tree holds source and image and
    // LoadGrammarFromBTS can take it back. What `out` held before is replaced.
    make_file_current();
    out.NewBTS(4096);
    out = *file;
    return 0;
}
