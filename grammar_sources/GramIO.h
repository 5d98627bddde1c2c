// Grammar fetching: the fetchers that read a grammar document's bytes by URI
// (local file, HTTP and FTP through libcurl's easy interface) and the fetch
// thread that fetches, sniffs and decodes one document for its parse object.
//
// Contract of every fetcher: Fetch returns 0 or a message code. On 0, *size is
// the byte count and, when it is at least 1, *data is a new[] array holding
// those bytes (no terminating NUL) that the caller frees with delete[]; with 0
// bytes *data is left untouched. A document longer than the fetcher's byteLimit
// is refused with 405 whatever the transport.
#ifndef TQ_GRAMMAR_SOURCES_GRAMIO_H
#define TQ_GRAMMAR_SOURCES_GRAMIO_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "clsTQThread.h"
#include "core/fString.h"
#include "linux_win32.h"

class clsGramParseTree;

class clsGramIO {
public:
    clsGramIO();
    virtual ~clsGramIO();
    virtual int Fetch(char** data, unsigned* size, const TQSTRING::fString& uri) = 0;

    // Most bytes a document may have; GramLoadLimits' document bound unless the
    // load has less left.
    uint64_t byteLimit;
    // Set by Fetch when it refused the document for passing byteLimit.
    bool overLimit;
};

// Reads a local path as given (the caller has already turned a file URI into a
// path); anything but a regular file (a FIFO, device, socket, directory) fails.
class clsGramIOFile : public clsGramIO {
public:
    int Fetch(char** data, unsigned* size, const TQSTRING::fString& uri) override;
};

// Fetches an http: or https: URL; a response of 300 or more is a failure.
class clsGramIOHTTP : public clsGramIO {
public:
    int Fetch(char** data, unsigned* size, const TQSTRING::fString& uri) override;
};

// Fetches an ftp: URL; a final reply of 400 or more is a failure.
class clsGramIOFTP : public clsGramIO {
public:
    int Fetch(char** data, unsigned* size, const TQSTRING::fString& uri) override;
};

// Downloads a URL (http, https or ftp) into a new byte array that the caller
// frees with delete[]: true with the bytes, false (both outputs zero) for a
// failed transfer, a reply that is no success, or an empty body. The loading
// road's transfer settings and bounds apply.
bool FetchURLToBuffer(const char* url, char** data, unsigned* size);

// One document fetched ahead of a load, so that a caller can look at the bytes
// and then load them as grammar text without asking the server again. While the
// object lives, the first fetch of the same document (the same resolved URI)
// by a load on the thread that made it takes this outcome instead of fetching:
// the bytes, or the failure, as the loading road's own fetcher gave them.
// Objects nest; only the innermost one of a thread is offered.
class clsGramPrefetch {
public:
    // Fetches `url` at once when it names an http, https or ftp document;
    // anything else is not fetched and never offered.
    explicit clsGramPrefetch(const char* url);
    ~clsGramPrefetch();
    clsGramPrefetch(const clsGramPrefetch&) = delete;
    clsGramPrefetch& operator=(const clsGramPrefetch&) = delete;

    // The fetched bytes when the fetch succeeded with at least one byte, else null.
    const char* Data() const { return code_ == 0 && size_ > 0 ? data_ : nullptr; }
    unsigned Size() const { return Data() != nullptr ? size_ : 0; }

    // This thread's prefetch of `resolvedUri` when it has not been taken yet;
    // it is taken now. Null otherwise.
    static clsGramPrefetch* Take(const std::string& resolvedUri);

    // The fetchers' contract (GramIO.h) over the fetched outcome, with the
    // taker's byte bound: 0 and the bytes (this object holds none afterwards),
    // or the failure code.
    int HandOut(char** data, unsigned* size, uint64_t byteLimit, bool& overLimit);

private:
    std::string uri_;  // resolved, without a fragment; empty: nothing fetched
    int code_;
    bool overLimit_;
    char* data_;
    unsigned size_;
    bool taken_;
    clsGramPrefetch* outer_;
};

// The bytes libcurl has delivered so far.
struct GramDownloadBuffer {
    GramDownloadBuffer();
    ~GramDownloadBuffer();
    GramDownloadBuffer(const GramDownloadBuffer&) = delete;
    GramDownloadBuffer& operator=(const GramDownloadBuffer&) = delete;

    int size;         // bytes held
    char* data;       // new[] array of `capacity` bytes, or null
    size_t capacity;  // grows geometrically, never past `limit`
    size_t limit;     // most bytes the document may have (at most INT_MAX)
    bool overLimit;   // a delivery was refused for passing `limit`
};

// libcurl write callback: appends size * count bytes to the GramDownloadBuffer
// and returns that product. Returns 0 (which makes libcurl abort the transfer)
// when the buffer would pass its limit (overLimit is then set) or memory runs out.
size_t GramDownloadWrite(void* bytes, size_t size, size_t count, void* buffer);

// Owns one event handle of the platform layer.
class clsEvent {
public:
    explicit clsEvent(HANDLE handle);
    virtual ~clsEvent();
    clsEvent(const clsEvent&) = delete;
    clsEvent& operator=(const clsEvent&) = delete;

    HANDLE handle;
};

// Fetches and decodes the document of one parse object on a thread of its own.
// The loading thread starts it, waits on `done` without a time limit, reads
// `result` and deletes the object; after signalling `done` the thread touches
// nothing of the parse object.
class clsGramIOThread : public TQLib::clsTQThread {
public:
    explicit clsGramIOThread(clsGramParseTree* tree);
    ~clsGramIOThread() override;

    // Fetches the resolved URI of `tree`, sniffs format and character set,
    // stores the (converted) text in `tree` and reports every problem through
    // it. Returns the status bits 4, 1 or 0.
    int FetchAndDecode();

    clsEvent done;          // auto-reset, signalled when the body has finished
    int result;             // what FetchAndDecode returned
    clsGramParseTree* tree; // not owned
    uint64_t byteLimit;     // most bytes the document may have
    uint64_t fetched;       // bytes the fetcher handed back
    bool overLimit;         // the document was refused for its size
    // Set by the loading thread: the outcome to take instead of fetching.
    clsGramPrefetch* prefetched;

protected:
    int Thread() override;
};

#endif
