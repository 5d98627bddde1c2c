// Test helper: installs error and warning handlers that collect the converter's messages,
// and removes them again.
#ifndef TQ_TESTS_GRAM_ADAPTER_MESSAGE_CAPTURE_H
#define TQ_TESTS_GRAM_ADAPTER_MESSAGE_CAPTURE_H

#include "gram_adapter.h"

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

// The handlers receive the addresses of the two vectors, so an object must stay where it is, hence
// no copying. Use one at a time: a second one takes over the handlers, and destroying either
// removes them.
class MessageCapture {
 public:
  explicit MessageCapture(bool withWarnings = true) {
    SetLibxml2ErrorFunc(&errors, Collect);
    SetLibxml2WarningFunc(withWarnings ? &warnings : nullptr, withWarnings ? Collect : nullptr);
  }
  ~MessageCapture() {
    SetLibxml2ErrorFunc(nullptr, nullptr);
    SetLibxml2WarningFunc(nullptr, nullptr);
  }
  MessageCapture(const MessageCapture&) = delete;
  MessageCapture& operator=(const MessageCapture&) = delete;

  static std::string Joined(const std::vector<std::string>& texts) {
    std::string all;
    for (const auto& t : texts) all += t;
    return all;
  }

  std::vector<std::string> errors;
  std::vector<std::string> warnings;

 private:
  static void Collect(void* context, const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    // The first pass only measures and uses up its argument list, so it works on a copy. For "abc"
    // it returns 3, and the second pass may write 4 bytes, the last falling on the string's own
    // terminator. An empty or failed format still adds an empty entry.
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    if (n > 0) std::vsnprintf(&text[0], text.size() + 1, format, args);
    va_end(args);
    static_cast<std::vector<std::string>*>(context)->push_back(text);
  }
};

// Converts `xml`; the ABNF text, or "<null>" when the conversion failed.
inline std::string ConvertOrNull(const std::string& xml, const char* baseUri = "test.grxml") {
  TGrammarBuffer* b = GRXML2ABNF(xml.data(), static_cast<int>(xml.size()), baseUri);
  if (b == nullptr) return "<null>";
  // The text is copied by its length before the buffer is freed.
  std::string text(b->text, static_cast<size_t>(b->length));
  FreeGrammarBuffer(b);
  return text;
}

#endif
