// Per-document parse object: the load roads (URI, memory buffer, edit text), the
// parse, URI and external-reference resolution, and message delivery.
#include "grammar_sources/GramParseTree.h"

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>

#include "core/posix_gpmemorypool.h"
#include "grammar_sources/AbnfParser.h"
#include "grammar_sources/AbnfSyntaxTree.h"
#include "grammar_sources/GramCharset.h"
#include "grammar_sources/GramGrxml.h"
#include "grammar_sources/GramIO.h"
#include "grammar_sources/GramLoadLimits.h"
#include "grammar_sources/GrammarParser.h"
#include "linux_win32.h"

namespace {

// Loads one grammar document from a URI, a memory buffer or edit text, parses it and links the
// documents it refers to. All three roads meet in ParseDocumentText, which splits the text into
// source lines and hands the parser a stream over the same text. Problems go through ReportError,
// whose flags pile up in status; the roads test status to decide whether to go on. The owner
// carries what the documents of a load share: the document count, the fetched bytes and the
// pending trees. External references are resolved last, and new trees for them are only queued
// with the owner, not loaded here.
const char kUtf8ByteOrderMark[] = "\xEF\xBB\xBF";

bool IsReservedRuleName(const TQSTRING::fString& name) { return name == "NULL" || name == "VOID"; }

// Path forms that become file URIs: a drive path ("C:/", "C:\"), a text that
// starts with exactly two '/', or two '\' followed by something else.
bool IsPathForm(const std::string& text) {
    // The size test comes first so that text[2] exists. "C:/a" matches, while a bare "C:" does
    // not.
    if (text.size() >= 3 && IsAsciiLetter(text[0]) && text[1] == ':' && (text[2] == '/' || text[2] == '\\'))
        return true;
    // "//host/a" matches, but "///tmp/a" does not, because its third character is another slash.
    if (text.size() >= 3 && text[0] == '/' && text[1] == '/' && text[2] != '/') return true;
    if (text.size() >= 3 && text[0] == '\\' && text[1] == '\\' && text[2] != '\\') return true;
    return false;
}

}  // namespace

// The match is case-sensitive and covers the colon: "builtin:digits" matches, "Builtin:digits" and
// "builtin" do not. Null counts as no builtin.
bool IsBuiltinGrammarURI(const char* uri) { return uri != nullptr && std::strncmp(uri, "builtin:", 8) == 0; }

GramSourceLines::GramSourceLines() : currentLine(0), block(nullptr), blockEnd(nullptr) {}

GramSourceLines::~GramSourceLines() { Clear(); }

// The entries of lines point into block, so both go together; a pointer taken from lines is dead
// after this call.
void GramSourceLines::Clear() {
    delete[] block;
    block = nullptr;
    blockEnd = nullptr;
    lines.clear();
}

// Two passes: the first finds where each line ends, the second copies the lines into one block
// with a NUL after each. Lines keep their break characters. Null or empty text leaves no lines and
// no block.
void GramSourceLines::Split(const char* text) {
    Clear();
    currentLine = 0;
    if (text == nullptr) return;
    const size_t length = std::strlen(text);
    if (length == 0) return;
    std::vector<size_t> ends;  // one past each line's break
    for (size_t i = std::strcspn(text, "\r\n"); i < length; i += 1 + std::strcspn(text + i + 1, "\r\n")) {
        const bool lineFeed = text[i] == '\n';
        // A CR directly before an LF does not end a line; the LF does, so the pair counts as one
        // break. For "a\r\nb" the CR at 1 is passed over and the LF at 2 records the end 3.
        const bool loneReturn = text[i] == '\r' && (i + 1 >= length || text[i + 1] != '\n');
        if (lineFeed || loneReturn) ends.push_back(i + 1);
    }
    // Text after the last break is a line too, but a final break adds no empty line: "a\n" gives
    // one line, "a\nb" gives two.
    if (ends.empty() || ends.back() < length) ends.push_back(length);
    lines.reserve(ends.size());
    // One extra byte per line holds its NUL. "a\r\nb" has 4 characters and 2 lines, so 6 bytes are
    // filled exactly and blockEnd lands one past the last NUL.
    block = new char[length + ends.size()];
    char* out = block;
    size_t begin = 0;
    for (size_t end : ends) {
        lines.push_back(out);
        std::memcpy(out, text + begin, end - begin);
        out += end - begin;
        *out++ = '\0';
        begin = end;
    }
    blockEnd = out;
}

