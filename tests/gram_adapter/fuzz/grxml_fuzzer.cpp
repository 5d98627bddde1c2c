// libFuzzer target for the GrXML converter: any bytes either convert to ABNF under the UTF-8
// header, with the byte count the buffer claims, or fail with at least one error message.
#include "gram_adapter.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {
int gErrors = 0;
void CountError(void*, const char*, ...) { ++gErrors; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  SetLibxml2ErrorFunc(nullptr, CountError);
  gErrors = 0;
  TGrammarBuffer* b = GRXML2ABNF(reinterpret_cast<const char*>(data), static_cast<int>(size),
                                 "fuzz.grxml");
  if (b == nullptr) {
    if (gErrors == 0) std::abort();
    return 0;
  }
  if (b->length < 0 || std::strlen(b->text) != static_cast<size_t>(b->length) ||
      std::strncmp(b->text, "#ABNF 1.0 UTF-8;\n", 17) != 0 || gErrors != 0) {
    std::abort();
  }
  FreeGrammarBuffer(b);
  return 0;
}
