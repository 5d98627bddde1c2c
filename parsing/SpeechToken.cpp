// Tokens and token lists: construction, merging, the filler test, the stored
// record, and matching a token against a compiled grammar symbol.
#include "parsing/SpeechToken.h"

#include <cctype>
#include <cstring>
#include <new>
#include <ostream>
#include <strings.h>

#include "clsTypedBTS.h"
#include "core/IndexCheck.h"
#include "grammar_model/PCFG_ProductionMap.h"
#include "grammar_model/PCFG_Symbol.h"

namespace {

// Builds recognised-word tokens, merges and compares them, and moves them to and from the keyed
// record of a clsTypedBTS tree. Token texts are reference-counted blocks that are filled right
// after Text::Make creates them and only read afterwards, which is why copies can share them.
// Loading a list validates the whole record first, because the per-token loader fetches its
// required keys without testing them. Symbol matching settles the OOV flag before it compares any
// text.
bool Has(const clsTypedBTS& tree, const char* key, long index, int type) {
    return tree.KeyExists(key, index) && tree.GetDataType(key, index) == type;
}

// Passing through 32 unsigned bits keeps a negative value from being sign-extended where unsigned
// long has 64 bits: -1 is stored as 4294967295.
unsigned long Stored(int value) { return static_cast<uint32_t>(value); }

const char* const kFillerWords[] = {"<s>", "</s>", "<sil>", "SIL"};

// A recogniser that knows no OOV flag marks unknown words with this prefix.
const char kOOVMarker[] = "AAADMY";
const size_t kOOVMarkerLength = 5;

// std::toupper is undefined for negative arguments other than EOF, so a byte of 0x80 or above has
// to pass through unsigned char first.
char Upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

using Text = SpeechToken::Text;

Text Copied(const char* text) { return text ? Text(text, std::strlen(text)) : Text(); }

Text UpperCased(const char* text) {
    const size_t n = text ? std::strlen(text) : 0;
    char* bytes = nullptr;
    Text made = Text::Make(n, bytes);
    for (size_t i = 0; i < n; ++i) bytes[i] = Upper(text[i]);
    return made;
}

// Whether `stored` already is `text` upper-cased.
bool IsUpperCaseOf(const Text& stored, const char* text) {
    const char* s = stored.c_str();
    size_t i = 0;
    // A stored text shorter than text fails inside the loop, because its terminator differs from
    // the next upper-cased letter, so s is not read past its end.
    for (; text[i] != '\0'; ++i)
        if (s[i] != Upper(text[i])) return false;
    return s[i] == '\0';
}

// a, the separator and b; b itself (shared) when a is empty.
Text Joined(const Text& a, const char* separator, const Text& b) {
    // Only an empty a drops the separator. With an empty b it stays: "YES" and "" give the 4 bytes
    // "YES ".
    if (a.empty()) return b;
    const size_t gap = std::strlen(separator);
    char* bytes = nullptr;
    Text made = Text::Make(a.size() + gap + b.size(), bytes);
    std::memcpy(bytes, a.c_str(), a.size());
    std::memcpy(bytes + a.size(), separator, gap);
    std::memcpy(bytes + a.size() + gap, b.c_str(), b.size());
    return made;
}

}  // namespace

SpeechToken::Text::Text(const char* text, size_t length) : block(nullptr) {
    char* bytes = nullptr;
    *this = Make(length, bytes);
    if (length) std::memcpy(bytes, text, length);
}

// The result has a count of 1 and no other holder, so the caller may still write its bytes. Length
// 0 gives no block at all, which empty() relies on. A length of 3 allocates offsetof(Block, text)
// + 4 bytes, the last for the terminator.
SpeechToken::Text SpeechToken::Text::Make(size_t length, char*& bytes) {
    Text made;
    if (length == 0) {
        bytes = nullptr;
        return made;
    }
    void* memory = ::operator new(offsetof(Block, text) + length + 1);
    made.block = new (memory) Block{{1}, length, {0}};
    bytes = made.block->text;
    bytes[length] = '\0';
    return made;
}

void SpeechToken::Text::Release() noexcept {
    // The count this release left decides; only the last holder frees.
    if (block && block->count.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        // The block was built by placement new in raw memory, so it is destroyed by hand before
        // the memory is given back.
        block->~Block();
        ::operator delete(block);
    }
    block = nullptr;
}

SpeechToken::SpeechToken() : begin_frame(0), end_frame(0), score(0), oov(false) {}

SpeechToken::SpeechToken(const char* text, bool is_oov)
    : begin_frame(0), end_frame(0), score(1000), oov(is_oov), word(UpperCased(text)) {}

SpeechToken::SpeechToken(const char* text, const char* phoneme_text, int begin, int end, int confidence,
                         bool is_oov)
    : begin_frame(begin),
      end_frame(end),
      score(confidence),
      oov(is_oov),
      word(Copied(text)),
      phonemes(Copied(phoneme_text)) {}

// The new text is made before the old one is released, so text may point into this token's own
// word.
const char* SpeechToken::Word(const char* text) {
    // A word that is already the text upper-cased stays shared.
    if (!IsUpperCaseOf(word, text ? text : "")) word = UpperCased(text);
    return word.c_str();
}

const char* SpeechToken::Phonemes(const char* text) {
    phonemes = Copied(text);
    return phonemes.c_str();
}

