// Word graph: lookups, the text dump, the stored block and its reader on
// damaged blocks, and what the graph frees.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "clsTypedBTS.h"
#include "parsing/DefaultWordGraph.h"
#include "parsing_records/RecordTestUtil.h"
#include "parsing_records/WordGraphBuilder.h"

// Live blocks from operator new in this program, so a test can see whether
// destroying a graph gave its memory back.
namespace {
// Constant initialisation gives it its value before any dynamic initialiser can allocate, so early
// blocks are counted too. It is atomic because operator new may be called from any thread.
std::atomic<long> g_live_blocks{0};

// Out of line, so the compiler does not pair a visible free with a new.
__attribute__((noinline)) void* TakeBlock(size_t size) {
    // malloc(0) may return null, which would be taken for lack of memory, while operator new has
    // to return a real pointer even for size 0. So one byte is asked for instead.
    void* p = std::malloc(size ? size : 1);
    if (p == nullptr) throw std::bad_alloc();
    ++g_live_blocks;
    return p;
}
__attribute__((noinline)) void GiveBack(void* p) noexcept {
    // Deleting a null pointer is allowed and must not lower the count, since no block was taken
    // for it.
    if (p == nullptr) return;
    --g_live_blocks;
    std::free(p);
}
}  // namespace

// These replace the global operators for the whole program. New and delete must be replaced
// together, as each block comes from malloc and has to go back through free.
void* operator new(size_t size) { return TakeBlock(size); }
void* operator new[](size_t size) { return TakeBlock(size); }
void operator delete(void* p) noexcept { GiveBack(p); }
void operator delete[](void* p) noexcept { GiveBack(p); }
// The compiler may call the sized forms where it knows the size, so they have to lower the same
// count.
void operator delete(void* p, size_t) noexcept { GiveBack(p); }
void operator delete[](void* p, size_t) noexcept { GiveBack(p); }

