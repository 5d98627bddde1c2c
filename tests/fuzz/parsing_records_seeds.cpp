// Writes the seed corpus of parsing_records_fuzzer: one tree image per record and
// one holding all of them. Usage: parsing_records_seeds OUT_DIR
#include <cstdio>
#include <string>
#include <vector>

#include "clsTypedBTS.h"
#include "grammar_model/GrammarId.h"
#include "parsing/DefaultWordGraph.h"
#include "parsing/GrammarLabelIdSet.h"
#include "parsing/T_SRGSLogSet.h"
#include "tests/parsing_records/WordGraphBuilder.h"

namespace {

using records_test::AddEdge;
using records_test::AddVertex;

// snprintf cuts a longer text at GrammarId::size bytes, terminator included, and the fixed "%s"
// format keeps any percent sign in the text from being read as a conversion.
GrammarId Id(const char* text, int type) {
    GrammarId id(static_cast<GrammarId::id_type>(type));
    std::snprintf(id.value, GrammarId::size, "%s", text);
    return id;
}

// Every entry of `from` (which holds only single values and lists up to 8 long)
// copied into `into`.
void Merge(clsTypedBTS& into, const clsTypedBTS& from, const std::vector<const char*>& keys) {
    // Index -1 addresses the single value of a key and 0 to 7 its list entries, so one loop serves
    // both shapes. A slot whose type matches none of the cases is skipped, which lets a key be
    // given without saying which shape it has.
    for (const char* key : keys)
        for (long i = -1; i < 8; ++i) {
            switch (from.GetDataType(key, i)) {
            case clsTypedBTS::BTS_VOID:
                into.AddVoid(from.GetVoid(key, i), from.GetDataSize(key, i), key, i);
                break;
            case clsTypedBTS::BTS_STRING: into.AddString(from.GetString(key, i), key, i); break;
            case clsTypedBTS::BTS_INT:
                into.AddInt(static_cast<unsigned long>(from.GetInt(key, i)), key, i);
                break;
            case clsTypedBTS::BTS_TREE: {
                // A subtree is fetched into a scratch tree and added whole under the same key and
                // index. Merge does not descend into it, so the limit of eight entries applies to
                // the top level alone.
                clsTypedBTS nested(4096);
                from.GetBTS(nested, key, true, i);
                into.AddBTS(nested, key, i, 0);
                break;
            }
            default: break;
            }
        }
}

bool Write(const std::string& dir, const char* name, const clsTypedBTS& tree) {
    const std::string path = dir + "/" + name;
    if (tree.WriteBTSFile(path.c_str()) != 0) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUT_DIR\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];

    DefaultWordGraph graph;
    // Two paths lead from start to end: call and home with edge values -12, -40 and -3, and a
    // second call with -90 and -7. The repeated word has two vertices, so a reader that told
    // vertices apart by word would merge them.
    const auto start = AddVertex(graph, "<s>", 0, 10, 5);
    const auto call = AddVertex(graph, "call", 3, 13, 8);
    const auto home = AddVertex(graph, "home", 9, 19, 14);
    const auto again = AddVertex(graph, "call", 12, 22, 17);
    const auto end = AddVertex(graph, "</s>", 20, 30, 25);
    AddEdge(graph, start, call, -12);
    AddEdge(graph, call, home, -40);
    AddEdge(graph, start, again, -90);
    AddEdge(graph, home, end, -3);
    AddEdge(graph, again, end, -7);
    clsTypedBTS word_graph(4096);
    graph.SaveToBTS(word_graph);

    clsTypedBTS label_ids(4096);
    // The second pair has a null label and an empty-braced id, so the seed covers an entry without
    // a label next to an ordinary one.
    save_to_bts(label_ids, {LabelIdPair("digits", Id("{3F2504E0-4F89-11D3-9A0C-0305E82C3301}", 0)),
                            LabelIdPair(nullptr, Id("{}", 2))});

    clsTypedBTS id(4096), compiled(4096), sent(4096);
    Id("{90015098-3CD2-4FB0-D696-3F7D28E17F72}", 0).save_to_bts(id);
    compiled.AddString("$main", "ROOT", -1);
    compiled.AddInt(1, "VERSION", -1);
    sent.AddBTS(id, "GRAMMAR_ID", -1, 0);
    sent.AddBTS(compiled, "COMPILED_GRAMMAR", -1, 0);
    GrammarMessageBody body;
    // The body is filled by loading a hand-made tree and is then saved again, so the seed has the
    // form of the record's own writer. A refused load ends the run before any file is written.
    if (body.load_from_bts(sent) != 0) return 1;
    clsTypedBTS message_body(4096);
    save_to_bts(body, message_body);

    T_SRGSLogSet logs;
    for (const char* uri : {"file:///a.gram", "builtin:grammar/digits"}) {
        clsTypedBTS log(4096);
        log.AddString(uri, "GP_URI", -1);
        log.AddInt(0, "GP_RESULT", -1);
        logs.AppendLogBTS(log);
    }
    clsTypedBTS grammar_logs(4096);
    logs.AddToBTS(grammar_logs);

    // The four key lists do not overlap, so the records can share one tree without replacing each
    // other. A top-level key that is missing from these lists is not carried over.
    clsTypedBTS all(4096);
    Merge(all, word_graph, {"WORD_GRAPH"});
    Merge(all, label_ids, {"LABEL_ID_PAIR", "COUNT"});
    Merge(all, message_body, {"GRAMMAR_ID", "COMPILED_GRAMMAR"});
    Merge(all, grammar_logs, {"SRGS_GRAMMAR_LOG", "NUMBER_SRGS_GRAMMAR_LOG"});

    // The first failed write stops the chain: the later files are not written, the earlier ones
    // stay, and the exit status is 1.
    const bool ok = Write(dir, "word_graph.bts", word_graph) && Write(dir, "label_ids.bts", label_ids) &&
                    Write(dir, "message_body.bts", message_body) &&
                    Write(dir, "grammar_logs.bts", grammar_logs) && Write(dir, "all_records.bts", all);
    return ok ? 0 : 1;
}
