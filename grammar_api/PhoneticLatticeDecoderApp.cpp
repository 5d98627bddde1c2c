// Phonetic-lattice decoder: the bounds-checked reader of the phonetic-lattice
// record, the detection filter and the writer of the record with detections.
#include "grammar_api/PhoneticLatticeDecoderApp.h"

#include <cstring>
#include <string>

#include "grammar_api/PhoneticLatticeGrammar.h"

using namespace phonetic_lattice_record;

namespace {

typedef PhoneticLatticeDecoderApp::Node Node;

// Each entry takes at least its threshold and the 0 byte of its pronunciation.
const unsigned long kLeastEntryBytes = 4 + 1;

// A cursor over the map copy that never reads past its end.
class MapReader {
public:
    explicit MapReader(const std::vector<char>& map) : map(map), pos(0) {}

    bool AtEnd() const { return pos == map.size(); }

    bool Text(const char*& text) {
        const void* zero = std::memchr(map.data() + pos, 0, map.size() - pos);
        if (zero == nullptr) return false;
        text = map.data() + pos;
        pos = static_cast<size_t>(static_cast<const char*>(zero) - map.data()) + 1;
        return true;
    }

    bool Value(int32_t& value) {
        if (map.size() - pos < 4) return false;
        value = Get32(reinterpret_cast<const unsigned char*>(map.data() + pos));
        pos += 4;
        return true;
    }

private:
    const std::vector<char>& map;
    size_t pos;
};

// Fills the table from the map, group by group; false when a text lacks its 0
// byte, a value runs past the end, or the map holds more entries than the table.
bool ReadStreamMap(const std::vector<char>& map, std::vector<Node>& table, size_t& filled) {
    MapReader reader(map);
    filled = 0;
    while (!reader.AtEnd()) {
        const char* id = nullptr;
        int32_t value = 0;
        if (!reader.Text(id) || !reader.Value(value)) return false;
        while (value != kGroupEnd) {
            const char* pronunciation = nullptr;
            if (filled == table.size() || !reader.Text(pronunciation)) return false;
            table[filled++] = Node{id, pronunciation, value};
            if (!reader.Value(value)) return false;
        }
    }
    return true;
}

}  // namespace

bool PhoneticLatticeDecoderApp::NodeLess::operator()(const Node* a, const Node* b) const {
    const int by_id = std::strcmp(a->stream_id, b->stream_id);
    if (by_id != 0) return by_id < 0;
    return std::strcmp(a->pronunciation, b->pronunciation) < 0;
}

PhoneticLatticeDecoderApp::PhoneticLatticeDecoderApp() : normalize_scores(false), acoustic_weight(15.0f) {}

PhoneticLatticeDecoderApp::~PhoneticLatticeDecoderApp() { Clear(); }

void PhoneticLatticeDecoderApp::Clear() {
    nodes.clear();
    detections.clear();
    stream_table.clear();
    stream_table.shrink_to_fit();
    stream_map.clear();
    stream_map.shrink_to_fit();
}

int PhoneticLatticeDecoderApp::LoadFromFile(clsTypedBTS& record) {
    Clear();
    const char* map = static_cast<const char*>(record.GetVoid(PL_MAP, -1));
    if (map == nullptr || !record.KeyExists(PL_NUM_STREAMS, -1)) return 0;
    const unsigned long map_size = record.GetDataSize(PL_MAP, -1);
    const int count = record.GetInt(PL_NUM_STREAMS, -1);  // -1 for an entry of another type
    if (count < 0 || static_cast<unsigned long>(count) > map_size / kLeastEntryBytes) return 0;
    const void* weight = record.GetVoid(PL_ACOUSTIC_WEIGHT, -1);
    if (weight == nullptr || record.GetDataSize(PL_ACOUSTIC_WEIGHT, -1) < 4) return 0;

    // Built aside and swapped in whole: a refused record leaves nothing behind.
    std::vector<char> map_copy(map, map + map_size);
    std::vector<Node> table(static_cast<size_t>(count), Node{nullptr, nullptr, kDefaultThreshold});
    size_t filled = 0;
    if (!ReadStreamMap(map_copy, table, filled)) return 0;
    NodeSet node_set;
    for (size_t i = 0; i < filled; ++i) node_set.insert(&table[i]);  // a repeated pair keeps its first

    std::deque<Detection> loaded;
    if (record.KeyExists(PL_OUT_STREAMS, -1)) {
        const unsigned char* out = static_cast<const unsigned char*>(record.GetVoid(PL_OUT_STREAMS, -1));
        if (out == nullptr) return 0;
        const unsigned long n = record.GetDataSize(PL_OUT_STREAMS, -1) / kDetectionSize;
        for (unsigned long k = 0; k < n; ++k, out += kDetectionSize) {
            const int32_t index = Get32(out);
            // Only entries the map filled have texts.
            if (index < 0 || static_cast<size_t>(index) >= filled) return 0;
            loaded.push_back(Detection{&table[static_cast<size_t>(index)], Get32(out + 4), Get16(out + 8),
                                       Get16(out + 10)});
        }
    }

    stream_map.swap(map_copy);
    stream_table.swap(table);
    nodes.swap(node_set);
    detections.swap(loaded);
    acoustic_weight = GetFloat(static_cast<const unsigned char*>(weight));
    normalize_scores = record.KeyExists(PL_NORMALIZE_SCORES, -1) && record.GetInt(PL_NORMALIZE_SCORES, -1) != 0;
    return 1;
}

int PhoneticLatticeDecoderApp::SaveToFile(clsTypedBTS& record) const {
    std::string weight;
    PutFloat(weight, acoustic_weight);
    record.AddVoid(stream_map.data(), stream_map.size(), PL_MAP, -1);
    record.AddInt(static_cast<unsigned long>(stream_table.size()), PL_NUM_STREAMS, -1);
    record.AddInt(normalize_scores ? 1 : 0, PL_NORMALIZE_SCORES, -1);
    record.AddVoid(weight.data(), weight.size(), PL_ACOUSTIC_WEIGHT, -1);
    // Detections a tree held from another record would point past this table.
    if (detections.empty() && !record.KeyExists(PL_OUT_STREAMS, -1)) return 1;
    std::string out;
    out.reserve(detections.size() * kDetectionSize);
    for (const Detection& d : detections) {
        Put32(out, static_cast<int32_t>(d.node - stream_table.data()));
        Put32(out, static_cast<int32_t>(d.score));
        Put16(out, d.first);
        Put16(out, d.second);
    }
    record.AddVoid(out.data(), out.size(), PL_OUT_STREAMS, -1);
    return 1;
}

void PhoneticLatticeDecoderApp::OutputDetected(const char* stream_id, const char* pronunciation, long score,
                                               unsigned short first, unsigned short second) {
    if (stream_id == nullptr || pronunciation == nullptr || !FitsInt32(score)) return;
    const Node key{stream_id, pronunciation, 0};
    const auto found = nodes.find(&key);
    if (found == nodes.end() || (*found)->threshold > score) return;
    detections.push_back(Detection{*found, score, first, second});
}
