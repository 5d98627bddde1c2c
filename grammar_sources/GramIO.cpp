// Grammar fetchers over files and libcurl, and the fetch thread of a parse object.
#include "grammar_sources/GramIO.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "core/GuardedCall.h"
#include "grammar_sources/GramCharset.h"
#include "grammar_sources/GramGrxml.h"
#include "grammar_sources/GramLoadLimits.h"
#include "grammar_sources/GramParseTree.h"
#include "grammar_sources/GramParserMessage.h"
#include "uritools.h"

namespace {

const int kFileOpenFailed = GPE_OPEN_URI_FAILED;
const int kFtpFailed = GPE_FTP_FAILED;
const int kHttpFailed = GPE_HTTP_FAILED;

const size_t kFileChunk = 0xFA000;  // 1024000 bytes per read
const size_t kFirstDownloadCapacity = 16384;

// Redirects are followed, but only so far and only onto these transports.
const long kMaxRedirects = 10;
const char* const kAllowedProtocols = "http,https,ftp";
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

// Hands the first `count` bytes of `bytes` (a new[] array at least that long)
// to the caller of Fetch in the fetchers' contract.
void HandOver(char*& bytes, size_t count, char** data, unsigned* size)
{
    *size = static_cast<unsigned>(count);
    if (count > 0) {
        *data = bytes;
        bytes = nullptr;
    }
}

enum class TransferKind { Http, Ftp };

enum class TransferResult { Done, Failed, TooLarge };

// One transfer into `buffer`, which refuses to grow past its limit.
TransferResult Transfer(const char* url, TransferKind kind, GramDownloadBuffer& buffer)
{
    InitCurlGlobal();
    if (!g_curlReady) {
        return TransferResult::Failed;
    }
    CURL* handle = curl_easy_init();
    if (handle == nullptr) {
        return TransferResult::Failed;
    }
    const GramLoadLimits& limits = GramLoadLimits::Current();
    bool ok = curl_easy_setopt(handle, CURLOPT_URL, url) == CURLE_OK &&
              curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &GramDownloadWrite) == CURLE_OK &&
              curl_easy_setopt(handle, CURLOPT_WRITEDATA, &buffer) == CURLE_OK &&
              // Worker threads must not get libcurl's time-out signals.
              curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
              curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, kAllowedProtocols) == CURLE_OK &&
              curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, kAllowedProtocols) == CURLE_OK &&
              curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
              curl_easy_setopt(handle, CURLOPT_MAXREDIRS, kMaxRedirects) == CURLE_OK &&
              // A declared size past the limit is refused before the body comes.
              curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE,
                               static_cast<curl_off_t>(buffer.limit)) == CURLE_OK &&
              curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, limits.connectSeconds) == CURLE_OK &&
              curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, GramLoadLimits::kLowSpeedBytesPerSecond) ==
                  CURLE_OK &&
              curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, limits.lowSpeedSeconds) == CURLE_OK &&
              // A server that trickles bytes just above the low-speed limit is
              // still cut off.
              curl_easy_setopt(handle, CURLOPT_TIMEOUT, limits.fetchSeconds) == CURLE_OK;
    TransferResult result = ok ? TransferResult::Done : TransferResult::Failed;
    if (ok) {
        const CURLcode performed = curl_easy_perform(handle);
        if (performed == CURLE_FILESIZE_EXCEEDED || buffer.overLimit) {
            result = TransferResult::TooLarge;
        } else if (performed != CURLE_OK) {
            result = TransferResult::Failed;
        }
    }
    if (result == TransferResult::Done) {
        long code = 0;
        ok = curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &code) == CURLE_OK;
        // A 3xx that is still the final HTTP reply is a redirect that could not
        // be followed; its body is not the grammar.
        if (!ok || !(kind == TransferKind::Http ? (code >= 200 && code < 300) : code < 400)) {
            result = TransferResult::Failed;
        }
    }
    curl_easy_cleanup(handle);
    return result;
}

int FetchByCurl(char** data, unsigned* size, const TQSTRING::fString& uri, TransferKind kind, int failure,
                uint64_t limit, bool& overLimit)
{
    GramDownloadBuffer buffer;
    buffer.limit = static_cast<size_t>(std::min<uint64_t>(limit, INT_MAX));
    switch (Transfer(uri.c_str(), kind, buffer)) {
    case TransferResult::Done:
        HandOver(buffer.data, static_cast<size_t>(buffer.size), data, size);
        return 0;
    case TransferResult::TooLarge:
        overLimit = true;
        return kFileOpenFailed;
    default:
        return failure;
    }
}

}  // namespace

