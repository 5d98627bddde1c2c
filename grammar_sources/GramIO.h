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

protected:
    int Thread() override;
};

#endif
