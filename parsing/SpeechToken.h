// Recognised words and word lists: what the text parser consumes and what every
// word node of a parse tree carries a copy of, with their stored record (the
// token-list record, also the input section of a stored parse tree) and the test
// of whether a token stands for a compiled grammar symbol.
#ifndef TQ_PARSING_SPEECHTOKEN_H
#define TQ_PARSING_SPEECHTOKEN_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <vector>

class clsTypedBTS;
struct PCFG_IndexedSymbol;

// One recognised word. Copies share the two texts.
class SpeechToken {
public:
    // An immutable text that copies share: a copy is a count step, never a lock or
    // an allocation, and the empty text holds no memory at all. Changing a
    // token's text puts a new one in place, so a shared text never changes.
    class Text {
    public:
        Text() noexcept : block(nullptr) {}
        Text(const char* text, size_t length);
        Text(const Text& other) noexcept : block(other.block) {
            if (block) block->count.fetch_add(1, std::memory_order_relaxed);
        }
        Text(Text&& other) noexcept : block(other.block) { other.block = nullptr; }
        Text& operator=(Text other) noexcept {
            Block* held = block;
            block = other.block;
            other.block = held;
            return *this;
        }
        ~Text() { Release(); }

        const char* c_str() const { return block ? block->text : ""; }
        size_t size() const { return block ? block->length : 0; }
        bool empty() const { return block == nullptr; }

        // `length` bytes, to be filled by the caller, and their terminator.
        static Text Make(size_t length, char*& bytes);

    private:
        struct Block {
            std::atomic<size_t> count;
            size_t length;
            char text[1];
        };
        void Release() noexcept;
        Block* block;
    };

    // Frames 0, score 0, not OOV, empty texts.
    SpeechToken();
    // Frames 0, score 1000; the word is stored upper-cased.
    SpeechToken(const char* word, bool oov);
    // Every field as given; the texts keep their case.
    SpeechToken(const char* word, const char* phonemes, int begin_frame, int end_frame, int score,
                bool oov);
    SpeechToken(const SpeechToken&) = default;
    SpeechToken(SpeechToken&&) noexcept = default;
    SpeechToken& operator=(const SpeechToken&) = default;
    SpeechToken& operator=(SpeechToken&&) noexcept = default;
    ~SpeechToken() = default;

    int BeginFrame() const { return begin_frame; }
    int EndFrame() const { return end_frame; }
    int Score() const { return score; }
    bool IsOOV() const { return oov; }
    int Score(int value) { return score = value; }

    const char* Word() const { return word.c_str(); }
    const char* Phonemes() const { return phonemes.c_str(); }
    // Stores the text upper-cased and returns the stored text.
    const char* Word(const char* text);
    // Stores the text as it is and returns it.
    const char* Phonemes(const char* text);

    // Appends the other token's word (after a blank) and phonemes (after " & ");
    // OOV when either was. Frames and score stay this token's.
    SpeechToken& operator+=(const SpeechToken& other);
    // Both OOV, or the words equal ignoring case.
    bool operator==(const SpeechToken& other) const;
    // Silence and noise marks: <s>, </s>, <sil>, SIL, +...+ and [...].
    bool IsFiller() const;

    // The per-token keys at `index`: FCO, FPN strings, FBF, FEF, FSC integers.
    static bool ValidateBTSFormat(clsTypedBTS& tree, int index);
    void SaveToBTS(clsTypedBTS& tree, int index) const;
    // Without the SPEECH_TOKEN_IS_OOV key a word that begins with "AAADM" is OOV.
    void LoadFromBTS(clsTypedBTS& tree, int index);

private:
    int32_t begin_frame;
    int32_t end_frame;
    int32_t score;
    bool oov;
    Text word;
    Text phonemes;
};

// Writes the word only.
std::ostream& operator<<(std::ostream& out, const SpeechToken& token);

// The words of one recognition or tokenisation, in order, held by value.
class SpeechTokenList {
public:
    class ConstIterator;
    class Iterator {
    public:
        Iterator() : at(nullptr) {}
        explicit Iterator(SpeechToken* position) : at(position) {}
        Iterator& operator++() {
            ++at;
            return *this;
        }
        Iterator operator++(int) { return Iterator(at++); }
        SpeechToken& operator*() const { return *at; }
        SpeechToken* operator->() const { return at; }
        bool operator==(const Iterator& other) const { return at == other.at; }
        bool operator!=(const Iterator& other) const { return at != other.at; }

    private:
        friend class SpeechTokenList::ConstIterator;
        SpeechToken* at;
    };

    class ConstIterator {
    public:
        ConstIterator() : at(nullptr) {}
        explicit ConstIterator(const SpeechToken* position) : at(position) {}
        // A mutable position reads as well.
        ConstIterator(const Iterator& position) : at(position.at) {}
        ConstIterator& operator++() {
            ++at;
            return *this;
        }
        ConstIterator operator++(int) { return ConstIterator(at++); }
        const SpeechToken& operator*() const { return *at; }
        const SpeechToken* operator->() const { return at; }
        bool operator==(const ConstIterator& other) const { return at == other.at; }
        bool operator!=(const ConstIterator& other) const { return at != other.at; }

    private:
        const SpeechToken* at;
    };

    Iterator Begin() { return Iterator(tokens.data()); }
    Iterator End() { return Iterator(tokens.data() + tokens.size()); }
    ConstIterator Begin() const { return ConstIterator(tokens.data()); }
    ConstIterator End() const { return ConstIterator(tokens.data() + tokens.size()); }

    // Token i; an index outside the list throws std::out_of_range.
    SpeechToken& GetToken(int i);
    const SpeechToken& GetToken(int i) const;
    int NumberOfTokens() const { return static_cast<int>(tokens.size()); }
    void Clear() { tokens.clear(); }
    void AppendToken(const SpeechToken& token) { tokens.push_back(token); }

    // Renews the tree and writes FCOUNT and every token; true.
    bool SaveToBTS(clsTypedBTS& tree) const;
    // Replaces the list by the record's tokens, fillers dropped when asked; false
    // (the list unchanged) for a record that fails ValidateBTSFormat.
    bool LoadFromBTS(clsTypedBTS& tree, bool skip_fillers);
    // FCOUNT as an integer; below 1 is valid, else every token's keys present.
    static bool ValidateBTSFormat(clsTypedBTS& tree);

private:
    std::vector<SpeechToken> tokens;
};

// Whether the token stands for the symbol: a wildcard takes exactly the OOV
// tokens; any other symbol a token that is not OOV and whose word equals the
// symbol's label ignoring case.
bool TokenMatchesSymbol(const SpeechToken& token, const PCFG_IndexedSymbol& symbol);
bool TokenMatchesSymbol(const PCFG_IndexedSymbol& symbol, const SpeechToken& token);

#endif
