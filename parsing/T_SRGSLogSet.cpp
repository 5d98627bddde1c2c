// Grammar-log set: lookup and the stored record.
#include "parsing/T_SRGSLogSet.h"

#include <cstddef>

const clsTypedBTS& T_SRGSLogSet::GetLog(int i) const {
    // A negative index turns into one past any size, so at() refuses it too.
    return logs.at(static_cast<size_t>(i));
}

int T_SRGSLogSet::AddToBTS(clsTypedBTS& tree) const {
    tree.NewBTS(4096);
    for (size_t i = 0; i < logs.size(); ++i) tree.AddBTS(logs[i], kLogKey, static_cast<long>(i), 0);
    return tree.AddInt(static_cast<unsigned long>(logs.size()), kCountKey, -1);
}