GramLoadLimits& GramLoadLimits::Current()
{
    static GramLoadLimits limits;
    return limits;
}

clsGramIO::clsGramIO() : byteLimit(GramLoadLimits::Current().documentBytes), overLimit(false) {}

clsGramIO::~clsGramIO() = default;

int clsGramIOFile::Fetch(char** data, unsigned* size, const TQSTRING::fString& uri)
{
    // Opened without blocking, so that a FIFO without a writer cannot hold the
    // load; only a regular file of bounded size is read at all.
    const int fd = open(uri.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return kFileOpenFailed;
    }
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < 0) {
        close(fd);
        return kFileOpenFailed;
    }
    if (static_cast<uint64_t>(info.st_size) > byteLimit) {
        close(fd);
        overLimit = true;
        return kFileOpenFailed;
    }
    // The file may still grow while it is read: one byte past the bound is
    // enough to know it went too far.
    const size_t bound = static_cast<size_t>(std::min<uint64_t>(byteLimit, UINT_MAX));
    size_t capacity = static_cast<size_t>(info.st_size) + 1;
    std::unique_ptr<char[]> bytes(new char[capacity]);
    size_t held = 0;
    bool failed = false;
    for (;;) {
        if (held == capacity) {
            if (held > bound) {
                break;
            }
            const size_t grown = std::min(capacity * 2, bound + 1);
            std::unique_ptr<char[]> larger(new char[grown]);
            std::memcpy(larger.get(), bytes.get(), held);
            bytes = std::move(larger);
            capacity = grown;
        }
        const ssize_t got = read(fd, bytes.get() + held, std::min(capacity - held, kFileChunk));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            // A read error (an I/O fault) must not pass for a short grammar.
            failed = got < 0;
            break;
        }
        held += static_cast<size_t>(got);
    }
    close(fd);
    if (held > bound) {
        overLimit = true;
    }
    if (failed || overLimit) {
        return kFileOpenFailed;
    }
    char* owned = bytes.release();
    HandOver(owned, held, data, size);
    delete[] owned;
    return 0;
}

int clsGramIOHTTP::Fetch(char** data, unsigned* size, const TQSTRING::fString& uri)
{
    return FetchByCurl(data, size, uri, TransferKind::Http, kHttpFailed, byteLimit, overLimit);
}

bool FetchURLToBuffer(const char* url, char** data, unsigned* size)
{
    *data = nullptr;
    *size = 0;
    if (url == nullptr || *url == '\0') {
        return false;
    }
    const TransferKind kind = std::strncmp(url, "ftp:", 4) == 0 ? TransferKind::Ftp : TransferKind::Http;
    GramDownloadBuffer buffer;
    buffer.limit = static_cast<size_t>(std::min<uint64_t>(GramLoadLimits::Current().documentBytes, INT_MAX));
    if (Transfer(url, kind, buffer) != TransferResult::Done || buffer.size <= 0) {
        return false;
    }
    HandOver(buffer.data, static_cast<size_t>(buffer.size), data, size);
    return true;
}

int clsGramIOFTP::Fetch(char** data, unsigned* size, const TQSTRING::fString& uri)
{
    return FetchByCurl(data, size, uri, TransferKind::Ftp, kFtpFailed, byteLimit, overLimit);
}

namespace {

thread_local clsGramPrefetch* t_prefetch = nullptr;

}  // namespace

clsGramPrefetch::clsGramPrefetch(const char* url)
    : code_(kFileOpenFailed), overLimit_(false), data_(nullptr), size_(0), taken_(false), outer_(t_prefetch)
{
    T_URI record;
    if (url != nullptr && ResolveURI(record, url, nullptr) == URITOOLS_OK) {
        std::unique_ptr<clsGramIO> fetcher;
        if (record.schemeKind == T_URI::SCHEME_HTTP) {
            fetcher.reset(new clsGramIOHTTP);
        } else if (record.schemeKind == T_URI::SCHEME_FTP) {
            fetcher.reset(new clsGramIOFTP);
        }
        if (fetcher) {
            code_ = fetcher->Fetch(&data_, &size_, TQSTRING::fString(record.uri.c_str()));
            overLimit_ = fetcher->overLimit;
            uri_ = record.uri;
        }
    }
    t_prefetch = this;
}

clsGramPrefetch::~clsGramPrefetch()
{
    t_prefetch = outer_;
    delete[] data_;
}

