// Word graph: start and end lookups, the text dump and the stored block
// (word table, then 16-byte vertex and edge records, 32-bit host-order fields).
#include "parsing/DefaultWordGraph.h"

#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "clsTypedBTS.h"

namespace {

// Turns a graph of word vertices and scored edges into one binary block and back, and prints it as
// text. Since pointers and list positions cannot be stored, saving numbers the words and vertices,
// and loading maps the numbers back to new objects. Only each edge's two ends are stored; the
// vertices' in and out lists are rebuilt from them. The graph owns its vertices and edges through
// raw pointers, which FreeAll deletes.
const char kWordGraphKey[] = "WORD_GRAPH";
const size_t kRecordSize = 16;  // four 32-bit fields, vertex and edge alike

void Put32(std::vector<unsigned char>& out, int32_t v) {
    unsigned char bytes[sizeof v];
    std::memcpy(bytes, &v, sizeof v);
    out.insert(out.end(), bytes, bytes + sizeof v);
}

// Reads the block front to back; no read passes its end.
class BlockReader {
public:
    BlockReader(const unsigned char* data, size_t size) : at_(data), end_(data + size) {}

    // The bytes are copied because a number may start at any address after words of varying
    // length. On failure neither v nor the position changes.
    bool Int(int32_t& v) {
        if (Left() < sizeof v) return false;
        std::memcpy(&v, at_, sizeof v);
        at_ += sizeof v;
        return true;
    }
    // A count that is not negative and whose items, each at least `item_size`
    // bytes, fit in what is left.
    bool Count(int32_t& n, size_t item_size) {
        // Dividing what is left avoids the overflow a multiplication could have: with 40 bytes
        // left and 16-byte items, a count of 2 passes and 3 fails. It also bounds the memory a
        // caller reserves for the count.
        return Int(n) && n >= 0 && static_cast<size_t>(n) <= Left() / item_size;
    }
    // The search for the terminating zero stops at the block's end, so an unterminated word is
    // refused. An empty word is valid and uses one byte.
    bool Word(std::string& word) {
        const void* nul = std::memchr(at_, 0, Left());
        if (nul == nullptr) return false;
        const auto* stop = static_cast<const unsigned char*>(nul);
        word.assign(reinterpret_cast<const char*>(at_), static_cast<size_t>(stop - at_));
        at_ = stop + 1;
        return true;
    }

private:
    size_t Left() const { return static_cast<size_t>(end_ - at_); }

    const unsigned char* at_;
    const unsigned char* end_;
};

bool InRange(int32_t i, size_t size) { return i >= 0 && static_cast<size_t>(i) < size; }

}  // namespace

DefaultWordGraph::~DefaultWordGraph() { FreeAll(); }

// Vertices and edges hold positions in each other's lists, so both lists are emptied together.
void DefaultWordGraph::FreeAll() {
    for (Vertex* v : vertices) delete v;
    for (Edge* e : edges) delete e;
    vertices.clear();
    edges.clear();
}

// Gives the match nearest the front, or vertices.end() when there is none, which the caller must
// test before using the position.
DefaultWordGraph::VertexPosition DefaultWordGraph::FirstWithWord(const char* word) {
    for (auto it = vertices.begin(); it != vertices.end(); ++it)
        if ((*it)->word == word) return it;
    return vertices.end();
}

DefaultWordGraph::VertexPosition DefaultWordGraph::StartWordVertex() { return FirstWithWord("<s>"); }

DefaultWordGraph::VertexPosition DefaultWordGraph::EndWordVertex() { return FirstWithWord("</s>"); }

// A graph of "<s>" and "</s>" joined by one edge takes 69 bytes: 4 for the word count, 4 and 5 for
// the words with their zeros, 4 for the vertex count, 32 for two vertices, 4 for the edge count
// and 16 for the edge. Every edge must have both ends set, because their positions are
// dereferenced.
void DefaultWordGraph::SaveToBTS(clsTypedBTS& tree) const {
    // Word ids in order of first appearance; vertex indices by list position.
    std::map<std::string, int32_t> word_ids;
    std::vector<const char*> words;
    std::vector<int32_t> vertex_words;
    std::unordered_map<const Vertex*, int32_t> vertex_index;
    for (const Vertex* v : vertices) {
        // For a word seen before, emplace inserts nothing and returns the existing entry. Vertices
        // a, b, a thus get the word ids 0, 1, 0, and only a and b enter the table.
        const auto found = word_ids.emplace(v->word.c_str(), static_cast<int32_t>(words.size()));
        if (found.second) words.push_back(v->word.c_str());
        vertex_index.emplace(v, static_cast<int32_t>(vertex_words.size()));
        vertex_words.push_back(found.first->second);
    }
    // A vertex not in this graph's list is written as -1, which the reader refuses.
    auto index_of = [&](VertexPosition pos) {
        const auto found = vertex_index.find(*pos);
        return found == vertex_index.end() ? -1 : found->second;
    };

    std::vector<unsigned char> block;
    Put32(block, static_cast<int32_t>(words.size()));
    // The added 1 stores the terminating zero that BlockReader::Word looks for.
    for (const char* w : words) block.insert(block.end(), w, w + std::strlen(w) + 1);
    Put32(block, static_cast<int32_t>(vertices.size()));
    size_t j = 0;
    for (const Vertex* v : vertices) {
        Put32(block, vertex_words[j++]);
        Put32(block, v->fef);
        Put32(block, v->lef);
        Put32(block, v->sf);
    }
    Put32(block, static_cast<int32_t>(edges.size()));
    for (const Edge* e : edges) {
        Put32(block, e->link_score);
        Put32(block, 0);  // reserved
        Put32(block, index_of(e->from));
        Put32(block, index_of(e->to));
    }

    tree.NewBTS(4096);
    tree.AddVoid(block.data(), block.size(), kWordGraphKey, -1);
}

