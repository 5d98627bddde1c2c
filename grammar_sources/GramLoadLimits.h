// Bounds on what one grammar load may read, hold and wait for, so that a hostile
// or broken source ends the load with a numbered message instead of hanging it or
// exhausting memory. A document past a size or count bound fails with 405
// (fatal); a transfer past a time bound fails as that transfer (406, 407).
#ifndef TQ_GRAMMAR_SOURCES_GRAMLOADLIMITS_H
#define TQ_GRAMMAR_SOURCES_GRAMLOADLIMITS_H

#include <cstdint>

struct GramLoadLimits {
    // Largest grammar document that is read at all (a file is refused before it
    // is read, a transfer as soon as it passes the size).
    static constexpr uint64_t kMaxDocumentBytes = 256ull << 20;
    // Most documents, and most fetched bytes, that one load holds.
    static constexpr int kMaxDocuments = 10000;
    static constexpr uint64_t kMaxLoadBytes = 1ull << 30;
    // Transfers: connecting, a rate below kLowSpeedBytesPerSecond for
    // kLowSpeedSeconds, and the whole transfer, each in seconds.
    static constexpr long kConnectSeconds = 30;
    static constexpr long kLowSpeedBytesPerSecond = 1;
    static constexpr long kLowSpeedSeconds = 60;
    static constexpr long kFetchSeconds = 300;

    uint64_t documentBytes = kMaxDocumentBytes;
    int documents = kMaxDocuments;
    uint64_t loadBytes = kMaxLoadBytes;
    long connectSeconds = kConnectSeconds;
    long lowSpeedSeconds = kLowSpeedSeconds;
    long fetchSeconds = kFetchSeconds;

    // The bounds every load uses: the constants above. Tests lower them to reach
    // a bound quickly; they are changed only while no load runs.
    static GramLoadLimits& Current();
};

#endif