clsGramPrefetch* clsGramPrefetch::Take(const std::string& resolvedUri)
{
    clsGramPrefetch* prefetch = t_prefetch;
    if (prefetch == nullptr || prefetch->taken_ || prefetch->uri_.empty() || prefetch->uri_ != resolvedUri) {
        return nullptr;
    }
    prefetch->taken_ = true;
    return prefetch;
}

int clsGramPrefetch::HandOut(char** data, unsigned* size, uint64_t byteLimit, bool& overLimit)
{
    *size = 0;
    if (code_ != 0) {
        overLimit = overLimit_;
        return code_;
    }
    if (size_ > byteLimit) {
        overLimit = true;
        return kFileOpenFailed;
    }
    // Taken once: the bytes move to the load instead of being copied.
    HandOver(data_, size_, data, size);
    size_ = 0;
    return 0;
}

GramDownloadBuffer::GramDownloadBuffer()
    : size(0), data(nullptr), capacity(0), limit(static_cast<size_t>(INT_MAX)), overLimit(false)
{
}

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
    const size_t bound = std::min(target->limit, static_cast<size_t>(INT_MAX));
    if (added > bound - held) {
        target->overLimit = true;
        return 0;
    }
    if (held + added > target->capacity) {
        // Doubling keeps the number of copies logarithmic in the document size.
        size_t grown = std::max<size_t>(target->capacity * 2, kFirstDownloadCapacity);
        grown = std::min(std::max(grown, held + added), bound);
        // Called from C: nothing may throw through libcurl.
        char* larger = new (std::nothrow) char[grown];
        if (larger == nullptr) {
            return 0;
        }
        if (held > 0) {
            std::memcpy(larger, target->data, held);
        }
        delete[] target->data;
        target->data = larger;
        target->capacity = grown;
    }
    std::memcpy(target->data + held, bytes, added);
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

namespace {

// Character sets a fetched grammar may declare (compared exactly).
const char* const kAcceptedCharsets[] = {
    "ASCII",       "UTF-8",       "ISO-8859-1",  "ISO-8859-2",  "ISO-8859-3",  "ISO-8859-4",
    "ISO-8859-5",  "ISO-8859-6",  "ISO-8859-7",  "ISO-8859-8",  "ISO-8859-9",  "ISO-8859-10",
    "ISO-8859-11", "ISO-8859-13", "ISO-8859-14", "ISO-8859-15", "ISO-8859-16",
};

bool IsAcceptedCharset(const char* name)
{
    for (const char* accepted : kAcceptedCharsets) {
        if (std::strcmp(name, accepted) == 0) {
            return true;
        }
    }
    return false;
}

// The local path a decoded file URI names: "file:" goes; a drive path written
// after a slash ("/C:/g.gram") loses that slash; every other path is used as it
// stands, so "file:g.gram" is relative to the working directory.
std::string FilePathOf(const std::string& uri)
{
    std::string rest = uri.compare(0, 5, "file:") == 0 ? uri.substr(5) : uri;
    if (rest.size() >= 4 && rest[0] == '/' && IsAsciiLetter(rest[1]) && rest[2] == ':' && rest[3] == '/') {
        rest.erase(0, 1);
    }
    return rest;
}

// Owns one new[] array while the body runs, whatever path it leaves by.
struct ByteArray {
    char* data = nullptr;
    ~ByteArray() { delete[] data; }
};

}  // namespace

clsGramIOThread::clsGramIOThread(clsGramParseTree* tree_)
    : TQLib::clsTQThread(0x200000),
      done(CreateEvent(nullptr, FALSE, FALSE, nullptr)),
      result(0),
      tree(tree_),
      byteLimit(GramLoadLimits::Current().documentBytes),
      fetched(0),
      overLimit(false),
      prefetched(nullptr)
{
}

clsGramIOThread::~clsGramIOThread()
{
    Stop(1000);
}

int clsGramIOThread::Thread()
{
    // The loading thread waits without a time limit: the event is signalled
    // whatever happens in the body.
    result = GuardedCall([this] { return FetchAndDecode(); },
                         [this](const char* why) {
                             try {
                                 tree->ReportError(GP_FLAG_FATAL, GPE_CANNOT_READ, -1, -1, nullptr, nullptr, why);
                             } catch (...) {
                                 tree->status |= GP_FLAG_FATAL;
                             }
                             return static_cast<int>(GP_FLAG_FATAL);
                         });
    SetEvent(done.handle);
    return 0;
}

