// Fetching a grammar document by URI on a thread of its own. The loading thread
// creates one clsGramIOThread per document, starts it and waits on `done`; the
// thread fills the document's texts and format and reports through it.
#ifndef TQ_GRAMMAR_SOURCES_GRAMIO_H
#define TQ_GRAMMAR_SOURCES_GRAMIO_H

#include "clsTQThread.h"
#include "linux_win32.h"

class clsGramParseTree;

// One auto-reset event; the destructor closes it.
class clsEvent {
public:
    clsEvent();
    virtual ~clsEvent();
    clsEvent(const clsEvent&) = delete;
    clsEvent& operator=(const clsEvent&) = delete;

    HANDLE handle;
};

class clsGramIOThread : public TQLib::clsTQThread {
public:
    explicit clsGramIOThread(clsGramParseTree* tree);
    ~clsGramIOThread() override;

    // Fetches and decodes the document of `tree`'s resolved URI; 4, 1 or 0.
    int FetchAndDecode();

    clsEvent done;
    int result;
    clsGramParseTree* tree;

protected:
    int Thread() override;
};

#endif
