// Grammar fetchers over files and libcurl, and the fetch thread of a parse object.
#include "grammar_sources/GramIO.h"

#include <curl/curl.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "grammar_sources/GramCharset.h"
#include "grammar_sources/GramGrxml.h"
#include "grammar_sources/GramParseTree.h"
#include "grammar_sources/GramParserMessage.h"
#include "uritools.h"

namespace {

const int kFileOpenFailed = GPE_OPEN_URI_FAILED;
const int kFtpFailed = GPE_FTP_FAILED;
const int kHttpFailed = GPE_HTTP_FAILED;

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
    : TQLib::clsTQThread(0x200000), done(CreateEvent(nullptr, FALSE, FALSE, nullptr)), result(0), tree(tree_)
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
    try {
        result = FetchAndDecode();
    } catch (const std::exception& e) {
        result = GP_FLAG_FATAL;
        try {
            tree->ReportError(GP_FLAG_FATAL, GPE_CANNOT_READ, -1, -1, nullptr, nullptr, e.what());
        } catch (...) {
        }
    } catch (...) {
        result = GP_FLAG_FATAL;
    }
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
    int code = fetcher->Fetch(&bytes.data, &size, TQSTRING::fString(where.c_str()));
    if (code != 0) {
        T->ReportError(GP_FLAG_FATAL, static_cast<GramParserErrCode>(code), -1, -1, nullptr, nullptr, nullptr);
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
