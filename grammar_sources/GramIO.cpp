// Fetch thread. The fetchers (file, HTTP, FTP) and the decoding step are not
// built yet: every fetch fails as a document that cannot be opened.
#include "grammar_sources/GramIO.h"

#include "grammar_sources/GramParseTree.h"

clsEvent::clsEvent() : handle(CreateEvent(nullptr, FALSE, FALSE, nullptr)) {}

clsEvent::~clsEvent() { CloseHandle(handle); }

clsGramIOThread::clsGramIOThread(clsGramParseTree* tree_) : TQLib::clsTQThread(0x200000), result(0), tree(tree_) {}

clsGramIOThread::~clsGramIOThread() { Stop(1000); }

int clsGramIOThread::Thread() {
    result = FetchAndDecode();
    SetEvent(done.handle);
    return 0;
}

int clsGramIOThread::FetchAndDecode() {
    tree->ReportError(GP_FLAG_FATAL, GPE_OPEN_URI_FAILED, -1, -1, nullptr, nullptr, tree->uriRecord.uri.c_str());
    return GP_FLAG_FATAL;
}
