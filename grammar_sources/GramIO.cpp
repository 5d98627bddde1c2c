// Grammar fetchers over files and libcurl, and the fetch thread of a parse object.
#include "grammar_sources/GramIO.h"

#include <curl/curl.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace {

// Message codes of the fetchers.
const int kFileOpenFailed = 405;
const int kFtpFailed = 406;
const int kHttpFailed = 407;

const size_t kFileChunk = 0xFA000;  // 1024000 bytes per fread

// Redirects are followed, but only so far and only onto these transports.
const long kMaxRedirects = 10;
const char* const kAllowedProtocols = "http,https,ftp";
// Generous limits, so that working servers are never cut off while a stalled
// one cannot hold the loading thread for ever.
const long kConnectTimeoutSeconds = 30;
const long kLowSpeedBytesPerSecond = 1;
const long kLowSpeedSeconds = 60;

// libcurl's global state is set up once per process, before the first handle,
// because curl_easy_init would otherwise do it lazily and unguarded.
std::once_flag g_curlOnce;
bool g_curlReady = false;

void InitCurlGlobal()
{
    std::call_once(g_curlOnce, [] { g_curlReady = curl_global_init(CURL_GLOBAL_ALL) == CURLE_OK; });
}

struct CurlGlobalHolder {
    CurlGlobalHolder() { InitCurlGlobal(); }
    ~CurlGlobalHolder()
    {
        if (g_curlReady) {
            curl_global_cleanup();
        }
    }
};
CurlGlobalHolder g_curlGlobal;

// Hands `bytes` to the caller of Fetch in the fetchers' contract.
void HandOver(const char* bytes, size_t count, char** data, unsigned* size)
{
    *size = static_cast<unsigned>(count);
    if (count > 0) {
        char* copy = new char[count];
        std::memcpy(copy, bytes, count);
        *data = copy;
    }
}

enum class TransferKind { Http, Ftp };

// One transfer into `buffer`; true when it completed with an acceptable reply.
bool Transfer(const char* url, TransferKind kind, GramDownloadBuffer& buffer)
{
    InitCurlGlobal();
    if (!g_curlReady) {
        return false;
    }
    CURL* handle = curl_easy_init();
    if (handle == nullptr) {
        return false;
    }
    bool ok = curl_easy_setopt(handle, CURLOPT_URL, url) == CURLE_OK &&
              curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &GramDownloadWrite) == CURLE_OK &&
              curl_easy_setopt(handle, CURLOPT_WRITEDATA, &buffer) == CURLE_OK &&
              // Worker threads must not get libcurl's time-out signals.
              curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
              curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, kAllowedProtocols) == CURLE_OK &&
              curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, kAllowedProtocols) == CURLE_OK &&
              curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
              curl_easy_setopt(handle, CURLOPT_MAXREDIRS, kMaxRedirects) == CURLE_OK &&
              curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds) == CURLE_OK &&
              curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, kLowSpeedBytesPerSecond) == CURLE_OK &&
              curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, kLowSpeedSeconds) == CURLE_OK;
    if (ok) {
        ok = curl_easy_perform(handle) == CURLE_OK;
    }
    if (ok) {
        long code = 0;
        ok = curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &code) == CURLE_OK;
        if (ok) {
            // A 3xx that is still the final HTTP reply is a redirect that could not
            // be followed; its body is not the grammar.
            ok = kind == TransferKind::Http ? (code >= 200 && code < 300) : code < 400;
        }
    }
    curl_easy_cleanup(handle);
    return ok;
}

int FetchByCurl(char** data, unsigned* size, const TQSTRING::fString& uri, TransferKind kind, int failure)
{
    GramDownloadBuffer buffer;
    if (!Transfer(uri.c_str(), kind, buffer)) {
        return failure;
    }
    HandOver(buffer.data, static_cast<size_t>(buffer.size), data, size);
    return 0;
}

}  // namespace

clsGramIO::~clsGramIO() = default;

int clsGramIOFile::Fetch(char** data, unsigned* size, const TQSTRING::fString& uri)
{
    FILE* file = std::fopen(uri.c_str(), "r");
    if (file == nullptr) {
        return kFileOpenFailed;
    }
    std::vector<char> collected;
    std::vector<char> chunk(kFileChunk);
    bool failed = false;
    for (;;) {
        size_t got = std::fread(chunk.data(), 1, chunk.size(), file);
        if (got == 0) {
            break;
        }
        if (collected.size() + got > UINT_MAX) {
            failed = true;  // the size could not be handed back
            break;
        }
        collected.insert(collected.end(), chunk.data(), chunk.data() + got);
        if (std::feof(file)) {
            break;
        }
    }
    // A read error (a directory, an I/O fault) must not pass for a short grammar.
    if (std::ferror(file)) {
        failed = true;
    }
    std::fclose(file);
    if (failed) {
        return kFileOpenFailed;
    }
    HandOver(collected.data(), collected.size(), data, size);
    return 0;
}

int clsGramIOHTTP::Fetch(char** data, unsigned* size, const TQSTRING::fString& uri)
{
    return FetchByCurl(data, size, uri, TransferKind::Http, kHttpFailed);
}

int clsGramIOFTP::Fetch(char** data, unsigned* size, const TQSTRING::fString& uri)
{
    return FetchByCurl(data, size, uri, TransferKind::Ftp, kFtpFailed);
}

GramDownloadBuffer::GramDownloadBuffer() : size(0), data(nullptr) {}

GramDownloadBuffer::~GramDownloadBuffer()
{
    delete[] data;
}

size_t GramDownloadWrite(void* bytes, size_t size, size_t count, void* buffer)
{
    GramDownloadBuffer* target = static_cast<GramDownloadBuffer*>(buffer);
    if (size != 0 && count > SIZE_MAX / size) {
        return 0;
    }
    size_t added = size * count;
    if (added == 0) {
        return 0;
    }
    size_t held = static_cast<size_t>(target->size);
    if (added > static_cast<size_t>(INT_MAX) - held) {
        return 0;
    }
    // Called from C: nothing may throw through libcurl.
    char* grown = new (std::nothrow) char[held + added];
    if (grown == nullptr) {
        return 0;
    }
    if (held > 0) {
        std::memcpy(grown, target->data, held);
    }
    std::memcpy(grown + held, bytes, added);
    delete[] target->data;
    target->data = grown;
    target->size = static_cast<int>(held + added);
    return added;
}

clsEvent::clsEvent(HANDLE handle) : handle(handle) {}

clsEvent::~clsEvent()
{
    if (handle != nullptr) {
        CloseHandle(handle);
    }
}
