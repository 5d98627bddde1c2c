// A word graph for outside recognisers: vertices carry a word and three frame
// attributes, directed edges a link score. Clients fill the lists directly; the
// graph owns what they point to. Stored as one raw block under "WORD_GRAPH".
#ifndef TQ_PARSING_DEFAULTWORDGRAPH_H
#define TQ_PARSING_DEFAULTWORDGRAPH_H

#include <list>
#include <ostream>

#include "dllString.h"

class clsTypedBTS;

struct DefaultWordGraph {
    struct Vertex;
    struct Edge;
    using VertexPosition = std::list<Vertex*>::iterator;
    using EdgePosition = std::list<Edge*>::iterator;

    struct Vertex {
        tq::dllString word;  // "<s>" marks the start vertex, "</s>" the end vertex
        int fef = 0;
        int lef = 0;
        int sf = 0;
        std::list<EdgePosition> out_edges;
        std::list<EdgePosition> in_edges;
    };

    struct Edge {
        int link_score = 0;
        int spare = -1;  // not used by the graph itself
        VertexPosition from;
        VertexPosition to;
    };

    std::list<Vertex*> vertices;  // owned
    std::list<Edge*> edges;       // owned

    DefaultWordGraph() = default;
    // Positions point into this graph's own lists, so a graph is not copied.
    DefaultWordGraph(const DefaultWordGraph&) = delete;
    DefaultWordGraph& operator=(const DefaultWordGraph&) = delete;
    ~DefaultWordGraph();

    // The first vertex whose word is "<s>" / "</s>", or vertices.end().
    VertexPosition StartWordVertex();
    VertexPosition EndWordVertex();

    // Starts the tree anew and writes the graph under "WORD_GRAPH" at index -1.
    void SaveToBTS(clsTypedBTS& tree) const;
    // Replaces the graph by the stored one; vertices and edges come back in reverse
    // order. 0 when read; 1 for a missing, truncated or inconsistent block (what was
    // read before the fault stays).
    int LoadFromBTS(clsTypedBTS& tree);

private:
    void FreeAll();
    VertexPosition FirstWithWord(const char* word);
};

// Counts, then each vertex with the targets of its out-edges.
std::ostream& operator<<(std::ostream& out, const DefaultWordGraph& graph);

#endif