// The owner is neither created nor deleted here and may be null; load totals, shared trees and
// forwarded messages are then skipped.
clsGramParseTree::clsGramParseTree(bool keepLog_, clsGrammarParser* owner_, int index_)
    : status(0),
      sourceKind(SOURCE_URI),
      keepLog(keepLog_),
      owner(owner_),
      parseInput(nullptr),
      index(index_),
      loggedUriSet(false),
      memoryPool(new clsMemoryPool(0)),
      messageCount_(0),
      counted_(false) {}

clsGramParseTree::~clsGramParseTree() { ReleaseParseMemory(); }

// May run more than once: a second call finds no definitions, keeps the public flags saved before
// and deletes a null pool. The flags must be copied before the pool goes, as the definitions they
// are read from live in it.
void clsGramParseTree::ReleaseParseMemory() {
    // The definitions live in the pool: keep what outlives it, drop the pointers.
    // In name order, each name goes just after the one before: no search.
    auto at = rulePublic.begin();
    for (const auto& def : ruleDefinitions) {
        at = rulePublic.insert_or_assign(at, def.first, def.second->is_public);
        ++at;
    }
    ruleDefinitions.clear();
    ruleTexts.clear();
    definitionNodes.Release();
    ruleTextNodes.Release();
    delete memoryPool;
    memoryPool = nullptr;
    sourceLines.Clear();
}

// Points rhs_text into the entry of ruleTexts, which therefore has to stay in place as long as the
// definition is used. A second call for the same definition replaces the text and sets the pointer
// anew.
void clsGramParseTree::KeepRuleText(T_RULE_DEF* def, const TQSTRING::fString& text) {
    const TQSTRING::fString& kept = ruleTexts[def] = text;
    // The shared text is never changed while the definition lives.
    def->rhs_text = const_cast<char*>(kept.c_str());
}

// Prefers the text stored by KeepRuleText, and otherwise takes the definition's own rhs_text, with
// null read as empty.
TQSTRING::fString clsGramParseTree::RuleText(const T_RULE_DEF* def) const {
    const auto kept = ruleTexts.find(def);
    if (kept != ruleTexts.end()) return kept->second;
    return TQSTRING::fString(def->rhs_text != nullptr ? def->rhs_text : "");
}

void clsGramParseTree::ClearLoggedURI() {
    loggedUriSet = false;
    loggedUri = "";
}

void clsGramParseTree::ReportError(int flags, GramParserErrCode code, int line, int column, const char* token,
                                   const char* sourceLine, const char* extraText) {
    // The flags are recorded before the message cap is tested, so an error past kMaxMessages is no
    // longer delivered but still makes the load fail.
    status |= flags;
    if (++messageCount_ > kMaxMessages) return;
    const GramParserMessage message(code, flags, line, column, label.c_str(), sourceLine, token, extraText);
    // Edit text hands its owner the separate fields, so no formatted text is made and the log is
    // not touched, even with keepLog set.
    if (sourceKind == SOURCE_EDIT) {
        if (owner != nullptr) owner->ReportEditError(flags, code, line, column, token, sourceLine, extraText);
        return;
    }
    if (sourceKind != SOURCE_URI && sourceKind != SOURCE_BUFFER && sourceKind != SOURCE_LOG) return;
    if (keepLog) AddMessage(flags, message);
    TQSTRING::fString text;
    FormatGramParserMessage(message, text);
    if (owner != nullptr) owner->ReportError(flags, text.c_str());
}

