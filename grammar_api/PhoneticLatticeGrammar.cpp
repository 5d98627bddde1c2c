// Phonetic-lattice grammar: the stream set, pronunciation normalisation and the
// writer of the phonetic-lattice record.
#include "grammar_api/PhoneticLatticeGrammar.h"

#include <boost/regex.hpp>
#include <climits>
#include <cstring>

#include "parsing/ParseTreeScores.h"

namespace phonetic_lattice_record {

// Where long is 64 bits wide this guards the narrowing casts in SetDefaultThreshold and Compile;
// where it is 32 bits wide the result is true for every value.
bool FitsInt32(long value) { return value >= INT32_MIN && value <= INT32_MAX; }

void Put16(std::string& out, uint16_t value) {
    // The low byte goes first whatever the host's byte order: 0x1234 is written as 34 12.
    out.push_back(static_cast<char>(value & 0xff));
    out.push_back(static_cast<char>(value >> 8));
}

void Put32(std::string& out, int32_t value) {
    // The value is split as unsigned, so a negative number keeps its two's-complement bits: -1
    // becomes ff ff ff ff.
    const uint32_t v = static_cast<uint32_t>(value);
    Put16(out, static_cast<uint16_t>(v & 0xffff));
    Put16(out, static_cast<uint16_t>(v >> 16));
}

void PutFloat(std::string& out, float value) {
    uint32_t bits = 0;
    static_assert(sizeof bits == sizeof value, "the record holds 4-byte floats");
    // The bits are copied, not converted: 15.0f is 0x41700000 and is written as 00 00 70 41.
    std::memcpy(&bits, &value, sizeof bits);
    Put32(out, static_cast<int32_t>(bits));
}

// Reads single bytes, so p needs no alignment, but two bytes must be readable. They are unsigned,
// so a byte of 0x80 or more is not sign-extended.
uint16_t Get16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

int32_t Get32(const unsigned char* p) {
    // The upper half is widened to unsigned before the shift; as a promoted int, a half of 0x8000
    // or more would shift into the sign bit.
    return static_cast<int32_t>(static_cast<uint32_t>(Get16(p)) | static_cast<uint32_t>(Get16(p + 2)) << 16);
}

float GetFloat(const unsigned char* p) {
    const uint32_t bits = static_cast<uint32_t>(Get32(p));
    float value = 0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

}  // namespace phonetic_lattice_record

using namespace phonetic_lattice_record;

namespace {

struct StartEntry {
    const char* stream_id;
    const char* pronunciation;
};

// In insertion order; ResetGrammar takes all but the last.
const StartEntry kStartEntries[] = {
    {"SIL", "SIL"},         {"++UH++", "+UH+"},       {"++NOISE++", "+NOISE+"}, {"++UM++", "+UM+"},
    {"++SMACK++", "+SMACK+"}, {"++COUGH++", "+COUGH+"}, {"++BREATH++", "+BREATH+"},
};
const size_t kStartEntryCount = sizeof kStartEntries / sizeof kStartEntries[0];

// A threshold of 1 stands for the grammar's default.
const long kUseDefault = 1;

// A threshold the map can carry: 32 bits, and not the group terminator.
bool StorableThreshold(long t) { return FitsInt32(t) && t != kGroupEnd; }

}  // namespace

// ---- PhoneticLatticeGrammar::Node ----

PhoneticLatticeGrammar::Node::Node(const char* id, const char* pron, long t)
    : stream_id(id), pronunciation(pron), threshold(t) {}

PhoneticLatticeGrammar::Node::~Node() = default;

// The set's order and its test for duplicates. It keeps all pronunciations of one stream id next
// to each other, which RemoveStreamID relies on.
bool PhoneticLatticeGrammar::Node::operator<(const Node& other) const {
    const int by_id = std::strcmp(stream_id.c_str(), other.stream_id.c_str());
    if (by_id != 0) return by_id < 0;
    return std::strcmp(pronunciation.c_str(), other.pronunciation.c_str()) < 0;
}

// ---- PhoneticLatticeGrammar ----

PhoneticLatticeGrammar::PhoneticLatticeGrammar()
    : normalize_scores(0), acoustic_weight(15.0f), default_threshold(static_cast<int32_t>(kDefaultThreshold)) {
    InsertStartEntries(kStartEntryCount);
}

void PhoneticLatticeGrammar::InsertStartEntries(size_t count) {
    // These spellings are already in normalised form and go in directly. Their threshold of 1 is
    // resolved only in Compile, so a later SetDefaultThreshold still affects them.
    for (size_t i = 0; i < count; ++i)
        streams.insert(Node(kStartEntries[i].stream_id, kStartEntries[i].pronunciation, kUseDefault));
}

void PhoneticLatticeGrammar::SetDefaultThreshold(long t) {
    if (!StorableThreshold(t)) return;
    // -500 is kept as it is, while 7 becomes 0. With -1 already refused, Compile can write the
    // default without producing a group terminator.
    default_threshold = t < 0 ? static_cast<int32_t>(t) : 0;
}

bool PhoneticLatticeGrammar::AddPhonemeStream(const char* stream_id, const char* pronunciation, long threshold) {
    if (!StorableThreshold(threshold)) return false;
    TQSTRING::fString normalised(pronunciation);
    normalize_pronunciation(normalised);
    // The key holds the normalised text, so "h eh" and "H  EH" under one stream id are the same
    // stream and the second insert reports false.
    return streams.insert(Node(stream_id, normalised.c_str(), threshold)).second;
}

bool PhoneticLatticeGrammar::RemoveStreamID(const char* stream_id) {
    const TQSTRING::fString id(stream_id);
    // "" is the least pronunciation, so this finds the stream's first element.
    const auto first = streams.lower_bound(Node(stream_id, "", 0));
    // Elements with this id are contiguous, so the scan stops at the first other id and [first,
    // last) is exactly what must go.
    auto last = first;
    while (last != streams.end() && last->stream_id == id) ++last;
    if (first == last) return false;
    streams.erase(first, last);
    return true;
}

void PhoneticLatticeGrammar::ResetGrammar() {
    // Not the constructor's starting value: after a reset, streams with a threshold above 0
    // compile with 0.
    default_threshold = 0;
    streams.clear();
    InsertStartEntries(kStartEntryCount - 1);
}

void PhoneticLatticeGrammar::normalize_pronunciation(TQSTRING::fString& pronunciation) {
    // text points into the string being rewritten, so the words are gathered in joined and
    // assigned back only after the loop.
    const char* text = pronunciation.c_str();
    std::string joined;
    // The -1 selects the text between the matches, that is, the words and not the white space.
    for (boost::cregex_token_iterator word(text, text + std::strlen(text), WhitespaceRegex(), -1), end;
         word != end; ++word) {
        if (word->length() == 0) continue;  // before leading white space
        if (!joined.empty()) joined += ' ';
        joined.append(word->first, word->second);
    }
    pronunciation = joined;
    pronunciation.ToUpper();
}

void PhoneticLatticeGrammar::Compile(clsTypedBTS& out) const {
    size_t size = 0;
    // Per stream: id and its zero byte, threshold, pronunciation and its zero byte, terminator.
    // SIL with SIL takes 4 + 4 + 4 + 4 = 16 bytes.
    for (const Node& n : streams) size += n.stream_id.length() + 1 + 4 + n.pronunciation.length() + 1 + 4;
    std::string map;
    map.reserve(size);
    for (const Node& n : streams) {
        map.append(n.stream_id.c_str(), n.stream_id.length() + 1);
        // A threshold of 0 or below is written as it is; one above 0 is replaced by the default in
        // force at this moment.
        Put32(map, static_cast<int32_t>(n.threshold <= 0 ? n.threshold : default_threshold));
        map.append(n.pronunciation.c_str(), n.pronunciation.length() + 1);
        // Each stream closes a group of its own, even when its neighbour has the same id, so the
        // number of entries equals streams.size().
        Put32(map, kGroupEnd);
    }
    std::string weight;
    PutFloat(weight, acoustic_weight);
    out.AddVoid(map.data(), map.size(), PL_MAP, -1);
    out.AddInt(static_cast<unsigned long>(streams.size()), PL_NUM_STREAMS, -1);
    out.AddVoid(weight.data(), weight.size(), PL_ACOUSTIC_WEIGHT, -1);
    out.AddInt(static_cast<unsigned long>(static_cast<uint32_t>(normalize_scores)), PL_NORMALIZE_SCORES, -1);
}
