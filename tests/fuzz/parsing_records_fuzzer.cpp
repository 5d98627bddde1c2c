// Fuzz target of the stand-alone parsing records, over typed-record-tree images:
// the word graph, the label-id set, the grammar message body and the grammar-log
// set all read the same tree. What one of them reads must survive its own
// write and read again unchanged.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include "clsTypedBTS.h"
#include "parsing/DefaultWordGraph.h"
#include "parsing/GrammarLabelIdSet.h"
#include "parsing/T_SRGSLogSet.h"

namespace {

void Check(bool ok) {
    if (!ok) __builtin_trap();
}

std::string Dump(const DefaultWordGraph& graph) {
    std::ostringstream out;
    out << graph;
    return out.str();
}

void WordGraph(clsTypedBTS& tree) {
    DefaultWordGraph read;
    const int rc = read.LoadFromBTS(tree);
    Check(rc == 0 || rc == 1);
    const std::string dump = Dump(read);
    if (rc != 0) return;
    // Each read reverses the lists, so two round trips give the graph back.
    clsTypedBTS once(4096), twice(4096);
    read.SaveToBTS(once);
    DefaultWordGraph reversed, again;
    Check(reversed.LoadFromBTS(once) == 0);
    reversed.SaveToBTS(twice);
    Check(again.LoadFromBTS(twice) == 0);
    Check(Dump(again) == dump);
}

void LabelIds(clsTypedBTS& tree) {
    GrammarLabelIdSet set;
    const bool valid = validate_label_id_set_bts(tree);
    Check(load_from_bts(set, tree) == valid);
    if (!valid) return;
    clsTypedBTS stored(4096);
    save_to_bts(stored, set);
    GrammarLabelIdSet back;
    Check(load_from_bts(back, stored) && back.size() == set.size());
    for (size_t i = 0; i < set.size(); ++i)
        Check(back[i].label == set[i].label && back[i].id == set[i].id);
}

void MessageBody(clsTypedBTS& tree) {
    GrammarMessageBody body;
    const int rc = body.load_from_bts(tree);
    Check(rc == 0 || rc == -1 || rc == -2);
    Check(validate_gram_msg_bts(tree) == (rc != -1));
    if (rc != 0) return;
    clsTypedBTS stored(4096);
    save_to_bts(body, stored);
    GrammarMessageBody back(body);
    Check(back.load_from_bts(stored) == 0 && back.id() == body.id());
}

void GrammarLogs(clsTypedBTS& tree) {
    T_SRGSLogSet logs;
    const int count = tree.GetInt("NUMBER_SRGS_GRAMMAR_LOG", -1);
    for (int i = 0; i < count; ++i) {
        clsTypedBTS log(4096);
        if (!tree.GetBTS(log, "SRGS_GRAMMAR_LOG", false, i)) break;
        logs.AppendLogBTS(log);
    }
    clsTypedBTS stored(4096);
    logs.AddToBTS(stored);
    Check(stored.GetInt("NUMBER_SRGS_GRAMMAR_LOG", -1) == logs.Size());
}

}  // namespace

// The script library carries its own copy of the core utility classes, as the
// main library does, so the same vtables are defined in two shared libraries.
extern "C" const char* __asan_default_options() { return "detect_odr_violation=0"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    clsTypedBTS tree(4096);
    if (tree.ExistingBTS(data, size, true) != 0) return 0;
    WordGraph(tree);
    LabelIds(tree);
    MessageBody(tree);
    GrammarLogs(tree);
    return 0;
}
