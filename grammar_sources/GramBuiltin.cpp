// Built-in grammars: the "builtin:" URI dispatch, the file-backed loaders, the
// digits and boolean generators, and the process-wide registry of URIs that
// applications set for built-in grammars.
#include "grammar_sources/GramBuiltin.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "core/clsCS.h"
#include "grammar_sources/GramParseTree.h"
#include "grammar_sources/GrammarParser.h"
#include "uritools.h"

namespace {

// Registry keys per (name, type); -1: that pair cannot be registered.
struct BuiltinKey {
    const char* name;
    // Key under which a URI for the voice form is stored in the map of BuiltinGrammarURIs; dtmfKey
    // does the same for the DTMF form.
    int voiceKey;
    int dtmfKey;
};

// Each number from 0 to 20 is used once. A new row needs a number not yet taken, or two grammars
// would share one registration. "date_span" and "boolean_span" have no row, so BuiltinGrammarKey
// gives -1 for them.
const BuiltinKey kBuiltinKeys[] = {
    {"boolean", 0, 1},        {"date", 2, 3},           {"digits", 4, 5},    {"digits_span", 6, -1},
    {"currency", 7, 8},       {"currency_span", 9, -1}, {"number", 10, 11},  {"number_span", 12, -1},
    {"phone", 13, 14},        {"phone_span", 15, -1},   {"time", 16, 17},    {"time_span", 18, -1},
    {"garbage", 19, -1},      {"garbage_span", 20, -1},
};

// The grammars that come from a file of the directory; the "_span" variants use
// the plain name's file. The garbage loader keeps the built-in URI in the grammar
// log; the others log the URI they really loaded.
enum { BG_GARBAGE, BG_TIME, BG_PHONE, BG_NUMBER, BG_CURRENCY, BG_DATE };

struct BuiltinFile {
    const char* name;
    // Both paths begin with a slash because BuiltinFileURI joins them to the directory without
    // adding a separator.
    const char* voiceFile;
    const char* dtmfFile;
    bool logsBuiltinUri;
};

// LoadBuiltinFile indexes this table with the BG_ constants, so the rows must stay in the order of
// that enum: BG_GARBAGE is 0, BG_DATE is 5.
const BuiltinFile kBuiltinFiles[] = {
    {"garbage", "/BuiltinGrammars/ABNFGARBAGE.gram", "/BuiltinGrammars/ABNFGARBAGE_dtmf.gram", true},
    {"time", "/BuiltinGrammars/ABNFTime.gram", "/BuiltinGrammars/ABNFTime_dtmf.gram", false},
    {"phone", "/BuiltinGrammars/ABNFPhone.gram", "/BuiltinGrammars/ABNFPhone_dtmf.gram", false},
    {"number", "/BuiltinGrammars/ABNFNumber.gram", "/BuiltinGrammars/ABNFNumber_dtmf.gram", false},
    {"currency", "/BuiltinGrammars/ABNFCurrency.gram", "/BuiltinGrammars/ABNFCurrency_dtmf.gram", false},
    {"date", "/BuiltinGrammars/ABNFDate.gram", "/BuiltinGrammars/ABNFDate_dtmf.gram", false},
};

// The span files of digits and boolean have no DTMF partner, since LoadBuiltinGrammar strips the
// suffix for voice only.
const char kDigitsSpanFile[] = "/BuiltinGrammars/ABNFDigits_span.gram";
const char kBooleanFile[] = "/BuiltinGrammars/ABNFBoolean.gram";
const char kBooleanSpanFile[] = "/BuiltinGrammars/ABNFBoolean_span.gram";

// The names each type offers, and their loaders. Voice also offers every name
// with "_span" appended; DTMF offers none of those.
typedef int (*BuiltinLoader)(clsGramParseTree& tree, const TQSTRING::fString& params, bool dtmf, bool span);

struct BuiltinName {
    const char* name;
    // A plain function pointer, so the lambdas in the table must stay without captures.
    BuiltinLoader load;
};

// Names stand here without the span suffix, which is cut off before the lookup. The lambdas give
// all loaders one signature and drop the parameters where a loader takes none.
const BuiltinName kBuiltinNames[] = {
    {"digits",
     [](clsGramParseTree& t, const TQSTRING::fString& p, bool d, bool s) { return t.LoadBuiltinDigits(p, d, s); }},
    // Only the DTMF boolean reads parameters.
    {"boolean",
     [](clsGramParseTree& t, const TQSTRING::fString& p, bool d, bool s) {
         return t.LoadBuiltinBoolean(d ? p : TQSTRING::fString(), d, s);
     }},
    {"date", [](clsGramParseTree& t, const TQSTRING::fString&, bool d, bool s) { return t.LoadBuiltinDate(d, s); }},
    {"currency",
     [](clsGramParseTree& t, const TQSTRING::fString&, bool d, bool s) { return t.LoadBuiltinCurrency(d, s); }},
    {"number",
     [](clsGramParseTree& t, const TQSTRING::fString&, bool d, bool s) { return t.LoadBuiltinNumber(d, s); }},
    {"phone", [](clsGramParseTree& t, const TQSTRING::fString&, bool d, bool s) { return t.LoadBuiltinPhone(d, s); }},
    {"time", [](clsGramParseTree& t, const TQSTRING::fString&, bool d, bool s) { return t.LoadBuiltinTime(d, s); }},
    {"garbage",
     [](clsGramParseTree& t, const TQSTRING::fString&, bool d, bool s) { return t.LoadBuiltinGarbage(d, s); }},
};

// Must stay an array: LoadBuiltinGrammar takes its length with sizeof, which on a pointer would
// give the pointer's size instead of 5.
const char kSpanSuffix[] = "_span";

// Generated grammar texts. The repeat suffix of the digits grammars follows the
// last line directly.
const char kDtmfDigitsTemplate[] =
    "#ABNF 1.0 ISO-8859-1;\n"
    "language en-US;\n"
    "mode dtmf;\n"
    "tag-format <tesqoran/1.0>;\n"
    "root $Digits;\n"
    "$Digit = (1:\"1\"      |\n"
    "          2:\"2\"      |\n"
    "          3:\"3\"      |\n"
    "          4:\"4\"      |\n"
    "          5:\"5\"      |\n"
    "          6:\"6\"      |\n"
    "          7:\"7\"      |\n"
    "          8:\"8\"      |\n"
    "          9:\"9\"      |\n"
    "          0:\"0\");\n"
    "$Digits = {$=''} ($Digit {$+=$$})";

// $Digits starts as an empty string and appends the value of each $Digit, so ONE TWO gives "12";
// ZERO and O both give "0". The text stops before the repeat and the closing semicolon, which
// BuildDigitsGrammarText adds.
const char kVoiceDigitsTemplate[] =
    "#ABNF 1.0 ISO-8859-1;\n"
    "language en-US-di;\n"
    "mode voice;\n"
    "tag-format <tesqoran/1.0>;\n"
    "root $Digits;\n"
    "$Digit = (ONE:\"1\"        |\n"
    "          TWO:\"2\"        |\n"
    "          THREE:\"3\"      |\n"
    "          FOUR:\"4\"       |\n"
    "          FIVE:\"5\"       |\n"
    "          SIX:\"6\"        |\n"
    "          SEVEN:\"7\"      |\n"
    "          EIGHT:\"8\"      |\n"
    "          NINE:\"9\"       |\n"
    "          (ZERO | O):\"0\" );\n"
    "$Digits = {$=''} ($Digit {$+=$$})";

// $Yes and $No are used here but not defined; BuildBooleanGrammarText appends both rules, and the
// text is incomplete without them.
const char kBooleanHeader[] =
    "#ABNF 1.0 ISO-8859-1;\n"
    " language en-US;\n"
    "mode dtmf;\n"
    "tag-format <tesqoran/1.0>;\n"
    "root $Bool;\n"
    "$Bool = $Yes {$=\"true\";}|$No {$=\"false\";};\n";

// URI parameters ("?key=value;key=value"). A text is accepted as a whole when it
// is one key alone (with an optional ';'), or a key, ';' and a different key that
// may be paired (with an optional ';'); keys that stand alone take no partner.
struct ParamKey {
    const char* key;
    // Bit set of SET_ values, so that one key can set more than one bound.
    int target;
    bool alone;
};

// Distinct bits, because "length" combines two of them: SET_MIN | SET_MAX is 3.
enum { SET_MIN = 1, SET_MAX = 2, SET_YES = 4, SET_NO = 8 };

// "length=4" sets both bounds to 4 and so cannot be joined with either of the other keys.
const ParamKey kDigitsParams[] = {
    {"minlength", SET_MIN, false},
    {"maxlength", SET_MAX, false},
    {"length", SET_MIN | SET_MAX, true},
};

const ParamKey kBooleanParams[] = {
    {"y", SET_YES, false},
    {"n", SET_NO, false},
};

struct ParamValue {
    // Points into one of the static key tables, so two pairs with the same key have the same
    // pointer; ParseParams relies on this to refuse duplicates.
    const ParamKey* key;
    int value;
};

// Reads "key=value" at `pos`: the value is one digit when `oneDigit`, else one or
// more digits that fit an int. False when the text there is not such a pair.
template <size_t N>
bool ReadParam(const std::string& text, size_t& pos, const ParamKey (&keys)[N], bool oneDigit, ParamValue& out) {
    for (const ParamKey& k : keys) {
        const size_t length = std::strlen(k.key);
        // The whole key must be followed directly by '='. The length test comes before the index,
        // so a text that ends with the key is passed over without reading beyond it.
        if (text.compare(pos, length, k.key) != 0 || pos + length >= text.size() || text[pos + length] != '=')
            continue;
        size_t p = pos + length + 1;
        long long value = 0;
        const size_t first = p;
        while (p < text.size() && text[p] >= '0' && text[p] <= '9') {
            value = value * 10 + (text[p] - '0');
            // Tested after every digit, so the value is at most INT_MAX before the next
            // multiplication and the long long cannot overflow, however many digits follow.
            if (value > INT_MAX) return false;
            ++p;
            // With oneDigit, "y=12" stops after the 1. The 2 is left at pos, where ParseParams
            // expects a semicolon, and so the whole text is refused.
            if (oneDigit) break;
        }
        // No digit after '=', as in "minlength=" or "minlength=-3", refuses the text at once; the
        // remaining keys are not tried.
        if (p == first) return false;
        out.key = &k;
        out.value = static_cast<int>(value);
        // Only a complete pair moves pos, which then stands just behind the last digit read.
        pos = p;
        return true;
    }
    return false;
}

// The pairs of an accepted parameter text, in order; false when it is not accepted.
template <size_t N>
bool ParseParams(const std::string& text, const ParamKey (&keys)[N], bool oneDigit, ParamValue (&pairs)[2],
                 int& count) {
    // For "minlength=2;maxlength=5" the first pair ends at the semicolon, the second at the end of
    // the text, and count becomes 2. After a refusal count may already be 1, so callers must use
    // the pairs only when the result is true.
    size_t pos = 0;
    count = 0;
    if (!ReadParam(text, pos, keys, oneDigit, pairs[0])) return false;
    count = 1;
    if (pos == text.size()) return true;
    if (text[pos++] != ';') return false;
    // The semicolon was the last character: "minlength=2;" is accepted as one pair.
    if (pos == text.size()) return true;
    if (pairs[0].key->alone) return false;
    if (!ReadParam(text, pos, keys, oneDigit, pairs[1])) return false;
    // Refuses a key that stands alone in second place, as in "minlength=2;length=4", and the same
    // key given twice.
    if (pairs[1].key->alone || pairs[1].key == pairs[0].key) return false;
    count = 2;
    if (pos < text.size() && text[pos] == ';') ++pos;
    // Anything left after the optional last semicolon, such as a third pair, refuses the whole
    // text.
    return pos == text.size();
}

// The file URI of a grammar file of the directory (none counts as "").
std::string BuiltinFileURI(const char* file) {
    const char* directory = clsGrammarParser::BuiltinGrammarPath ? clsGrammarParser::BuiltinGrammarPath : "";
    std::string uri = std::strncmp(directory, "\\\\", 2) == 0 ? "file:" : "file:///";
    uri += directory;
    uri += file;
    return uri;
}

std::string& BuiltinGrammarPathStorage() {
    // Built on first use, so it exists when the initializer of BuiltinGrammarPath runs at load.
    // BuiltinGrammarPath points into this string, and an assignment may move its text, so the
    // pointer must be set again after each one.
    static std::string path;
    return path;
}

bool IsFolder(const std::string& path) {
    // stat follows symbolic links, so a link to a folder counts as a folder.
    struct stat st;
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The path with links and dots resolved, or "".
std::string RealFolder(const std::string& path) {
    // With a null buffer realpath allocates the result, which is freed here once copied. It fails,
    // giving "", when the path does not exist.
    char* real = ::realpath(path.c_str(), nullptr);
    if (real == nullptr) return "";
    std::string result(real);
    std::free(real);
    return result;
}

// The real path of the folder that holds this library, or "".
std::string LibraryFolder() {
    Dl_info info;
    // The address of a function defined in this library makes dladdr report the library's own
    // file, not that of the program that loaded it.
    if (::dladdr(reinterpret_cast<void*>(&BuiltinGrammarKey), &info) == 0 || info.dli_fname == nullptr) return "";
    // Links are resolved before the file name is cut off, so the folder can be compared with the
    // resolved build directory in PackBesideLibrary.
    const std::string path = RealFolder(info.dli_fname);
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// The pack beside the library: the install's share/tq_speech, or the
// checkout's lang/ for the library in its build tree; "" when there is none.
std::string PackBesideLibrary() {
    const std::string folder = LibraryFolder();
    if (folder.empty()) return "";
#if defined(TQ_BUILD_LIBRARY_DIR) && defined(TQ_CHECKOUT_PACK)
    // A library running from its build tree decides here: it gets the checkout's pack or "", and
    // the installed location is not tried.
    if (folder == RealFolder(TQ_BUILD_LIBRARY_DIR))
        return IsFolder(std::string(TQ_CHECKOUT_PACK) + "/BuiltinGrammars") ? TQ_CHECKOUT_PACK : "";
#endif
#ifdef TQ_PACK_FROM_LIBRARY
    const std::string pack = RealFolder(folder + "/" + TQ_PACK_FROM_LIBRARY);
    if (IsFolder(pack + "/BuiltinGrammars")) return pack;
#endif
    return "";
}

const char* ReadBuiltinGrammarPath() {
    const char* value = std::getenv("TQLANG");
    // A TQLANG that is set wins even when it is empty; the folder beside the library is looked for
    // only when the variable is absent.
    const std::string path = value != nullptr ? std::string(value) : PackBesideLibrary();
    // Null means that no directory is known, and the loaders that need one then report
    // GPE_NO_BUILTIN_DIRECTORY. An empty TQLANG gives a pointer to "" instead, which passes their
    // null test.
    if (value == nullptr && path.empty()) return nullptr;
    BuiltinGrammarPathStorage() = path;
    return BuiltinGrammarPathStorage().c_str();
}

}  // namespace

// Read once at load, after the environment defaults (which run first) set TQLANG;
// without TQLANG, the pack beside the library. A copy: a later setenv may free
// the text the environment gave.
const char* clsGrammarParser::BuiltinGrammarPath = ReadBuiltinGrammarPath();

void clsGrammarParser::SetBuiltinGrammarPathForTests(const char* path) {
    if (path == nullptr) {
        // Puts the loaders in the state of having no directory. The stored string keeps its text
        // but is no longer pointed to.
        BuiltinGrammarPath = nullptr;
        return;
    }
    BuiltinGrammarPathStorage() = path;
    BuiltinGrammarPath = BuiltinGrammarPathStorage().c_str();
}

// Gives -1 for a null name, for a name not in the table and for a pair marked -1 there, such as
// DTMF garbage. The comparison is exact, including case.
int BuiltinGrammarKey(const char* name, bool dtmf) {
    if (name == nullptr) return -1;
    for (const BuiltinKey& k : kBuiltinKeys)
        if (std::strcmp(k.name, name) == 0) return dtmf ? k.dtmfKey : k.voiceKey;
    return -1;
}

// The map is handed out without locking; hold BuiltinURILock for as long as the reference or an
// iterator into it is used, as SetBuiltinURI and LookupBuiltinURI do.
std::map<int, TQSTRING::fString>& clsGrammarParser::BuiltinGrammarURIs() {
    static std::map<int, TQSTRING::fString> uris;
    return uris;
}

clsCS& clsGrammarParser::BuiltinURILock() {
    static clsCS lock;
    return lock;
}

// Returns 0 when the registry was updated and 1 when the call was refused, with the reason sent to
// the callback if there is one. A null URI removes the registration.
int clsGrammarParser::SetBuiltinURI(const char* name, bool dtmf, const char* uri, LoggingCallback callback,
                                    void* user) {
    auto tell = [callback, user](const std::string& text) {
        if (callback != nullptr) callback(text.c_str(), GP_FLAG_ERROR, user);
    };
    if (name == nullptr) {
        tell("Not a valid builtin grammar name.");
        return 1;
    }
    TQSTRING::fString text;
    if (uri != nullptr) {
        text = uri;
        // A built-in URI would serve a built-in grammar by itself: its load would
        // never end.
        if (::ResolveURI(text, "") != 0 || IsBuiltinGrammarURI(text.c_str())) {
            tell(std::string(uri) + " is not a valid URI.");
            return 1;
        }
    }
    const int key = BuiltinGrammarKey(name, dtmf);
    if (key < 0) {
        tell(std::string(name) + " is not a valid builtin grammar name.");
        return 1;
    }
    // Taken only after every check has passed, so the callback never runs while the lock is held.
    clsMomentaryLock hold(&BuiltinURILock());
    std::map<int, TQSTRING::fString>& uris = BuiltinGrammarURIs();
    // Erasing a key that is not there does nothing and still counts as success. Since an insert
    // does not overwrite, a registered URI must be removed before another can take its place.
    if (text.empty())
        uris.erase(key);
    else
        uris.insert(std::make_pair(key, text));  // a second registration keeps the first
    return 0;
}

// The result tells whether the pair can be registered at all, not whether a URI was found: true
// with an empty uri means that nothing is registered. No error is reported, which lets loaders ask
// about pairs without a key.
bool clsGrammarParser::LookupBuiltinURI(const char* name, bool dtmf, TQSTRING::fString& uri) {
    uri = "";
    const int key = BuiltinGrammarKey(name, dtmf);
    if (key < 0) return false;
    clsMomentaryLock hold(&BuiltinURILock());
    const std::map<int, TQSTRING::fString>& uris = BuiltinGrammarURIs();
    const auto found = uris.find(key);
    if (found != uris.end()) uri = found->second;
    return true;
}

// The reporting form of LookupBuiltinURI: a name without a key raises an error, while a null name
// or a valid name with nothing registered just gives an empty text.
TQSTRING::fString clsGrammarParser::GetBuiltinGrammarURI(const char* name, bool dtmf) {
    TQSTRING::fString uri;
    if (name == nullptr) return uri;
    if (!LookupBuiltinURI(name, dtmf, uri))
        ReportError(GP_FLAG_ERROR, GPE_INVALID_BUILTIN_NAME, -1, -1, name, nullptr, nullptr);
    return uri;
}

// A bound of zero or less counts as not given. Without any bound, or with dtmf other than 0 or 1,
// the result is 0 and out is left empty.
int BuildDigitsGrammarText(TQSTRING::fString& out, int dtmf, int minLength, int maxLength) {
    out = "";
    if (dtmf < 0 || dtmf > 1) return 0;
    const bool hasMin = minLength > 0;
    const bool hasMax = maxLength > 0;
    if (!hasMin && !hasMax) return 0;
    std::string text = dtmf ? kDtmfDigitsTemplate : kVoiceDigitsTemplate;
    // The four forms: 4 and 4 give "<4>", a minimum of 3 alone gives "<3->", a maximum of 5 alone
    // gives "<1-5>", and 3 with 5 gives "<3-5>".
    text += '<';
    if (hasMin && hasMax && minLength == maxLength)
        text += std::to_string(minLength);
    else if (!hasMax)
        text += std::to_string(minLength) + "-";
    else if (!hasMin)
        text += "1-" + std::to_string(maxLength);
    else
        text += std::to_string(minLength) + "-" + std::to_string(maxLength);
    text += ">;\n";
    out = text;
    return 1;
}

int BuildBooleanGrammarText(TQSTRING::fString& out, char yes, char no) {
    out = "";
    // The keys are characters, '0' to '9', and must differ, or one key press would match both $Yes
    // and $No. A refusal returns 0 with out empty.
    if (yes == no || yes < '0' || yes > '9' || no < '0' || no > '9') return 0;
    std::string text = kBooleanHeader;
    text += "$Yes= ";
    text += yes;
    text += ";\n$No= ";
    text += no;
    text += ";\n";
    out = text;
    return 1;
}

int clsGramParseTree::LoadBuiltinGrammar(const char* uri) {
    if (uri == nullptr) uri = "";
    // Set before the URI is taken apart, so the log fields and the label hold the built-in URI
    // even when the load fails below.
    loggedUriSet = true;
    loggedUri = uri;
    label = uri;
    ::ResolveURI(uriRecord, uri, uri);

    const std::string text(uri);
    const size_t colon = text.find(':');
    // In "builtin:grammar/digits?length=4" the colon is at 7 and the slash at 15, which gives the
    // type "grammar", the name "digits" and the parameters "?length=4". The search starts after
    // the colon, so a slash before it is not taken for the separator.
    const size_t slash = text.find('/', colon == std::string::npos ? 0 : colon + 1);
    if (slash == std::string::npos) {
        ReportError(GP_FLAG_ERROR, GPE_INVALID_BUILTIN_URI, -1, -1, nullptr, uri, nullptr);
        return status;
    }
    const size_t typeStart = colon == std::string::npos ? 0 : colon + 1;
    const std::string type = text.substr(typeStart, slash - typeStart);
    const size_t question = text.find('?', slash);
    const size_t nameEnd = question == std::string::npos ? text.size() : question;
    std::string name = text.substr(slash + 1, nameEnd - slash - 1);
    // The question mark stays in the text, which is why the loaders test for a size above 1 and
    // parse from the second character; a lone "?" counts as no parameters.
    const TQSTRING::fString params(question == std::string::npos ? "" : text.c_str() + question);

    const bool dtmf = type == "dtmf";
    if (!dtmf && type != "grammar") {
        ReportError(GP_FLAG_ERROR, GPE_INVALID_BUILTIN_URI, -1, -1, nullptr, uri, nullptr);
        return status;
    }
    std::string base = name;
    bool span = false;
    const size_t suffix = sizeof(kSpanSuffix) - 1;
    // For DTMF the suffix stays on, so "time_span" matches no entry and ends as an invalid name.
    // The strict size test keeps a bare "_span" from becoming an empty name.
    if (!dtmf && base.size() > suffix && base.compare(base.size() - suffix, suffix, kSpanSuffix) == 0) {
        base.erase(base.size() - suffix);
        span = true;
    }
    for (const BuiltinName& entry : kBuiltinNames)
        if (base == entry.name) return entry.load(*this, params, dtmf, span);
    // Reports the name as it was given, with its suffix, not the shortened base.
    ReportError(GP_FLAG_ERROR, GPE_INVALID_BUILTIN_NAME, -1, -1, nullptr, name.c_str(), nullptr);
    return status;
}

// A registered URI comes first, then the file of the directory. A span variant is looked up under
// its own name, so a URI registered for "time" does not serve "time_span", although both fall back
// to the same file.
int clsGramParseTree::LoadBuiltinFile(int grammar, bool dtmf, bool span) {
    const BuiltinFile& file = kBuiltinFiles[grammar];
    const std::string name = std::string(file.name) + (span ? kSpanSuffix : "");
    // Pairs without a key (DTMF garbage, "date_span") cannot be registered; asking
    // quietly keeps those valid URIs free of a name error.
    TQSTRING::fString registered;
    clsGrammarParser::LookupBuiltinURI(name.c_str(), dtmf, registered);
    std::string target;
    if (!registered.empty()) {
        target = registered.c_str();
    } else {
        // Tested only when nothing is registered, so a registered URI works without a directory.
        if (clsGrammarParser::BuiltinGrammarPath == nullptr) {
            ReportError(GP_FLAG_ERROR, GPE_NO_BUILTIN_DIRECTORY, -1, -1, nullptr, nullptr, nullptr);
            return status;
        }
        target = BuiltinFileURI(dtmf ? file.dtmfFile : file.voiceFile);
    }
    if (file.logsBuiltinUri) return LoadFromURI(target.c_str(), "", false);
    return LoadFromURI(target.c_str(), nullptr, true);
}

// The wrappers from here on only choose the row of kBuiltinFiles; LoadBuiltinFile does the work.
int clsGramParseTree::LoadBuiltinGarbage(bool dtmf, bool span) { return LoadBuiltinFile(BG_GARBAGE, dtmf, span); }
int clsGramParseTree::LoadBuiltinTime(bool dtmf, bool span) { return LoadBuiltinFile(BG_TIME, dtmf, span); }
int clsGramParseTree::LoadBuiltinPhone(bool dtmf, bool span) { return LoadBuiltinFile(BG_PHONE, dtmf, span); }
int clsGramParseTree::LoadBuiltinNumber(bool dtmf, bool span) { return LoadBuiltinFile(BG_NUMBER, dtmf, span); }
int clsGramParseTree::LoadBuiltinCurrency(bool dtmf, bool span) { return LoadBuiltinFile(BG_CURRENCY, dtmf, span); }
int clsGramParseTree::LoadBuiltinDate(bool dtmf, bool span) { return LoadBuiltinFile(BG_DATE, dtmf, span); }

int clsGramParseTree::LoadBuiltinDigits(const TQSTRING::fString& params, bool dtmf, bool span) {
    if (span) return LoadFromURI(BuiltinFileURI(kDigitsSpanFile).c_str(), nullptr, true);
    TQSTRING::fString registered;
    clsGrammarParser::LookupBuiltinURI("digits", dtmf, registered);
    if (!registered.empty()) return LoadFromURI(std::string(registered.c_str()).c_str(), nullptr, true);
    if (clsGrammarParser::BuiltinGrammarPath == nullptr) {
        ReportError(GP_FLAG_ERROR, GPE_NO_BUILTIN_DIRECTORY, -1, -1, nullptr, nullptr, nullptr);
        return status;
    }

    // Without parameters these give "<1->", one or more digits.
    int minLength = 1;
    int maxLength = -1;
    const std::string text(params.c_str());
    if (text.size() > 1) {
        ParamValue pairs[2];
        int count = 0;
        if (!ParseParams(text.substr(1), kDigitsParams, false, pairs, count)) {
            // Only a warning: the load goes on with the defaults, as if no parameters had been
            // given.
            ReportError(GP_FLAG_WARNING, GPE_DIGITS_PARAMETERS, -1, -1, text.c_str(), nullptr, nullptr);
        } else {
            // Accepted parameters replace the default minimum, so "?maxlength=5" leaves the
            // minimum not given and BuildDigitsGrammarText writes "<1-5>".
            minLength = -1;
            for (int i = 0; i < count; ++i) {
                // Tested bit by bit with two separate ifs, because "length" must set both bounds.
                if (pairs[i].key->target & SET_MIN) minLength = pairs[i].value;
                if (pairs[i].key->target & SET_MAX) maxLength = pairs[i].value;
            }
        }
    }
    TQSTRING::fString grammar;
    BuildDigitsGrammarText(grammar, dtmf ? 1 : 0, minLength, maxLength);
    const std::string name(label.c_str());  // LoadFromBuffer assigns the label it is given
    return LoadFromBuffer(grammar.c_str(), static_cast<unsigned>(grammar.length()), name.c_str(), false);
}

int clsGramParseTree::LoadBuiltinBoolean(const TQSTRING::fString& params, bool dtmf, bool span) {
    TQSTRING::fString registered;
    clsGrammarParser::LookupBuiltinURI("boolean", dtmf, registered);
    // Comes before the span flag is looked at, so a URI registered for "boolean" also serves
    // "boolean_span".
    if (!registered.empty()) return LoadFromURI(std::string(registered.c_str()).c_str(), nullptr, true);
    if (clsGrammarParser::BuiltinGrammarPath == nullptr) {
        ReportError(GP_FLAG_ERROR, GPE_NO_BUILTIN_DIRECTORY, -1, -1, nullptr, nullptr, nullptr);
        return status;
    }
    // Voice reads a file of the directory; from here on only DTMF remains, whose text is
    // generated.
    if (!dtmf) return LoadFromURI(BuiltinFileURI(span ? kBooleanSpanFile : kBooleanFile).c_str(), nullptr, true);

    // Keys used when the parameters name no others: 1 for yes and 2 for no.
    char yes = '1';
    char no = '2';
    const std::string text(params.c_str());
    ParamValue pairs[2];
    int count = 0;
    // Parameters that are not understood are ignored without a message.
    if (text.size() > 1 && ParseParams(text.substr(1), kBooleanParams, true, pairs, count)) {
        for (int i = 0; i < count; ++i) {
            // The value is a single digit because ParseParams was called with oneDigit, so the sum
            // stays within '0' to '9': "?y=5;n=6" gives '5' and '6'.
            const char key = static_cast<char>('0' + pairs[i].value);
            if (pairs[i].key->target == SET_YES)
                yes = key;
            else
                no = key;
        }
    }
    TQSTRING::fString grammar;
    BuildBooleanGrammarText(grammar, yes, no);
    // Copied for the same reason as in LoadBuiltinDigits: the label must not be passed to a call
    // that assigns it.
    const std::string name(label.c_str());
    return LoadFromBuffer(grammar.c_str(), static_cast<unsigned>(grammar.length()), name.c_str(), false);
}