// Returns 0 on success and 1 when the block is refused. The old graph is freed before anything is
// checked, and a refusal partway leaves the vertices and edges read so far in the lists, still
// owned by the graph.
int DefaultWordGraph::LoadFromBTS(clsTypedBTS& tree) {
    FreeAll();
    if (tree.GetDataType(kWordGraphKey, -1) != clsTypedBTS::BTS_VOID) return 1;
    BlockReader in(static_cast<const unsigned char*>(tree.GetVoid(kWordGraphKey, -1)),
                   tree.GetDataSize(kWordGraphKey, -1));

    int32_t count = 0;
    // Even an empty word needs its zero byte, hence an item size of 1.
    if (!in.Count(count, 1)) return 1;
    std::vector<std::string> words(static_cast<size_t>(count));
    for (std::string& w : words)
        if (!in.Word(w)) return 1;

    if (!in.Count(count, kRecordSize)) return 1;
    // Edge records name vertices by record number, but push_front reverses the list, so this
    // vector keeps the positions in record order. It relies on positions staying valid while more
    // vertices are added, as they do in a linked list.
    std::vector<VertexPosition> by_index;
    by_index.reserve(static_cast<size_t>(count));
    for (int32_t j = 0; j < count; ++j) {
        int32_t word_id = 0;
        auto v = std::make_unique<Vertex>();
        in.Int(word_id);  // the count check leaves room for the whole record
        in.Int(v->fef);
        in.Int(v->lef);
        in.Int(v->sf);
        if (!InRange(word_id, words.size())) return 1;
        v->word = words[static_cast<size_t>(word_id)];
        // The pointer is released only once the list holds it, so a failing push_front does not
        // leak the vertex. A saved order a, b, c is loaded as c, b, a.
        vertices.push_front(v.get());
        v.release();
        by_index.push_back(vertices.begin());
    }

    if (!in.Count(count, kRecordSize)) return 1;
    for (int32_t k = 0; k < count; ++k) {
        int32_t reserved = 0, from = 0, to = 0;
        auto e = std::make_unique<Edge>();
        in.Int(e->link_score);
        in.Int(reserved);
        in.Int(from);
        in.Int(to);
        // Both ends are checked before the edge enters the list; on refusal the unique_ptr frees
        // it. The -1 that SaveToBTS writes for an unlisted vertex is caught here.
        if (!InRange(from, by_index.size()) || !InRange(to, by_index.size())) return 1;
        e->spare = -1;
        e->from = by_index[static_cast<size_t>(from)];
        e->to = by_index[static_cast<size_t>(to)];
        // The new edge sits at the front, so edges.begin() is its position for the two vertex
        // lists until another edge is pushed.
        edges.push_front(e.get());
        Edge* edge = e.release();
        (*edge->from)->out_edges.push_back(edges.begin());
        (*edge->to)->in_edges.push_back(edges.begin());
    }
    return 0;
}

std::ostream& operator<<(std::ostream& out, const DefaultWordGraph& graph) {
    out << "Vertices: " << graph.vertices.size() << '\n'
        << "Edges: " << graph.edges.size() << '\n'
        << '\n';
    for (const DefaultWordGraph::Vertex* v : graph.vertices) {
        out << '"' << v->word.c_str() << "\", sf:" << v->sf << ", fef:" << v->fef
            << ", lef:" << v->lef << " --" << '\n';
        // Edges are printed under the vertex they leave, in a form such as ---(link_scr:-12)-->
        // "</s>", sf:40. Incoming edges are not listed separately.
        for (const DefaultWordGraph::EdgePosition& e : v->out_edges) {
            // Two positions are followed here: e leads to the edge in the edge list, and its to
            // leads to the target in the vertex list.
            const DefaultWordGraph::Vertex* target = *(*e)->to;
            out << "---(" << "link_scr:" << (*e)->link_score << ")--> " << '"'
                << target->word.c_str() << "\", sf:" << target->sf << '\n';
        }
        out << '\n';
    }
    return out;
}
