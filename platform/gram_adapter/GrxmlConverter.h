// Internal to the GrXML converter: the walk over a parsed GrXML document that writes ABNF.
// Parsing, libxml2 set-up and the message handlers are in gram_adapter.cpp.
#ifndef TQ_GRAM_ADAPTER_GRXML_CONVERTER_H
#define TQ_GRAM_ADAPTER_GRXML_CONVERTER_H

#include <libxml/tree.h>

#include <string>

namespace tq_gram_adapter {

// Receives the converter's messages, one text each (no line end).
class MessageSink {
 public:
  virtual ~MessageSink() = default;
  virtual void Error(const std::string& text) = 0;
  virtual void Warning(const std::string& text) = 0;
};

// Deepest nesting of elements below <grammar> that is converted.
constexpr int kMaxNesting = 100;

// Writes the ABNF form of `doc` into `abnf`. Stops at the first error, reports it to `sink`
// and returns false.
bool ConvertGrxmlDocument(xmlDocPtr doc, MessageSink& sink, std::string& abnf);

}  // namespace tq_gram_adapter

#endif
