// The grammar of a phoneme-stream detector: instead of rules, a set of phoneme
// streams (stream id, blank-separated pronunciation, detection threshold) that
// Compile writes as the phonetic-lattice record a recogniser loads. This file
// owns that record's format; PhoneticLatticeDecoderApp reads it back.
//
// Record (keys at index -1; every number 32-bit little-endian):
//   PL_MAP               raw bytes: groups, one after the other, each
//                        stream id \0, then entries (int32 threshold,
//                        pronunciation \0), then the int32 -1
//   PL_NUM_STREAMS       integer: the entries in PL_MAP
//   PL_ACOUSTIC_WEIGHT   raw bytes: a 4-byte float
//   PL_NORMALIZE_SCORES  integer flag
//   PL_OUT_STREAMS       raw bytes: 12-byte detections (int32 entry index,
//                        int32 score, two uint16 values), decoder only
// Because -1 closes a group, no stream may carry the threshold -1; thresholds
// and scores are the detector's signed 32-bit numbers.
#ifndef TQ_GRAMMAR_API_PHONETICLATTICEGRAMMAR_H
#define TQ_GRAMMAR_API_PHONETICLATTICEGRAMMAR_H

#include <cstdint>
#include <set>
#include <string>

#include "clsTypedBTS.h"
#include "core/fString.h"

inline constexpr char PL_MAP[] = "PL_MAP";
inline constexpr char PL_NUM_STREAMS[] = "PL_NUM_STREAMS";
inline constexpr char PL_ACOUSTIC_WEIGHT[] = "PL_ACOUSTIC_WEIGHT";
inline constexpr char PL_NORMALIZE_SCORES[] = "PL_NORMALIZE_SCORES";
inline constexpr char PL_OUT_STREAMS[] = "PL_OUT_STREAMS";

// Byte-level pieces of the record, shared with the decoder.
namespace phonetic_lattice_record {

inline constexpr int32_t kGroupEnd = -1;
inline constexpr long kDefaultThreshold = -1073741824;  // 0xc0000000
inline constexpr unsigned kDetectionSize = 12;

// Whether a value fits the record's signed 32-bit fields.
bool FitsInt32(long value);
void Put16(std::string& out, uint16_t value);
void Put32(std::string& out, int32_t value);
void PutFloat(std::string& out, float value);
uint16_t Get16(const unsigned char* p);
int32_t Get32(const unsigned char* p);
float GetFloat(const unsigned char* p);

}  // namespace phonetic_lattice_record

class PhoneticLatticeGrammar {
public:
    struct Node {
        Node(const char* stream_id, const char* pronunciation, long threshold);
        ~Node();

        // By stream id, then pronunciation, byte by byte; thresholds do not count.
        bool operator<(const Node& other) const;

        TQSTRING::fString stream_id;
        TQSTRING::fString pronunciation;
        long threshold;  // above 0: the grammar's default threshold
    };

    // The silence and filler-sound entries, default threshold -1073741824.
    PhoneticLatticeGrammar();

    // Default threshold := t when t is below 0, else 0. -1 and values outside
    // 32 signed bits are refused: the old value stays.
    void SetDefaultThreshold(long t);
    // Inserts the stream with its pronunciation normalised; false when the
    // stream id and normalised pronunciation are there already (the old
    // threshold stays), or when the threshold is -1 or outside 32 signed bits.
    bool AddPhonemeStream(const char* stream_id, const char* pronunciation, long threshold);
    // Removes every pronunciation of the stream id; true when it removed any.
    bool RemoveStreamID(const char* stream_id);
    // Default threshold 0 and the start entries without "++BREATH++"; the
    // acoustic weight and the normalize-scores flag stay.
    void ResetGrammar();
    // Upper-cases the words and joins them with one blank: "  h  eh l\tow "
    // becomes "H EH L OW".
    static void normalize_pronunciation(TQSTRING::fString& pronunciation);
    // Adds the record's keys (all but PL_OUT_STREAMS) to what `out` holds.
    void Compile(clsTypedBTS& out) const;

private:
    void InsertStartEntries(size_t count);

    int32_t normalize_scores;
    float acoustic_weight;
    int32_t default_threshold;  // never above 0, never -1
    std::set<Node> streams;
};

#endif
