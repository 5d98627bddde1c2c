// Engine error reports as the system's diagnostic texts. SpiderMonkey 102 has no
// error-reporter hook: a failing call leaves a pending exception, which
// DeliverPendingException turns into the (message, report) pair that a
// reporter of the older shape expects; warnings arrive through
// JS::SetWarningReporter as reports of their own.
#ifndef TQ_ECMA_ENGINE_ERRORS_H
#define TQ_ECMA_ENGINE_ERRORS_H

#include <cstddef>
#include <string>

struct JSContext;
class JSErrorReport;

namespace TQECMA {

typedef void (*ErrorReporterFn)(JSContext* cx, const char* message, JSErrorReport* report);

// Takes the pending exception off the context (which is clear afterwards) and
// hands its message and report to `reporter`. Nothing is reported when no
// exception is pending (an uncatchable end of a script).
void DeliverPendingException(JSContext* cx, ErrorReporterFn reporter);

// "<Warning>" or "<Error>", the message (its first kMaxMessageBytes bytes, cut
// at a character boundary, then "..." when it is longer) and a line end; when the report has the
// offending source line: the line, and under it a caret after one blank (a tab
// under a tab) per byte before the offending token; then a final line end.
std::string FormatDiagnostic(const char* message, const JSErrorReport* report);

// What a diagnostic keeps of a message (a thrown text may be any length).
constexpr size_t kMaxMessageBytes = 4096;

// How many of the `length` bytes of UTF-8 `text` to keep so that at most `max`
// remain and no character is cut in two.
size_t Utf8PrefixLength(const char* text, size_t length, size_t max);

}  // namespace TQECMA

#endif