void clsGramParseTree::SetOOV(bool on) {
    header.UseOOV(on);
    if (owner != nullptr) owner->GetHeader().UseOOV(on);
}

void clsGramParseTree::ParseDocumentText(const char* text) {
    if (text == nullptr) text = "";
    // A UTF-8 byte-order mark is not grammar text: scanning starts after it.
    if (std::strncmp(text, kUtf8ByteOrderMark, 3) == 0) text += 3;
    // Split gets the text after the byte-order mark, the same text the stream reads, so that both
    // start at the same character.
    sourceLines.Split(text);
    std::istringstream stream{std::string(text)};
    parseInput = &stream;
    // The stream lives only while the parse runs, whatever ends it.
    struct Unhook {
        std::istream*& input;
        ~Unhook() { input = nullptr; }
    } unhook{parseInput};
    Parse();
}

// Makes a new pool when ReleaseParseMemory has dropped the old one, so the object can parse again.
// The result is the status gathered so far, including flags set before this parse.
int clsGramParseTree::Parse() {
    if (memoryPool == nullptr) memoryPool = new clsMemoryPool(0);
    SRGS_PARSER parser(this);
    parser.Parse(parseInput);
    return status;
}

// A tree adds to the owner's count once, however many load calls it gets. With a limit of 10000,
// the 10000th document passes and the 10001st is refused as fatal.
bool clsGramParseTree::CountDocument() {
    if (counted_ || owner == nullptr) return true;
    counted_ = true;
    const int limit = GramLoadLimits::Current().documents;
    if (++owner->load_documents <= limit) return true;
    owner->load_limit_reached = true;
    const std::string why = "the load holds " + std::to_string(limit) + " documents already";
    ReportError(GP_FLAG_FATAL, GPE_OPEN_URI_FAILED, -1, -1, nullptr, nullptr, why.c_str());
    return false;
}

// Needs the parse to be finished, as it looks the root up among the rule definitions. On failure
// the root is cleared as well as reported, so later code sees a document without a declared root.
bool clsGramParseTree::CheckDeclaredRoot() {
    const TQSTRING::fString root = header.Root();
    int code = 0;
    if (IsReservedRuleName(root))
        code = GPE_RESERVED_ROOT;
    else if (ruleDefinitions.count(root) == 0)
        code = GPE_ROOT_UNDEFINED;
    if (code == 0) return true;
    const std::string token = std::string("$") + root.c_str();
    ReportError(GP_FLAG_ERROR, static_cast<GramParserErrCode>(code), -1, -1, token.c_str(), nullptr, nullptr);
    header.root_declared = false;
    header.Root("");
    return false;
}

