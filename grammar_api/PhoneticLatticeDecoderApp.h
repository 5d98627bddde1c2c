// The application side of the phoneme-stream detector: it loads a
// phonetic-lattice record (see PhoneticLatticeGrammar.h), keeps the detections
// an outside decoder reports when they reach their entry's threshold, and
// writes the record back with them. It decodes nothing itself.
//
// A stored record is outside input: one that disagrees with itself (counts,
// texts, values or detection indexes that the map and table do not hold) is
// refused whole, leaving the decoder empty. The node set and the detections
// point into the stream table, the table into this object's copy of the map,
// so the object does not copy.
#ifndef TQ_GRAMMAR_API_PHONETICLATTICEDECODERAPP_H
#define TQ_GRAMMAR_API_PHONETICLATTICEDECODERAPP_H

#include <cstdint>
#include <deque>
#include <set>
#include <vector>

#include "clsTypedBTS.h"

class PhoneticLatticeDecoderApp {
public:
    struct Node {
        const char* stream_id;
        const char* pronunciation;
        long threshold;
    };

    struct Detection {
        const Node* node;
        long score;
        uint16_t first;
        uint16_t second;
    };

    // By stream id, then pronunciation (strcmp on both).
    struct NodeLess {
        bool operator()(const Node* a, const Node* b) const;
    };
    typedef std::set<const Node*, NodeLess> NodeSet;

    class ConstNodeIterator {
    public:
        explicit ConstNodeIterator(NodeSet::const_iterator position) : position(position) {}
        ConstNodeIterator(const ConstNodeIterator& other) = default;
        ConstNodeIterator& operator=(const ConstNodeIterator& other) = default;

        bool operator==(const ConstNodeIterator& other) const { return position == other.position; }
        bool operator!=(const ConstNodeIterator& other) const { return position != other.position; }
        ConstNodeIterator& operator++() {
            ++position;
            return *this;
        }
        const Node* operator*() const { return *position; }
        const Node* operator->() const { return *position; }

    private:
        NodeSet::const_iterator position;
    };

    // Empty; normalize-scores flag 0 and acoustic weight 15.0 until a load.
    PhoneticLatticeDecoderApp();
    ~PhoneticLatticeDecoderApp();
    PhoneticLatticeDecoderApp(const PhoneticLatticeDecoderApp&) = delete;
    PhoneticLatticeDecoderApp& operator=(const PhoneticLatticeDecoderApp&) = delete;

    // Frees the map, the table, the node set and the detections; the flag and
    // the weight stay.
    void Clear();
    // 1 after a load; 0 when PL_MAP or PL_NUM_STREAMS is missing or the record
    // disagrees with itself (the decoder is then empty, flag and weight kept).
    int LoadFromFile(clsTypedBTS& record);
    // Adds the record's keys to what `record` holds; PL_OUT_STREAMS when there
    // are detections, or as an empty block over one the tree held. Returns 1.
    int SaveToFile(clsTypedBTS& record) const;
    // Keeps the detection when the stream id and pronunciation name an entry
    // (exact bytes; null texts name none) whose threshold the score reaches.
    // A score outside 32 signed bits is not a detector's and is ignored.
    void OutputDetected(const char* stream_id, const char* pronunciation, long score, unsigned short first,
                        unsigned short second);

    ConstNodeIterator NodesBegin() const { return ConstNodeIterator(nodes.begin()); }
    ConstNodeIterator NodesEnd() const { return ConstNodeIterator(nodes.end()); }
    // In the order reported or loaded.
    const std::deque<Detection>& Detections() const { return detections; }

private:
    NodeSet nodes;
    std::vector<char> stream_map;   // copy of PL_MAP
    std::vector<Node> stream_table; // PL_NUM_STREAMS elements
    std::deque<Detection> detections;
    bool normalize_scores;
    float acoustic_weight;
};

#endif
