// Grammar-log set: lookup and the stored record.
#include "parsing/T_SRGSLogSet.h"

#include "core/IndexCheck.h"

// Looks up logs through a checked index and stores them in a tree by position.
const clsTypedBTS& T_SRGSLogSet::GetLog(int i) const {
    return CheckedAt(logs, i);
}

int T_SRGSLogSet::AddToBTS(clsTypedBTS& tree) const {
    tree.NewBTS(4096);
    for (size_t i = 0; i < logs.size(); ++i) tree.AddBTS(logs[i], kLogKey, static_cast<long>(i), 0);
    // Written for an empty set too, as 0.
    return tree.AddInt(static_cast<unsigned long>(logs.size()), kCountKey, -1);
}