int clsGramParseTree::LoadFromURI(const char* uri, const char* rootName, bool clearLoggedUri) {
    if (uri == nullptr) uri = "";
    if (clearLoggedUri) ClearLoggedURI();
    sourceKind = SOURCE_URI;
    label = uri;
    if (!CountDocument()) return GP_FLAG_FATAL;
    if (IsBuiltinGrammarURI(uri)) return LoadBuiltinGrammar(uri);
    if (ResolveURI(uri, nullptr) != 0) return GP_FLAG_FATAL;
    header.Base(uriRecord.base.c_str());

    const uint64_t fetchedSoFar = owner != nullptr ? owner->load_fetched_bytes : 0;
    const GramLoadLimits& limits = GramLoadLimits::Current();
    // Refusing here also keeps the subtraction for byteLimit from wrapping below zero. With 900
    // MiB of 1 GiB fetched, 124 MiB remain, and that replaces the 256 MiB document bound.
    if (fetchedSoFar >= limits.loadBytes) {
        if (owner != nullptr) owner->load_limit_reached = true;
        ReportError(GP_FLAG_FATAL, GPE_OPEN_URI_FAILED, -1, -1, nullptr, nullptr,
                    "the load has fetched as many bytes as it may hold");
        return GP_FLAG_FATAL;
    }
    clsGramIOThread* thread = new clsGramIOThread(this);
    thread->byteLimit = std::min(limits.documentBytes, limits.loadBytes - fetchedSoFar);
    // Taken here and not in the worker, because a prefetch is offered only to the thread that made
    // it.
    thread->prefetched = clsGramPrefetch::Take(uriRecord.uri);
    if (!thread->Start(true, "clsGramParseTree::io_thread()GramParseTree")) {
        // No worker means no completion event: waiting would never end.
        delete thread;
        ReportError(GP_FLAG_FATAL, GPE_CANNOT_READ, -1, -1, nullptr, nullptr,
                    "the fetch thread could not be started");
        return GP_FLAG_FATAL;
    }
    // The worker fills in the format, the text and its result until it signals done, so none of
    // them may be read before this wait returns. The thread object is deleted only after its
    // result, byte count and limit flag have been copied.
    if (WaitForSingleObject(thread->done.handle, INFINITE) == WAIT_TIMEOUT)
        ReportError(GP_FLAG_FATAL, GPE_LOAD_TIMEOUT, -1, -1, nullptr, nullptr, nullptr);
    header.grammar_format = grammarFormat;
    status |= thread->result;
    if (owner != nullptr) {
        owner->load_fetched_bytes += thread->fetched;
        if (thread->overLimit) owner->load_limit_reached = true;
    }
    delete thread;

    if (status & GP_FLAG_FATAL) return GP_FLAG_FATAL;
    if (status & GP_FLAG_ERROR) return GP_FLAG_ERROR;
    if (grammarFormat == 0) return status & 3;
    // Format 1 is parsed as it was read; the other format is parsed from its transformed text.
    ParseDocumentText(grammarFormat == 1 ? rawText.c_str() : transformedText.c_str());
    if (status & GP_FLAG_ERROR) return status & 3;

    if (header.has_header) {
        bool checkRoot = true;
        // A root name from the caller replaces the one the document declares and is then checked
        // like a declared one. With neither, the check is skipped and the document has no root.
        if (rootName != nullptr && *rootName != '\0') {
            header.Root(rootName);
            header.root_declared = true;
        } else if (!header.root_declared) {
            checkRoot = false;
        }
        if (checkRoot && !CheckDeclaredRoot()) return status & 3;
        if (header.Mode() == "voice" && !header.language_declared)
            ReportError(GP_FLAG_WARNING, GPE_NO_LANGUAGE, -1, -1, nullptr, nullptr, nullptr);
    }

    T_URI base;
    ::ResolveURI(base, header.Base().c_str(), uri);
    // The base as it stands after the parse is resolved against the load's URI, and the header
    // keeps the resolved form.
    header.Base(base.uri.c_str());
    if (!externalRefs.empty()) ResolveExternalReferences();
    return status & 3;
}

// The owner's base URI stands in for a document address, and label_ stays the label because
// ResolveURI renames only URI sources.
int clsGramParseTree::LoadFromBuffer(const char* text, unsigned length, const char* label_, bool clearLoggedUri) {
    if (clearLoggedUri) ClearLoggedURI();
    sourceKind = SOURCE_BUFFER;
    label = label_;
    if (!CountDocument()) return status;
    ResolveURI(owner ? owner->base_uri.c_str() : "", nullptr);
    header.Base(uriRecord.base.c_str());
    ParseText(text, length);
    if (!externalRefs.empty()) ResolveExternalReferences();
    return status;
}

// Skips the document count and the encoding detection. The result is 0 unless status holds an
// error after the parse; problems found while resolving references reach the owner through
// ReportError.
int clsGramParseTree::LoadEditText(const char* text) {
    sourceKind = SOURCE_EDIT;
    label = "Edit_Grammar";
    header.Base(owner ? owner->base_uri.c_str() : "");
    ParseDocumentText(text);
    if (status & GP_FLAG_ERROR) return status;
    if (!externalRefs.empty()) ResolveExternalReferences();
    return 0;
}