int clsGramIOThread::FetchAndDecode()
{
    clsGramParseTree* T = tree;
    // Only a file path is decoded; network URLs go to libcurl as they are.
    std::string where = T->uriRecord.uri;
    std::unique_ptr<clsGramIO> fetcher;
    switch (T->uriRecord.schemeKind) {
    case T_URI::SCHEME_HTTP:
        fetcher.reset(new clsGramIOHTTP);
        break;
    case T_URI::SCHEME_FTP:
        fetcher.reset(new clsGramIOFTP);
        break;
    case T_URI::SCHEME_FILE:
        DecodeURI(where);
        where = FilePathOf(where);
        fetcher.reset(new clsGramIOFile);
        break;
    default:
        T->ReportError(GP_FLAG_FATAL, GPE_UNSUPPORTED_SCHEME, -1, -1, T->uriRecord.scheme.c_str(), nullptr,
                       T->uriRecord.uri.c_str());
        return GP_FLAG_FATAL;
    }

    ByteArray bytes;
    unsigned size = 0;
    int code;
    if (prefetched != nullptr) {
        code = prefetched->HandOut(&bytes.data, &size, byteLimit, overLimit);
    } else {
        fetcher->byteLimit = byteLimit;
        code = fetcher->Fetch(&bytes.data, &size, TQSTRING::fString(where.c_str()));
        overLimit = fetcher->overLimit;
    }
    fetched = size;
    if (code != 0) {
        T->ReportError(GP_FLAG_FATAL, static_cast<GramParserErrCode>(code), -1, -1, nullptr, nullptr,
                       overLimit ? "the document is larger than the load may hold" : nullptr);
        return GP_FLAG_FATAL;
    }
    if (size < 1) {
        T->grammarFormat = 0;
        T->ReportError(GP_FLAG_ERROR, GPE_CANNOT_READ, -1, -1, nullptr, nullptr, nullptr);
        return GP_FLAG_ERROR;
    }

    TQSTRING::fString charset;
    int format = DetectGrammarEncoding(&bytes.data, &size, charset);
    if (format == 0) {
        T->rawText = std::string(bytes.data, size);
        T->grammarFormat = 0;
        T->ReportError(GP_FLAG_ERROR, GPE_UNSUPPORTED_FORMAT, -1, -1, nullptr, nullptr, nullptr);
        return GP_FLAG_ERROR;
    }
    if (!IsAcceptedCharset(charset.c_str())) {
        T->ReportError(GP_FLAG_ERROR, GPE_UNSUPPORTED_ENCODING, -1, -1, nullptr, nullptr, nullptr);
        return GP_FLAG_ERROR;
    }
    // Text that claims to be UTF-8 is copied, not converted: it is checked here,
    // so no byte that is not UTF-8 reaches the printers or the script engine.
    if (charset == "UTF-8" && !IsValidUtf8(bytes.data, size)) {
        T->ReportError(GP_FLAG_ERROR, GPE_UNSUPPORTED_ENCODING, -1, -1, nullptr, nullptr, charset.c_str());
        return GP_FLAG_ERROR;
    }
    T->header.Encoding(charset.c_str());
    std::string text(bytes.data, size);

    if (format == 1) {
        ByteArray converted;
        unsigned convertedSize = 0;
        if (ConvertToUTF8(charset.c_str(), text.c_str(), size, &converted.data, &convertedSize) != 0) {
            // Bytes that are not text of the declared set: nothing of it is parsed.
            T->ReportError(GP_FLAG_ERROR, GPE_UNSUPPORTED_ENCODING, -1, -1, nullptr, nullptr, charset.c_str());
            return GP_FLAG_ERROR;
        }
        T->grammarFormat = 1;
        T->rawText = converted.data != nullptr ? std::string(converted.data, convertedSize) : std::string();
        return 0;
    }

    if (!IsGrxmlStylesheetReady()) {
        T->ReportError(GP_FLAG_ERROR, GPE_NO_GRXML_STYLESHEET, -1, -1, nullptr, nullptr, nullptr);
        return 0;
    }
    T->grammarFormat = 2;
    T->rawText = text;
    TGrammarBuffer* abnf = GrxmlToAbnf(T, text.c_str(), static_cast<int>(size));
    if (abnf != nullptr) {
        T->transformedText = std::string(abnf->text != nullptr ? abnf->text : "",
                                         abnf->text != nullptr && abnf->length > 0 ? abnf->length : 0);
        ReleaseGrammarBuffer(abnf);
    } else {
        T->ReportError(GP_FLAG_ERROR, GPE_GRXML_TRANSFORM_FAILED, -1, -1, nullptr, nullptr, nullptr);
    }
    return 0;
}