namespace {

using records_test::AddEdge;
using records_test::AddVertex;
using records_test::Carried;
using Graph = DefaultWordGraph;

std::string Dump(const Graph& g) {
    std::ostringstream out;
    out << g;
    return out.str();
}

// Each vertex's in-edges as "word<-source(score)", which the dump does not show.
std::string InEdges(const Graph& g) {
    std::string text;
    for (const Graph::Vertex* v : g.vertices) {
        text += v->word.c_str();
        // Each entry is a position in the graph's edge list: one dereference gives the edge, and
        // its from is again a position, which takes another to reach the source vertex.
        for (const Graph::EdgePosition& e : v->in_edges)
            text += std::string(" <-") + (*(*e)->from)->word.c_str() + "(" +
                    std::to_string((*e)->link_score) + ")";
        text += ";";
    }
    return text;
}

// A WORD_GRAPH block written field by field.
struct Block {
    std::vector<unsigned char> bytes;
    // Appends the four bytes in the machine's own order with no padding, so a value that follows a
    // word may start at any offset. Returning the block itself lets calls be chained.
    Block& Int(int32_t v) {
        const auto* p = reinterpret_cast<const unsigned char*>(&v);
        bytes.insert(bytes.end(), p, p + sizeof v);
        return *this;
    }
    Block& Ints(std::initializer_list<int32_t> values) {
        for (int32_t v : values) Int(v);
        return *this;
    }
    // With nul set to false the terminator is left off, to make a block that ends inside a word.
    Block& Text(const char* text, bool nul = true) {
        bytes.insert(bytes.end(), text, text + std::strlen(text) + (nul ? 1 : 0));
        return *this;
    }
    clsTypedBTS Tree() const {
        clsTypedBTS tree(4096);
        tree.AddVoid(bytes.data(), bytes.size(), "WORD_GRAPH", -1);
        return tree;
    }
};

// The stored vertex records as (word, fef, lef, sf), read the way the format lays
// them out, independently of the graph's reader.
std::vector<std::tuple<std::string, int, int, int>> StoredVertices(const clsTypedBTS& tree) {
    // There are no bounds checks here, so this is only for blocks that SaveToBTS has just written,
    // not for the damaged ones.
    const auto* p = static_cast<const unsigned char*>(tree.GetVoid("WORD_GRAPH", -1));
    // Copies the bytes out instead of reading through an int pointer, because the words before
    // them can leave the integers unaligned: with 4 bytes of count and 15 of words, the vertex
    // count starts at offset 19.
    auto next = [&p] {
        int32_t v;
        std::memcpy(&v, p, sizeof v);
        p += sizeof v;
        return v;
    };
    std::vector<std::string> words(static_cast<size_t>(next()));
    for (std::string& w : words) {
        // The assignment stops at the zero byte, and the step after it goes past that byte too:
        // "hello" moves p by 6.
        w = reinterpret_cast<const char*>(p);
        p += w.size() + 1;
    }
    std::vector<std::tuple<std::string, int, int, int>> out(static_cast<size_t>(next()));
    for (auto& v : out) {
        // The declarators are evaluated from left to right, so the four reads follow the stored
        // order. As arguments of one function call they would have no fixed order.
        const int32_t id = next(), fef = next(), lef = next(), sf = next();
        // at() throws if a stored id lies outside the word table, where plain indexing would read
        // past it.
        v = {words.at(static_cast<size_t>(id)), fef, lef, sf};
    }
    return out;
}

// Vertices appear in list order and each one's out-edges in the order they were added, so "<s>"
// shows -10 and then -30, although the edge with -20 was added between them.
TEST(WordGraph, DumpListsVerticesWithTheirOutEdges) {
    Graph g;
    const auto start = AddVertex(g, "<s>", 0, 2, 1);
    const auto hello = AddVertex(g, "hello", 3, 5, 4);
    const auto end = AddVertex(g, "</s>", 6, 7, 8);
    AddEdge(g, start, hello, -10);
    AddEdge(g, hello, end, -20);
    AddEdge(g, start, end, -30);
    EXPECT_EQ(Dump(g),
              "Vertices: 3\nEdges: 3\n\n"
              "\"<s>\", sf:1, fef:0, lef:2 --\n"
              "---(link_scr:-10)--> \"hello\", sf:4\n"
              "---(link_scr:-30)--> \"</s>\", sf:8\n\n"
              "\"hello\", sf:4, fef:3, lef:5 --\n"
              "---(link_scr:-20)--> \"</s>\", sf:8\n\n"
              "\"</s>\", sf:8, fef:6, lef:7 --\n\n");
    EXPECT_EQ(Dump(Graph()), "Vertices: 0\nEdges: 0\n\n");
}

TEST(WordGraph, StartAndEndAreTheFirstMarkedVertices) {
    Graph g;
    // Without a marked vertex the result is vertices.end(), for an empty graph as well, so a
    // caller must compare before dereferencing.
    EXPECT_EQ(g.StartWordVertex(), g.vertices.end());
    AddVertex(g, "a", 0, 0, 0);
    AddVertex(g, "<S>", 0, 0, 0);  // the marks compare exactly
    EXPECT_EQ(g.StartWordVertex(), g.vertices.end());
    EXPECT_EQ(g.EndWordVertex(), g.vertices.end());
    const auto start = AddVertex(g, "<s>", 1, 0, 0);
    const auto end = AddVertex(g, "</s>", 2, 0, 0);
    AddVertex(g, "<s>", 3, 0, 0);
    AddVertex(g, "</s>", 4, 0, 0);
    EXPECT_EQ(g.StartWordVertex(), start);
    EXPECT_EQ(g.EndWordVertex(), end);
}

TEST(WordGraph, StoredBlockReadsBackReversed) {
    Graph g;
    // First appearance is not byte order, and one word is on two vertices.
    const auto hello1 = AddVertex(g, "hello", 1, 2, 3);
    const auto start = AddVertex(g, "<s>", 0, 0, 0);
    const auto end = AddVertex(g, "</s>", 9, 9, 9);
    const auto hello2 = AddVertex(g, "hello", 4, 5, 6);
    AddEdge(g, start, hello1, -1);
    AddEdge(g, hello1, hello2, -2);
    AddEdge(g, hello2, end, -3);
    AddEdge(g, start, hello2, -4);

    clsTypedBTS tree(4096);
    tree.AddString("left over", "OTHER", -1);
    g.SaveToBTS(tree);
    EXPECT_FALSE(tree.KeyExists("OTHER", -1));
    ASSERT_EQ(tree.GetDataType("WORD_GRAPH", -1), clsTypedBTS::BTS_VOID);
    // The length is given because the constructor would otherwise stop at the first zero byte. The
    // words take 6 + 4 + 5 = 15 bytes, in order of first appearance.
    const std::string words("hello\0<s>\0</s>\0", 15);
    // Three counts of 4 bytes, 15 bytes of words, and 16 bytes for each of the 4 vertices and 4
    // edges: 12 + 15 + 64 + 64 = 155.
    ASSERT_EQ(tree.GetDataSize("WORD_GRAPH", -1), 12 + words.size() + 16 * 4 + 16 * 4);
    const auto* block = static_cast<const char*>(tree.GetVoid("WORD_GRAPH", -1));
    int32_t word_count = 0;
    std::memcpy(&word_count, block, 4);
    // Three words for four vertices, as both "hello" vertices share one table entry.
    EXPECT_EQ(word_count, 3);
    EXPECT_EQ(std::string(block + 4, words.size()), words);
    const auto first = StoredVertices(tree);

    Graph back;
    clsTypedBTS carried = Carried(tree);
    // The lists of vertices and edges come back in reverse, so the second "hello" is now first.
    // The edges within a vertex keep their order: "<s>" still shows -1 before -4.
    ASSERT_EQ(back.LoadFromBTS(carried), 0);
    EXPECT_EQ(Dump(back),
              "Vertices: 4\nEdges: 4\n\n"
              "\"hello\", sf:6, fef:4, lef:5 --\n"
              "---(link_scr:-3)--> \"</s>\", sf:9\n\n"
              "\"</s>\", sf:9, fef:9, lef:9 --\n\n"
              "\"<s>\", sf:0, fef:0, lef:0 --\n"
              "---(link_scr:-1)--> \"hello\", sf:3\n"
              "---(link_scr:-4)--> \"hello\", sf:6\n\n"
              "\"hello\", sf:3, fef:1, lef:2 --\n"
              "---(link_scr:-2)--> \"hello\", sf:6\n\n");
    // The dump leaves in-edges out, so they are checked apart: the later "hello" must have -2
    // before -4, the order in which those edges were added.
    EXPECT_EQ(InEdges(back), "hello <-hello(-2) <-<s>(-4);</s> <-hello(-3);<s>;hello <-<s>(-1);");
    std::vector<int> scores;
    for (const Graph::Edge* e : back.edges) {
        scores.push_back(e->link_score);
        EXPECT_EQ(e->spare, -1);
    }
    EXPECT_EQ(scores, (std::vector<int>{-4, -3, -2, -1}));

    clsTypedBTS again(4096);
    back.SaveToBTS(again);
    auto second = StoredVertices(again);
    // A second save stores the vertices in reversed order, so turning them round must give the
    // first list again: two round trips restore the order.
    std::reverse(second.begin(), second.end());
    EXPECT_EQ(second, first);
}

TEST(WordGraph, EmptyGraphIsThreeZeroCounts) {
    Graph empty;
    clsTypedBTS tree(4096);
    empty.SaveToBTS(tree);
    // The counts of words, vertices and edges are written even when they are zero, 4 bytes each.
    ASSERT_EQ(tree.GetDataSize("WORD_GRAPH", -1), 12u);
    const auto* block = static_cast<const unsigned char*>(tree.GetVoid("WORD_GRAPH", -1));
    EXPECT_EQ(std::vector<unsigned char>(block, block + 12), std::vector<unsigned char>(12, 0));

    Graph g;  // loading replaces what the graph held
    // The order in which the two vertex arguments are evaluated is not fixed, so either may come
    // first in the list. That doesn't matter here, as the load must remove both.
    AddEdge(g, AddVertex(g, "<s>", 0, 0, 0), AddVertex(g, "</s>", 0, 0, 0), 5);
    clsTypedBTS carried = Carried(tree);
    ASSERT_EQ(g.LoadFromBTS(carried), 0);
    EXPECT_TRUE(g.vertices.empty());
    EXPECT_TRUE(g.edges.empty());
}

// Every read stays inside the block, and ids and indices are checked.
TEST(WordGraph, DamagedBlocksAreRefused) {
    // Sound up to the end of its vertex, which has word id 0, fef 1, lef 2 and sf 3. The edge
    // count is missing, so each edge case copies the block and appends its own.
    const Block one_vertex = Block().Int(1).Text("w").Int(1).Ints({0, 1, 2, 3});
    struct Case {
        const char* name;
        clsTypedBTS tree;
        // A count is checked against the bytes left before any record is read: two vertices need
        // 32 bytes, and with 20 left none is kept, although the first record is whole. A bad word
        // id is found only at its own record, so with ids 0 and 1 and a single word the first
        // vertex stays.
        size_t vertices_after;  // what was read before the fault stays
    } cases[] = {
        {"no block", clsTypedBTS(4096), 0},
        {"empty block", Block().Tree(), 0},
        {"word count cut short", Block{{1, 0}}.Tree(), 0},
        {"negative word count", Block().Int(-1).Tree(), 0},
        {"word count past the block", Block().Int(1000).Text("a").Ints({0, 0}).Tree(), 0},
        {"last word without its zero byte", Block().Int(1).Text("abc", false).Tree(), 0},
        {"vertex count missing", Block().Int(1).Text("w").Tree(), 0},
        {"negative vertex count", Block().Int(0).Int(-1).Int(0).Tree(), 0},
        {"vertex count past the block", Block().Int(1).Text("w").Int(2).Ints({0, 1, 2, 3, 0}).Tree(), 0},
        {"word id past the table", Block().Int(1).Text("w").Int(2).Ints({0, 0, 0, 0, 1, 0, 0, 0}).Int(0).Tree(), 1},
        {"negative word id", Block().Int(1).Text("w").Int(1).Ints({-1, 0, 0, 0}).Int(0).Tree(), 0},
        {"no words but a vertex", Block().Int(0).Int(1).Ints({0, 0, 0, 0}).Int(0).Tree(), 0},
        {"edge count missing", one_vertex.Tree(), 1},
        {"negative edge count", Block(one_vertex).Int(-1).Tree(), 1},
        {"edge count past the block", Block(one_vertex).Int(2).Ints({5, 0, 0, 0}).Tree(), 1},
        {"from index past the vertices", Block(one_vertex).Int(1).Ints({5, 0, 1, 0}).Tree(), 1},
        {"negative to index", Block(one_vertex).Int(1).Ints({5, 0, 0, -1}).Tree(), 1},
        {"huge to index", Block(one_vertex).Int(1).Ints({5, 0, 0, INT32_MAX}).Tree(), 1},
    };
    clsTypedBTS as_string(4096);
    as_string.AddString("abc", "WORD_GRAPH", -1);
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        Graph g;
        // This vertex must be gone after each failed load, even where the tree has no block at
        // all. A refused load therefore doesn't keep the old graph, unlike the label-id sets and
        // message bodies.
        AddVertex(g, "old", 0, 0, 0);
        EXPECT_EQ(g.LoadFromBTS(c.tree), 1);
        EXPECT_EQ(g.vertices.size(), c.vertices_after);
        EXPECT_TRUE(g.edges.empty());
        Dump(g);  // what stays is a sound graph
    }
    Graph g;
    // The key is there, but as a string and not as a raw block, and that is refused too.
    EXPECT_EQ(g.LoadFromBTS(as_string), 1);