int clsGramParseTree::ParseText(const char* text, unsigned length) {
    char* buffer = new char[length + 1];
    if (length) std::memcpy(buffer, text, length);
    buffer[length] = '\0';
    rawText = buffer;

    TQSTRING::fString charset;
    unsigned bufferLength = length;
    // Buffer and length are passed by address and may change, so the check, the transform and the
    // delete[] below use them as they stand after this call.
    const int format = DetectGrammarEncoding(&buffer, &bufferLength, charset);
    header.Encoding(charset.c_str());

    int code = 0;
    // Tested ahead of the format branches, so that malformed bytes never reach the GRXML
    // transform.
    if (format != 0 && charset == "UTF-8" && !IsValidUtf8(buffer, bufferLength)) {
        // Text that claims to be UTF-8 and is not: none of it is parsed or kept.
        grammarFormat = 0;
        rawText = "";
        code = GPE_UNSUPPORTED_ENCODING;
    } else if (format == 1) {
        grammarFormat = 1;
    } else if (format == 2) {
        grammarFormat = 2;
        TGrammarBuffer* abnf = GrxmlToAbnf(this, buffer, static_cast<int>(bufferLength));
        if (abnf != nullptr) {
            // The text is copied out before the transform's buffer is released; a null text
            // becomes an empty string.
            transformedText = std::string(abnf->text ? abnf->text : "", abnf->text ? abnf->length : 0);
            ReleaseGrammarBuffer(abnf);
        } else {
            code = GPE_GRXML_TRANSFORM_FAILED;
        }
    } else {
        grammarFormat = 0;
        code = GPE_UNSUPPORTED_FORMAT;
    }
    header.grammar_format = grammarFormat;
    delete[] buffer;

    if (code != 0) {
        ReportError(GP_FLAG_ERROR, static_cast<GramParserErrCode>(code), -1, -1, nullptr, nullptr,
                    code == GPE_UNSUPPORTED_ENCODING ? charset.c_str() : nullptr);
        return status;
    }
    if (grammarFormat == 0) return status;
    ParseDocumentText(grammarFormat == 1 ? rawText.c_str() : transformedText.c_str());
    if ((status & GP_FLAG_ERROR) || !header.has_header) return status;
    if (header.root_declared && !CheckDeclaredRoot()) return status & 3;
    if (header.Mode() == "voice" && !header.language_declared) {
        ReportError(GP_FLAG_WARNING, GPE_NO_LANGUAGE, -1, -1, nullptr, nullptr, nullptr);
        return status & 2;
    }
    return status;
}

// Returns 0 or 1, not status flags. A null base means the working directory, whereas an empty one
// is passed on as it is.
int clsGramParseTree::ResolveURI(const char* uri, const char* base) {
    std::string baseText;
    if (base != nullptr)
        baseText = base;
    else
        GetWorkingDirectory(baseText);
    // Indexed by the resolver's result; the unused first entry makes results 1 to 3 match their
    // codes.
    static const GramParserErrCode kFailures[] = {GPE_NONE, GPE_INVALID_URI, GPE_INVALID_BASE_URI,
                                                  GPE_URI_RESOLVE_FAILED};
    const int result = ::ResolveURI(uriRecord, uri, baseText.c_str());
    if (result >= 1 && result <= 3) {
        ReportError(GP_FLAG_ERROR, kFailures[result], -1, -1, nullptr, nullptr, uri);
        return 1;
    }
    if (sourceKind == SOURCE_URI) label = uriRecord.uri.c_str();
    if (uriRecord.schemeKind == T_URI::SCHEME_OTHER) {
        ReportError(GP_FLAG_ERROR, GPE_UNSUPPORTED_SCHEME, -1, -1, uriRecord.scheme.c_str(), nullptr,
                    uriRecord.uri.c_str());
        return 1;
    }
    return 0;
}

