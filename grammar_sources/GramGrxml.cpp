// GrXML hand-off: one conversion at a time, its XML messages collected and
// reported as message 410 of the document.
#include "grammar_sources/GramGrxml.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "core/clsCS.h"
#include "core/fString.h"
#include "grammar_sources/GramParseTree.h"
#include "grammar_sources/GramParserMessage.h"

namespace {

// Process-wide: the lock that serialises conversions, and the messages of the
// conversion that holds it.
clsCS& ConversionLock()
{
    static clsCS lock;
    return lock;
}

TQSTRING::fString& CollectedText()
{
    static TQSTRING::fString text("");
    return text;
}

const size_t kFirstBufferSize = 150;

}  // namespace

void GrxmlErrorCollector(void* /*context*/, const char* format, ...)
{
    if (format == nullptr) {
        return;
    }
    std::vector<char> buffer(kFirstBufferSize);
    for (;;) {
        va_list args;
        va_start(args, format);
        int written = std::vsnprintf(buffer.data(), buffer.size(), format, args);
        va_end(args);
        if (written < 0) {
            return;  // the text cannot be formatted; a larger buffer would not help
        }
        if (static_cast<size_t>(written) < buffer.size()) {
            break;
        }
        buffer.resize(static_cast<size_t>(written) + 1);
    }
    CollectedText() += buffer.data();
}

TGrammarBuffer* GrxmlToAbnf(clsGramParseTree* tree, const char* xml, int length)
{
    TGrammarBuffer* result = nullptr;
    TQSTRING::fString collected;
    {
        clsMomentaryLock hold(&ConversionLock());
        CollectedText() = "";
        SetLibxml2ErrorFunc(tree, GrxmlErrorCollector);
        SetLibxml2WarningFunc(tree, GrxmlErrorCollector);
        result = GRXML2ABNF(xml, length, tree->uriRecord.uri.c_str());
        SetLibxml2ErrorFunc(nullptr, nullptr);
        SetLibxml2WarningFunc(nullptr, nullptr);
        collected = CollectedText().c_str();
        CollectedText() = "";
    }
    if (!collected.empty()) {
        // What a conversion that still gave ABNF text had to say are warnings.
        int flags = result != nullptr ? GP_FLAG_WARNING : GP_FLAG_ERROR;
        tree->ReportError(flags, GPE_GRXML_TRANSFORM_FAILED, -1, -1, nullptr, nullptr, collected.c_str());
    }
    return result;
}

void ReleaseGrammarBuffer(TGrammarBuffer* buffer)
{
    FreeGrammarBuffer(buffer);
}