    // The same block with a sound edge record reads.
    Graph sound;
    // The score comes first in an edge record, and the from and to indices are its last two
    // fields. Both are 0 here, so "w" gets an edge to itself.
    clsTypedBTS tree = Block(one_vertex).Int(1).Ints({5, 0, 0, 0}).Tree();
    ASSERT_EQ(sound.LoadFromBTS(tree), 0);
    EXPECT_EQ(Dump(sound), "Vertices: 1\nEdges: 1\n\n\"w\", sf:3, fef:1, lef:2 --\n"
                           "---(link_scr:5)--> \"w\", sf:3\n\n");
}

TEST(WordGraph, DestroyingFreesVerticesAndEdges) {
    // Taken before the block below, so that everything made inside it, the stored tree included,
    // must be given back by its end.
    const long before = g_live_blocks;
    {
        Graph g;
        const auto a = AddVertex(g, "a word long enough to leave the string's own buffer", 0, 0, 0);
        AddEdge(g, a, AddVertex(g, "b", 0, 0, 0), 1);
        clsTypedBTS tree(4096);
        g.SaveToBTS(tree);
        Graph back;
        ASSERT_EQ(back.LoadFromBTS(tree), 0);
        ASSERT_EQ(back.LoadFromBTS(tree), 0);  // a second load frees the first one's graph
        // Shows that the counter does see the graph's memory; without this, the equality below
        // would also hold if nothing were counted.
        EXPECT_GT(g_live_blocks, before);
    }
    EXPECT_EQ(g_live_blocks, before);
}

}  // namespace