// Only records the URI; the root name and tree are filled in by ResolveExternalReferences.
void clsGramParseTree::AddExternalReference(const char* uri) {
    externalRefs.insert(std::make_pair(TQSTRING::fString(uri), ExternalRef()));
}

void clsGramParseTree::ResolveExternalReferences() {
    // Buffer and edit text never count as remote, so their references may name local files.
    const bool fetchedRemotely = sourceKind == SOURCE_URI && (uriRecord.schemeKind == T_URI::SCHEME_HTTP ||
                                                              uriRecord.schemeKind == T_URI::SCHEME_FTP);
    for (auto& entry : externalRefs) {
        ExternalRef& ref = entry.second;
        std::string text(entry.first.c_str());
        if (!IsBuiltinGrammarURI(text.c_str())) {
            if (IsPathForm(text)) text = "file:///" + text;
            T_URI record;
            const int result = ::ResolveURI(record, text.c_str(), uriRecord.uri.c_str());
            bool failed = false;
            if (result == 1) {
                ReportError(GP_FLAG_ERROR, GPE_INVALID_URI, -1, -1, nullptr, nullptr, record.path.c_str());
                failed = true;
            } else if (result == 2) {
                ReportError(GP_FLAG_ERROR, GPE_INVALID_BASE_URI, -1, -1, nullptr, nullptr, record.base.c_str());
                failed = true;
            } else if (result == 3) {
                ReportError(GP_FLAG_ERROR, GPE_URI_RESOLVE_FAILED, -1, -1, nullptr, nullptr, text.c_str());
                failed = true;
            }
            if (record.schemeKind == T_URI::SCHEME_OTHER) {
                ReportError(GP_FLAG_ERROR, GPE_UNSUPPORTED_SCHEME, -1, -1, record.scheme.c_str(), nullptr,
                            record.uri.c_str());
                failed = true;
            } else if (!failed && fetchedRemotely && record.schemeKind == T_URI::SCHEME_FILE) {
                // A remote document never reads local files.
                ReportError(GP_FLAG_ERROR, GPE_URI_RESOLVE_FAILED, -1, -1, nullptr, nullptr, text.c_str());
                failed = true;
            }
            if (failed) {
                status |= GP_FLAG_ERROR;
                continue;
            }
            // The fragment names the rule wanted from the other document. It is kept per
            // reference, so two references to one document can ask for different rules.
            ref.rootName = record.fragment.c_str();
            text = record.uri;
        }
        // Without an owner there is nowhere to keep trees, so the URIs are only checked.
        if (owner == nullptr) continue;
        // Looks for a tree the owner already has, then for a pending one, and creates one last, so
        // that references to the same URI share a tree.
        clsGramParseTree* served = owner->GetTreePtr(text.c_str());
        if (served == nullptr) {
            const TQSTRING::fString key(text.c_str());
            auto pending = owner->pending_trees.find(key);
            if (pending != owner->pending_trees.end()) {
                served = pending->second;
            } else {
                // One document past the load's bound is made (loading it fails
                // with 405); references beyond it stay unresolved, so that a text
                // of a million references cannot make a million documents.
                const size_t held =
                    owner->tree_map.size() + owner->load_trees.size() + owner->pending_trees.size();
                // With a limit of 10000, a tree is still made while 10000 are held, but not once
                // 10001 are.
                if (held > static_cast<size_t>(GramLoadLimits::Current().documents)) {
                    owner->load_limit_reached = true;
                    continue;
                }
                served = owner->CreateParseTree(false, false, -1);
                // Set only on creation: a later reference that finds this tree pending keeps its
                // own root name and leaves the tree's root alone.
                served->header.Root(ref.rootName.c_str());
                owner->pending_trees.insert(std::make_pair(key, served));
            }
        }
        ref.tree = served;
    }
}
