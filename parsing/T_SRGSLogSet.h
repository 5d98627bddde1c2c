// The grammar logs of a recogniser grammar set: private copies of grammar-log
// trees in the order appended, stored as "SRGS_GRAMMAR_LOG" 0 ... n-1 followed
// by "NUMBER_SRGS_GRAMMAR_LOG". The set does not look inside the logs.
#ifndef TQ_PARSING_T_SRGSLOGSET_H
#define TQ_PARSING_T_SRGSLOGSET_H

#include <vector>

#include "clsTypedBTS.h"

class T_SRGSLogSet {
public:
    T_SRGSLogSet() = default;
    T_SRGSLogSet(const T_SRGSLogSet&) = default;
    T_SRGSLogSet& operator=(const T_SRGSLogSet&) = default;
    ~T_SRGSLogSet() = default;

    void Clear() { logs.clear(); }
    void AppendLogBTS(const clsTypedBTS& log) { logs.push_back(log); }
    int Size() const { return static_cast<int>(logs.size()); }
    // Log i, lent; an index outside the set throws std::out_of_range.
    const clsTypedBTS& GetLog(int i) const;

    // Starts the tree anew and writes the logs, then their count. Returns the
    // result of the count write.
    int AddToBTS(clsTypedBTS& tree) const;

    // The record's keys: the logs at 0 ... n-1, their count at -1.
    static constexpr const char* kLogKey = "SRGS_GRAMMAR_LOG";
    static constexpr const char* kCountKey = "NUMBER_SRGS_GRAMMAR_LOG";

private:
    std::vector<clsTypedBTS> logs;
};

#endif
