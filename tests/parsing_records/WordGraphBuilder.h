// Fills a word graph the way its clients do, through its public lists.
#ifndef TQ_TESTS_PARSING_RECORDS_WORDGRAPHBUILDER_H
#define TQ_TESTS_PARSING_RECORDS_WORDGRAPHBUILDER_H

#include <iterator>

#include "parsing/DefaultWordGraph.h"

namespace records_test {

// The graph takes ownership of the vertex and frees it when destroyed. The returned position is
// what AddEdge needs for either end.
inline DefaultWordGraph::VertexPosition AddVertex(DefaultWordGraph& g, const char* word, int fef,
                                                  int lef, int sf) {
    auto* v = new DefaultWordGraph::Vertex;
    v->word = word;
    v->fef = fef;
    v->lef = lef;
    v->sf = sf;
    g.vertices.push_back(v);
    return std::prev(g.vertices.end());
}

// The edge is stored once in the graph, and its position goes into both end vertices, since
// out-edges and in-edges are walked separately. With from equal to to, one vertex gets it in both
// lists.
inline void AddEdge(DefaultWordGraph& g, DefaultWordGraph::VertexPosition from,
                    DefaultWordGraph::VertexPosition to, int score) {
    auto* e = new DefaultWordGraph::Edge;
    e->link_score = score;
    e->from = from;
    e->to = to;
    g.edges.push_back(e);
    (*from)->out_edges.push_back(std::prev(g.edges.end()));
    (*to)->in_edges.push_back(std::prev(g.edges.end()));
}

}  // namespace records_test

#endif
