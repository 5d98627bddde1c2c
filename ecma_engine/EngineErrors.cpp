// Pending exceptions and error reports turned into diagnostic texts.
#include "ecma_engine/EngineErrors.h"

#include <cstring>

#include <jsapi.h>
#include <js/ErrorReport.h>
#include <js/Exception.h>

namespace TQECMA {

namespace {

// The engine's UTF-16 report text as UTF-8; lone surrogates become U+FFFD.
void AppendUtf8(std::string& out, const char16_t* text, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        unsigned cp = text[i];
        // Testing i + 1 < length first keeps the look-ahead inside the buffer, so a high surrogate
        // in last place falls to the U+FFFD branch. For a pair such as D83D DE00: 0x10000 + (0x3d
        // << 10) + 0x200 = 0x1f600, and the extra ++i skips the low half.
        if (cp >= 0xd800 && cp <= 0xdbff && i + 1 < length && text[i + 1] >= 0xdc00 && text[i + 1] <= 0xdfff) {
            cp = 0x10000 + ((cp - 0xd800) << 10) + (text[i + 1] - 0xdc00);
            ++i;
        } else if (cp >= 0xd800 && cp <= 0xdfff) {
            cp = 0xfffd;
        }
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xc0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3f));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xe0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
            out += static_cast<char>(0x80 | (cp & 0x3f));
        } else {
            out += static_cast<char>(0xf0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
            out += static_cast<char>(0x80 | (cp & 0x3f));
        }
    }
}

}  // namespace

void DeliverPendingException(JSContext* cx, ErrorReporterFn reporter) {
    if (!cx || !JS_IsExceptionPending(cx))
        return;
    JS::ExceptionStack exception(cx);
    // Stealing also clears the context, so the reporter runs with nothing pending. The failure
    // paths here and below clear explicitly, because a failed step can leave an exception behind.
    if (!JS::StealPendingExceptionStack(cx, &exception)) {
        JS_ClearPendingException(cx);
        return;
    }
    // No side effects: a thrown object's own toString is not run for the report.
    JS::ErrorReportBuilder builder(cx);
    if (!builder.init(cx, exception, JS::ErrorReportBuilder::NoSideEffects)) {
        JS_ClearPendingException(cx);
        return;
    }
    // The text and the report belong to builder, so a reporter must copy what it wants to keep
    // after it returns.
    const char* message = builder.toStringResult().c_str();
    if (reporter)
        reporter(cx, message ? message : "", builder.report());
}

size_t Utf8PrefixLength(const char* text, size_t length, size_t max) {
    if (length <= max)
        return length;
    // Here length > max, so text[max] is readable: it is the first byte dropped. With bytes 61 C3
    // A9 and max 2, text[2] is a continuation byte, so keep falls to 1 and the whole character
    // goes.
    size_t keep = max;
    // Back to the first byte of a sequence.
    while (keep > 0 && (static_cast<unsigned char>(text[keep]) & 0xc0) == 0x80)
        --keep;
    return keep;
}

std::string FormatDiagnostic(const char* message, const JSErrorReport* report) {
    // A null report counts as an error.
    std::string text = report && report->isWarning() ? "<Warning>" : "<Error>";
    const char* m = message ? message : "";
    const size_t length = std::strlen(m);
    // The dots come on top of the limit, so a cut message takes up to 4099 bytes.
    text.append(m, Utf8PrefixLength(m, length, kMaxMessageBytes));
    if (length > kMaxMessageBytes)
        text += "...";
    text += '\n';
    if (report && report->linebuf()) {
        const size_t length = report->linebufLength();
        AppendUtf8(text, report->linebuf(), length);
        text += '\n';
        const size_t token = report->tokenOffset();
        // Both values count UTF-16 units; this bound keeps the second AppendUtf8 within the line.
        // A token at the line's end still gets its caret.
        if (token <= length) {
            std::string before;
            AppendUtf8(before, report->linebuf(), token);
            for (char c : before)
                text += c == '\t' ? '\t' : ' ';
            text += "^\n";
        }
    }
    text += '\n';
    return text;
}

}  // namespace TQECMA