SpeechToken& SpeechToken::operator+=(const SpeechToken& other) {
    // Either side may be this token: both new texts are made before either is stored.
    Text merged_word = Joined(word, " ", other.word);
    Text merged_phonemes = Joined(phonemes, " & ", other.phonemes);
    word = std::move(merged_word);
    phonemes = std::move(merged_phonemes);
    oov = oov || other.oov;
    return *this;
}

// Equality is not transitive: an OOV "X" equals both an OOV "Y" and a plain "X", yet the OOV "Y"
// does not equal the plain "X".
bool SpeechToken::operator==(const SpeechToken& other) const {
    if (oov && other.oov) return true;
    return strcasecmp(word.c_str(), other.word.c_str()) == 0;
}

bool SpeechToken::IsFiller() const {
    const char* w = word.c_str();
    const size_t n = std::strlen(w);
    if (n < 2) return false;
    // Ignoring case matters here: the two-argument constructor stores "<sil>" as "<SIL>".
    for (const char* f : kFillerWords)
        if (strcasecmp(w, f) == 0) return true;
    // The length test above keeps a lone "+" from serving as both ends; "++" and "[]" do count.
    return (w[0] == '+' && w[n - 1] == '+') || (w[0] == '[' && w[n - 1] == ']');
}

std::ostream& operator<<(std::ostream& out, const SpeechToken& token) { return out << token.Word(); }

bool SpeechToken::ValidateBTSFormat(clsTypedBTS& tree, int index) {
    return Has(tree, "FCO", index, clsTypedBTS::BTS_STRING) && Has(tree, "FPN", index, clsTypedBTS::BTS_STRING) &&
           Has(tree, "FBF", index, clsTypedBTS::BTS_INT) && Has(tree, "FEF", index, clsTypedBTS::BTS_INT) &&
           Has(tree, "FSC", index, clsTypedBTS::BTS_INT);
}

void SpeechToken::SaveToBTS(clsTypedBTS& tree, int index) const {
    tree.AddString(word.c_str(), "FCO", index);
    tree.AddString(phonemes.c_str(), "FPN", index);
    tree.AddInt(Stored(begin_frame), "FBF", index);
    tree.AddInt(Stored(end_frame), "FEF", index);
    tree.AddInt(Stored(score), "FSC", index);
    tree.AddInt(oov ? 1 : 0, "SPEECH_TOKEN_IS_OOV", index);
}

void SpeechToken::LoadFromBTS(clsTypedBTS& tree, int index) {
    // The word is loaded first because the fallback for a missing OOV key reads its prefix.
    word = Copied(tree.GetString("FCO", index));
    if (Has(tree, "SPEECH_TOKEN_IS_OOV", index, clsTypedBTS::BTS_INT))
        oov = tree.GetInt("SPEECH_TOKEN_IS_OOV", index) != 0;
    else
        oov = std::strncmp(word.c_str(), kOOVMarker, kOOVMarkerLength) == 0;
    phonemes = Copied(tree.GetString("FPN", index));
    begin_frame = tree.GetInt("FBF", index);
    end_frame = tree.GetInt("FEF", index);
    score = tree.GetInt("FSC", index);
}

SpeechToken& SpeechTokenList::GetToken(int i) {
    return CheckedAt(tokens, i);
}

const SpeechToken& SpeechTokenList::GetToken(int i) const {
    return const_cast<SpeechTokenList*>(this)->GetToken(i);
}

bool SpeechTokenList::ValidateBTSFormat(clsTypedBTS& tree) {
    if (!Has(tree, "FCOUNT", -1, clsTypedBTS::BTS_INT)) return false;
    const int count = tree.GetInt("FCOUNT", -1);
    for (int i = 0; i < count; ++i)
        if (!SpeechToken::ValidateBTSFormat(tree, i)) return false;
    return true;
}

bool SpeechTokenList::SaveToBTS(clsTypedBTS& tree) const {
    tree.NewBTS(4096);
    tree.AddInt(tokens.size(), "FCOUNT", -1);
    for (size_t i = 0; i < tokens.size(); ++i) tokens[i].SaveToBTS(tree, static_cast<int>(i));
    return true;
}

bool SpeechTokenList::LoadFromBTS(clsTypedBTS& tree, bool skip_fillers) {
    if (!ValidateBTSFormat(tree)) return false;
    const int count = tree.GetInt("FCOUNT", -1);
    tokens.clear();
    for (int i = 0; i < count; ++i) {
        SpeechToken token;
        token.LoadFromBTS(tree, i);
        // Positions close up when fillers are dropped: a record of "<s>", "YES", "</s>" loads as
        // one token at index 0.
        if (skip_fillers && token.IsFiller()) continue;
        tokens.push_back(token);
    }
    return true;
}

bool TokenMatchesSymbol(const SpeechToken& token, const PCFG_IndexedSymbol& symbol) {
    if (symbol.type == PCFG_Symbol::WILDCARD) return token.IsOOV();
    // The label test has to come before strcasecmp, which does not accept null; a symbol without a
    // label matches no token here.
    return !token.IsOOV() && symbol.label != nullptr && strcasecmp(token.Word(), symbol.label) == 0;
}

bool TokenMatchesSymbol(const PCFG_IndexedSymbol& symbol, const SpeechToken& token) {
    return TokenMatchesSymbol(token, symbol);
}
