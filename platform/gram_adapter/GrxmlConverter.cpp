// The walk over a GrXML document that writes ABNF (see GrxmlConverter.h).
//
// Each rule body becomes one ABNF expansion. Items, alternatives and references are written
// as pieces that know whether they can take a language attachment or a repeat directly, so
// parentheses are added only where the ABNF grammar needs them.
#include "GrxmlConverter.h"

#include "AbnfLexemes.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

namespace tq_gram_adapter {
namespace {

// Walks a libxml2 tree depth-first and builds ABNF text, stopping at the first error. Run checks
// the document element, then Grammar gathers header declarations and rules in two strings and
// joins them at the end. Rule and Item read their content through Sequence, which calls back into
// Item and OneOf, so a depth count bounds the recursion. Handlers for rule content fill a Piece
// whose Form tells Attach and Repeat when parentheses are needed. A false result means that the
// error has already gone to the sink, so callers just pass it on.
const char kSrgsNamespace[] = "http://www.w3.org/2001/06/grammar";
const char kXmlNamespace[] = "http://www.w3.org/XML/1998/namespace";

enum class Msg {
  kNotGrammar,
  kUnknownElement,
  kMisplacedElement,
  kUnknownAttribute,
  kMissingAttribute,
  kBadValue,
  kMisplacedText,
  kEntityReference,
  kEmptyRule,
  kNoRules,
  kQuoteInToken,
  kUnterminatedQuote,
  kEmptyToken,
  kBadTag,
  kTooDeep,
  kRulerefTarget,
  kMetaTarget,
  kEmptyOneOf,
  kForeignElement,
  kWeightOutsideOneOf,
  kProbabilityWithoutRepeat,
  kTypeOnLocalReference,
  kMetaLeftOut,
};

// Report fills `format` from its variadic arguments, so a call must pass the types and order that
// the placeholders name; the compiler does not check this. An entry with `warning` set lets the
// conversion go on.
struct MessageText {
  Msg id;
  bool warning;
  const char* format;
};

// Every text ends with the line of the element it is about.
const MessageText kMessages[] = {
    {Msg::kNotGrammar, false, "document element <%s> is not <grammar> at line %d"},
    {Msg::kUnknownElement, false, "unknown element <%s> at line %d"},
    {Msg::kMisplacedElement, false, "element <%s> is not allowed inside <%s> at line %d"},
    {Msg::kUnknownAttribute, false, "attribute %s is not allowed on <%s> at line %d"},
    {Msg::kMissingAttribute, false, "missing attribute %s on <%s> at line %d"},
    {Msg::kBadValue, false, "bad value \"%s\" of attribute %s on <%s> at line %d"},
    {Msg::kMisplacedText, false, "text \"%s\" is not allowed inside <%s> at line %d"},
    {Msg::kEntityReference, false, "entity reference &%s; is not supported at line %d"},
    {Msg::kEmptyRule, false, "rule \"%s\" has no content at line %d"},
    {Msg::kNoRules, false, "grammar has no rules at line %d"},
    {Msg::kQuoteInToken, false,
     "token %s holds a double quote, which ABNF cannot hold, at line %d"},
    {Msg::kUnterminatedQuote, false, "unterminated quoted token at line %d"},
    {Msg::kEmptyToken, false, "empty token at line %d"},
    {Msg::kBadTag, false, "tag text that ABNF cannot hold at line %d"},
    {Msg::kTooDeep, false, "elements nested deeper than %d levels at line %d"},
    {Msg::kRulerefTarget, false,
     "<ruleref> needs exactly one of the attributes uri and special at line %d"},
    {Msg::kMetaTarget, false,
     "<meta> needs exactly one of the attributes name and http-equiv at line %d"},
    {Msg::kEmptyOneOf, false, "<one-of> without <item> at line %d"},
    {Msg::kForeignElement, true, "element <%s> of another namespace ignored at line %d"},
    {Msg::kWeightOutsideOneOf, true, "weight ignored on an <item> outside <one-of> at line %d"},
    {Msg::kProbabilityWithoutRepeat, true,
     "repeat-prob ignored on an <item> without repeat at line %d"},
    {Msg::kTypeOnLocalReference, true,
     "type ignored on a reference to a rule of the same grammar at line %d"},
    {Msg::kMetaLeftOut, true,
     "<meta> \"%s\" left out: its texts hold both quote characters, at line %d"},
};

// The last two have no entry in kElements; Classify returns them for names it does not find and
// for elements of another namespace. The first is an error wherever it is met, the second a
// warning, and the element is skipped with its content.
enum class Element {
  kGrammar, kRule, kItem, kOneOf, kRuleref, kToken, kTag, kExample, kMeta, kMetadata,
  kLexicon, kUnknown, kForeign,
};

struct ElementName {
  const char* name;
  Element element;
};

const ElementName kElements[] = {
    {"grammar", Element::kGrammar}, {"rule", Element::kRule},       {"item", Element::kItem},
    {"one-of", Element::kOneOf},    {"ruleref", Element::kRuleref}, {"token", Element::kToken},
    {"tag", Element::kTag},         {"example", Element::kExample}, {"meta", Element::kMeta},
    {"metadata", Element::kMetadata}, {"lexicon", Element::kLexicon},
};

// How a written piece of a rule body may be continued.
enum class Form {
  kAtom,      // token, reference or group: takes a language attachment or a repeat
  kAttached,  // carries a language attachment: takes a repeat
  kTag,       // takes a repeat, not an attachment
  kEmpty,     // "()": takes a repeat; an attachment has nothing to apply to
  kRepeated,  // carries a repeat: parenthesised before anything more is added
  kSequence,  // several pieces: parenthesised before anything is added
};

// `form` has no default value, so whoever fills a Piece must set it before the piece is combined,
// attached to or repeated.
struct Piece {
  std::string text;
  Form form;
  // For a <one-of> as it stands: its alternatives without the parentheses, which a rule
  // body made of nothing else does not need.
  std::string alternatives = {};
};

const char* Str(const xmlChar* s) { return reinterpret_cast<const char*>(s); }

std::string QualifiedName(xmlNodePtr node) {
  std::string name;
  if (node->ns != nullptr && node->ns->prefix != nullptr) {
    name = Str(node->ns->prefix);
    name += ':';
  }
  name += Str(node->name);
  return name;
}

// The attributes of one element that the converter reads.
struct Attributes {
  // Attributes without a namespace, in document order. The two flags below tell an absent xml:lang
  // or xml:base from one that is present but empty.
  std::vector<std::pair<std::string, std::string>> plain;
  bool hasLang = false;
  std::string lang;
  bool hasBase = false;
  std::string base;

  // Null when the attribute is absent; an attribute with an empty value gives a pointer to an
  // empty string. The pointer leads into `plain`, so it holds as long as this object does and
  // nothing is added.
  const std::string* Find(const char* name) const {
    for (const auto& a : plain) {
      if (a.first == name) return &a.second;
    }
    return nullptr;
  }
};

// Serves one document. The sink is held by reference and must outlive the converter, and `dtmf_`
// carries the grammar's mode down to the token writers.
class Converter {
 public:
  explicit Converter(MessageSink& sink) : sink_(sink) {}

  bool Run(xmlDocPtr doc, std::string& abnf);

 private:
  void Report(Msg id, ...);
  // The cast matters: the line is passed through variadic arguments to a %d placeholder, which
  // needs an int.
  int Line(xmlNodePtr node) const { return static_cast<int>(xmlGetLineNo(node)); }
  Element Classify(xmlNodePtr node) const;

  bool ReadAttributes(xmlNodePtr node, std::initializer_list<const char*> allowed, bool langUsed,
                      bool baseAllowed, Attributes& attrs);
  bool AttributeValue(xmlAttrPtr attr, std::string& value);
  bool BadValue(xmlNodePtr node, const char* attribute, const std::string& value);
  bool TextOnly(xmlNodePtr node, std::string& text);
  bool NoContent(xmlNodePtr node);
  bool OtherChild(xmlNodePtr child, xmlNodePtr parent, bool& handled);

  bool Grammar(xmlNodePtr grammar, std::string& abnf);
  bool Meta(xmlNodePtr meta, std::string& header);
  bool Lexicon(xmlNodePtr lexicon, std::string& header);
  bool Rule(xmlNodePtr rule, std::string& out);
  // `examples` is null when the parent is an item, and an example element is then refused as
  // misplaced.
  bool Sequence(xmlNodePtr parent, int depth, std::vector<Piece>& pieces,
                std::vector<std::string>* examples);
  bool TextTokens(const std::string& text, xmlNodePtr where, std::vector<Piece>& pieces);
  bool Item(xmlNodePtr item, bool inOneOf, int depth, Piece& piece);
  bool OneOf(xmlNodePtr oneOf, int depth, Piece& piece);
  bool Ruleref(xmlNodePtr ruleref, Piece& piece);
  bool Token(xmlNodePtr token, Piece& piece);
  bool Tag(xmlNodePtr tag, std::string& out);
  bool Language(xmlNodePtr node, const Attributes& attrs, std::string& code);
  bool Uri(xmlNodePtr node, const char* attribute, const std::string& value, std::string& out);

  MessageSink& sink_;
  bool dtmf_ = false;
};

void Converter::Report(Msg id, ...) {
  const MessageText* m = nullptr;
  for (const auto& entry : kMessages) {
    if (entry.id == id) m = &entry;
  }
  if (m == nullptr) return;
  va_list args;
  va_start(args, id);
  // The arguments are formatted twice, once to measure and once to write. A va_list that vsnprintf
  // has used cannot be used again, so measuring works on a copy.
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, m->format, copy);
  va_end(copy);
  std::string text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
  if (n > 0) std::vsnprintf(&text[0], text.size() + 1, m->format, args);
  va_end(args);
  if (m->warning) {
    sink_.Warning(text);
  } else {
    sink_.Error(text);
  }
}

Element Converter::Classify(xmlNodePtr node) const {
  // An element without any namespace passes this test and is matched by name, so a document that
  // declares no namespace converts too. The match is on the local name and case-sensitive: "Item"
  // comes out as unknown.
  if (node->ns != nullptr && std::strcmp(Str(node->ns->href), kSrgsNamespace) != 0) {
    return Element::kForeign;
  }
  for (const auto& e : kElements) {
    if (std::strcmp(Str(node->name), e.name) == 0) return e.element;
  }
  return Element::kUnknown;
}

bool Converter::AttributeValue(xmlAttrPtr attr, std::string& value) {
  value.clear();
  // A value can be split over several child nodes, which are joined here; no children at all means
  // an empty value. An entity reference node is refused, because skipping it would silently lose
  // part of the value.
  for (xmlNodePtr c = attr->children; c != nullptr; c = c->next) {
    if (c->type == XML_ENTITY_REF_NODE) {
      Report(Msg::kEntityReference, Str(c->name), Line(attr->parent));
      return false;
    }
    if (c->content != nullptr) value += Str(c->content);
  }
  return true;
}

bool Converter::ReadAttributes(xmlNodePtr node, std::initializer_list<const char*> allowed,
                               bool langUsed, bool baseAllowed, Attributes& attrs) {
  // Three kinds of attribute are told apart: those of a foreign namespace are passed over, xml:
  // ones matter just for base and lang, and those without a namespace must be in `allowed`. With
  // `langUsed` false an xml:lang is ignored, while with `baseAllowed` false an xml:base is an
  // error.
  for (xmlAttrPtr a = node->properties; a != nullptr; a = a->next) {
    std::string value;
    if (a->ns != nullptr) {
      if (std::strcmp(Str(a->ns->href), kXmlNamespace) != 0) continue;  // another vocabulary's
      std::string name = Str(a->name);
      if (name == "base") {
        if (!baseAllowed) {
          Report(Msg::kUnknownAttribute, "xml:base", QualifiedName(node).c_str(), Line(node));
          return false;
        }
        if (!AttributeValue(a, attrs.base)) return false;
        attrs.hasBase = true;
      } else if (name == "lang" && langUsed) {
        if (!AttributeValue(a, attrs.lang)) return false;
        attrs.hasLang = true;
      }
      // xml:space, xml:id and xml:lang where it has no effect change nothing here.
      continue;
    }
    bool known = false;
    for (const char* name : allowed) {
      if (std::strcmp(Str(a->name), name) == 0) known = true;
    }
    if (!known) {
      Report(Msg::kUnknownAttribute, Str(a->name), QualifiedName(node).c_str(), Line(node));
      return false;
    }
    if (!AttributeValue(a, value)) return false;
    attrs.plain.emplace_back(Str(a->name), value);
  }
  return true;
}

// Returns false in every case, so that a caller can report and fail in one statement. Callers pass
// the value as it stands in the document, before trimming, so the message shows what was written.
bool Converter::BadValue(xmlNodePtr node, const char* attribute, const std::string& value) {
  Report(Msg::kBadValue, value.c_str(), attribute, QualifiedName(node).c_str(), Line(node));
  return false;
}

// Children that are neither elements nor text: comments and processing instructions are
// skipped, entity references refused.
bool Converter::OtherChild(xmlNodePtr child, xmlNodePtr parent, bool& handled) {
  // Callers must test both outcomes: a false result ends the conversion, true with `handled` set
  // means skip this child, and true with `handled` clear leaves an element or text node for the
  // caller to process.
  handled = true;
  switch (child->type) {
    case XML_ELEMENT_NODE:
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
      handled = false;
      return true;
    case XML_ENTITY_REF_NODE:
      Report(Msg::kEntityReference, Str(child->name), Line(parent));
      return false;
    default:
      return true;
  }
}

// The text of an element that holds only text (tag, token, example).
bool Converter::TextOnly(xmlNodePtr node, std::string& text) {
  text.clear();
  for (xmlNodePtr c = node->children; c != nullptr; c = c->next) {
    bool handled = false;
    if (!OtherChild(c, node, handled)) return false;
    if (handled) continue;
    if (c->type == XML_ELEMENT_NODE) {
      if (Classify(c) == Element::kForeign) {
        Report(Msg::kForeignElement, QualifiedName(c).c_str(), Line(c));
        // Just the foreign element and what it holds are dropped; the text on either side of it
        // still counts.
        continue;
      }
      Report(Msg::kMisplacedElement, QualifiedName(c).c_str(), QualifiedName(node).c_str(),
             Line(c));
      return false;
    }
    // Nothing is put between the parts: "ab", an XML comment and then "c" give "abc". Sequence
    // differs here, since it splits each text node into tokens separately.
    if (c->content != nullptr) text += Str(c->content);
  }
  return true;
}

// An element that must be empty (ruleref, meta, lexicon); white space is allowed.
bool Converter::NoContent(xmlNodePtr node) {
  std::string text;
  if (!TextOnly(node, text)) return false;
  // Collapsing removes leading and trailing white space, so indentation and line ends between the
  // tags leave an empty string and pass.
  std::string rest = CollapseSpace(text);
  if (!rest.empty()) {
    Report(Msg::kMisplacedText, rest.c_str(), QualifiedName(node).c_str(), Line(node));
    return false;
  }
  return true;
}

bool Converter::Language(xmlNodePtr node, const Attributes& attrs, std::string& code) {
  // An empty `code` after success tells the caller that there is nothing to declare or attach.
  // That covers a missing attribute as well as an empty one.
  code.clear();
  if (!attrs.hasLang) return true;
  code = TrimSpace(attrs.lang);
  if (code.empty()) return true;  // xml:lang="" names no language
  if (!IsLanguageCode(code)) return BadValue(node, "xml:lang", attrs.lang);
  return true;
}

// A URI attribute in angle brackets; the ABNF URI lexeme cannot be empty.
bool Converter::Uri(xmlNodePtr node, const char* attribute, const std::string& value,
                    std::string& out) {
  // Nothing is added to `out` when the value is blank. What the caller wrote before the call stays
  // there, but the conversion fails then and that text is dropped.
  std::string uri = TrimSpace(value);
  if (uri.empty()) return BadValue(node, attribute, value);
  WriteUri(uri, out);
  return true;
}

bool Converter::Run(xmlDocPtr doc, std::string& abnf) {
  xmlNodePtr root = xmlDocGetRootElement(doc);
  if (root == nullptr) {
    Report(Msg::kNotGrammar, "", 0);
    return false;
  }
  if (Classify(root) != Element::kGrammar) {
    Report(Msg::kNotGrammar, QualifiedName(root).c_str(), Line(root));
    return false;
  }
  return Grammar(root, abnf);
}

bool Converter::Grammar(xmlNodePtr grammar, std::string& abnf) {
  Attributes attrs;
  if (!ReadAttributes(grammar, {"version", "mode", "root", "tag-format"}, true, true, attrs)) {
    return false;
  }
  const std::string* version = attrs.Find("version");
  if (version == nullptr) {
    Report(Msg::kMissingAttribute, "version", "grammar", Line(grammar));
    return false;
  }
  // Compared as text after trimming, so " 1.0 " is taken and "1" or "1.00" is refused.
  if (TrimSpace(*version) != "1.0") return BadValue(grammar, "version", *version);

  // The ABNF self-identifying header must open the output, so everything else is appended after
  // it. UTF-8 is right whatever encoding the source document used, because libxml2 keeps its
  // strings in UTF-8.
  std::string header = "#ABNF 1.0 UTF-8;\n";
  std::string lang;
  if (!Language(grammar, attrs, lang)) return false;
  if (!lang.empty()) header += "language " + lang + ";\n";
  if (const std::string* mode = attrs.Find("mode")) {
    std::string m = TrimSpace(*mode);
    if (m != "voice" && m != "dtmf") return BadValue(grammar, "mode", *mode);
    // Has to be set before the children are walked, since TextTokens and Token pass it to
    // WriteToken. Without a mode attribute it stays false, and no mode line is written.
    dtmf_ = m == "dtmf";
    header += "mode " + m + ";\n";
  }
  if (const std::string* root = attrs.Find("root")) {
    std::string r = TrimSpace(*root);
    if (!IsRuleName(r)) return BadValue(grammar, "root", *root);
    // The check above covers the form of the name, not whether the document has a rule of that
    // name.
    header += "root $" + r + ";\n";
  }
  // xml:base="" names the document's own location, which needs no declaration.
  if (attrs.hasBase && !TrimSpace(attrs.base).empty()) {
    header += "base ";
    if (!Uri(grammar, "xml:base", attrs.base, header)) return false;
    header += ";\n";
  }
  if (const std::string* format = attrs.Find("tag-format")) {
    header += "tag-format ";
    // The format name becomes a URI lexeme: semantics/1.0 is written as <semantics/1.0>. An empty
    // value is an error here, unlike an empty xml:base.
    if (!Uri(grammar, "tag-format", *format, header)) return false;
    header += ";\n";
  }

  // Rules are kept apart from the header because meta, lexicon and tag elements are accepted after
  // a rule too, while their ABNF declarations belong before the first rule.
  std::string rules;
  int ruleCount = 0;
  for (xmlNodePtr c = grammar->children; c != nullptr; c = c->next) {
    bool handled = false;
    if (!OtherChild(c, grammar, handled)) return false;
    if (handled) continue;
    if (c->type != XML_ELEMENT_NODE) {
      std::string rest = CollapseSpace(c->content != nullptr ? Str(c->content) : "");
      if (!rest.empty()) {
        Report(Msg::kMisplacedText, rest.c_str(), "grammar", Line(c));
        return false;
      }
      continue;
    }
    bool ok = true;
    switch (Classify(c)) {
      case Element::kRule:
        ok = Rule(c, rules);
        ++ruleCount;
        break;
      case Element::kMeta:
        ok = Meta(c, header);
        break;
      case Element::kLexicon:
        ok = Lexicon(c, header);
        break;
      case Element::kTag: {
        // A header tag is a declaration of its own and so ends in a semicolon, unlike a tag inside
        // a rule, which Sequence handles.
        std::string tag;
        ok = Tag(c, tag);
        header += tag + ";\n";
        break;
      }
      case Element::kMetadata:
        break;  // free-form description; ABNF has no place for it
      case Element::kForeign:
        Report(Msg::kForeignElement, QualifiedName(c).c_str(), Line(c));
        break;
      case Element::kUnknown:
        Report(Msg::kUnknownElement, QualifiedName(c).c_str(), Line(c));
        return false;
      // Known elements that make sense just deeper down, such as item or token, and a nested
      // grammar end up here.
      default:
        Report(Msg::kMisplacedElement, QualifiedName(c).c_str(), "grammar", Line(c));
        return false;
    }
    if (!ok) return false;
  }
  if (ruleCount == 0) {
    Report(Msg::kNoRules, Line(grammar));
    return false;
  }
  // The one place where the caller's string is assigned, so a failed conversion leaves it as it
  // was.
  abnf = header + "\n" + rules;
  return true;
}

bool Converter::Meta(xmlNodePtr meta, std::string& header) {
  Attributes attrs;
  if (!ReadAttributes(meta, {"name", "http-equiv", "content"}, false, false, attrs)) return false;
  if (!NoContent(meta)) return false;
  const std::string* name = attrs.Find("name");
  const std::string* httpEquiv = attrs.Find("http-equiv");
  // Equal means both missing or both given, and either is an error.
  if ((name == nullptr) == (httpEquiv == nullptr)) {
    Report(Msg::kMetaTarget, Line(meta));
    return false;
  }
  const std::string* content = attrs.Find("content");
  if (content == nullptr) {
    Report(Msg::kMissingAttribute, "content", "meta", Line(meta));
    return false;
  }
  const std::string& key = name != nullptr ? *name : *httpEquiv;
  // The declaration is built in a local string, so that a text that cannot be quoted leaves no
  // half-written line in the header.
  std::string line = name != nullptr ? "meta " : "http-equiv ";
  bool written = WriteHeaderString(key, line);
  line += " is ";
  written = written && WriteHeaderString(*content, line);
  if (!written) {
    Report(Msg::kMetaLeftOut, key.c_str(), Line(meta));
    // Losing a meta entry does not change what the grammar matches, so this succeeds with a
    // warning. A text such as it's "on" causes it, as neither quote character can enclose it.
    return true;
  }
  header += line + ";\n";
  return true;
}

bool Converter::Lexicon(xmlNodePtr lexicon, std::string& header) {
  Attributes attrs;
  if (!ReadAttributes(lexicon, {"uri", "type"}, false, false, attrs)) return false;
  if (!NoContent(lexicon)) return false;
  const std::string* uri = attrs.Find("uri");
  if (uri == nullptr) {
    Report(Msg::kMissingAttribute, "uri", "lexicon", Line(lexicon));
    return false;
  }
  header += "lexicon ";
  if (!Uri(lexicon, "uri", *uri, header)) return false;
  if (const std::string* type = attrs.Find("type")) {
    // A bare "~" divides the URI from its media type. WriteUri escapes a "~" inside the URI as
    // %7E, so this one cannot be mistaken for part of it.
    header += '~';
    if (!Uri(lexicon, "type", *type, header)) return false;
  }
  header += ";\n";
  return true;
}

std::string Join(const std::vector<Piece>& pieces) {
  std::string out;
  for (const auto& p : pieces) {
    if (!out.empty()) out += ' ';
    out += p.text;
  }
  return out;
}

// One piece for a sequence: the piece itself, "()" for nothing, else the joined sequence.
Piece Combine(const std::vector<Piece>& pieces) {
  if (pieces.empty()) return {"()", Form::kEmpty};
  // The copy keeps the form and `alternatives` of the piece. Rule relies on the form when it
  // attaches a language, and Item clears the alternatives afterwards.
  if (pieces.size() == 1) return pieces[0];
  return {Join(pieces), Form::kSequence};
}

void Attach(Piece& p, const std::string& lang) {
  // "()" is left without the language, and its form stays kEmpty.
  if (lang.empty() || p.form == Form::kEmpty) return;
  if (p.form == Form::kAtom) {
    p.text += "!" + lang;
  } else {
    // Parentheses make the language cover the whole piece: the sequence "a b" with en becomes "(a
    // b)!en". An inner language is kept, so "a!de" becomes "(a!de)!en".
    p.text = "(" + p.text + ")!" + lang;
  }
  p.form = Form::kAttached;
}

void Repeat(Piece& p, const std::string& repeat) {
  // An atom, a tag, "()" or an attached piece takes the count directly, as in "a!en<2>". A second
  // repeat needs a group: "a<2>" repeated three times becomes "(a<2>)<3>".
  if (p.form == Form::kRepeated || p.form == Form::kSequence) p.text = "(" + p.text + ")";
  p.text += repeat;
  p.form = Form::kRepeated;
}

bool Converter::Rule(xmlNodePtr rule, std::string& out) {
  Attributes attrs;
  if (!ReadAttributes(rule, {"id", "scope"}, true, false, attrs)) return false;
  const std::string* id = attrs.Find("id");
  if (id == nullptr) {
    Report(Msg::kMissingAttribute, "id", "rule", Line(rule));
    return false;
  }
  std::string name = TrimSpace(*id);
  if (!IsRuleName(name)) return BadValue(rule, "id", *id);
  // Stays empty when the attribute is absent, so no keyword is written. Otherwise it ends in a
  // blank, and the final line can be put together the same way in both cases.
  std::string scope;
  if (const std::string* s = attrs.Find("scope")) {
    scope = TrimSpace(*s);
    if (scope != "public" && scope != "private") return BadValue(rule, "scope", *s);
    scope += ' ';
  }
  std::string lang;
  if (!Language(rule, attrs, lang)) return false;

  std::vector<Piece> pieces;
  std::vector<std::string> examples;
  if (!Sequence(rule, 0, pieces, &examples)) return false;
  // White space, XML comments, examples and foreign elements add no piece, so a rule with nothing
  // else fails here. A rule with one empty item passes, because that item yields the piece "()".
  if (pieces.empty()) {
    Report(Msg::kEmptyRule, name.c_str(), Line(rule));
    return false;
  }
  // Each example becomes a line comment. Sequence has collapsed its white space, so it holds no
  // line end that would let its rest spill into the grammar text.
  for (const auto& e : examples) out += "// @example " + e + "\n";
  std::string body;
  if (lang.empty() && pieces.size() == 1 && !pieces[0].alternatives.empty()) {
    // Written bare, the alternatives are the rule's own, as in the same rule written in ABNF;
    // in parentheses they would be one group, and the rule a single expansion.
    body = pieces[0].alternatives;
  } else if (lang.empty()) {
    body = Join(pieces);
  } else {
    // With a rule language the alternatives need their parentheses, as in "(a | b)!en"; bare, the
    // attachment would apply to the last one alone.
    Piece whole = Combine(pieces);
    Attach(whole, lang);
    body = whole.text;
  }
  out += scope + "$" + name + " = " + body + ";\n";
  return true;
}

// The content of a rule or an item: text tokens and expansion elements in document order.
bool Converter::Sequence(xmlNodePtr parent, int depth, std::vector<Piece>& pieces,
                         std::vector<std::string>* examples) {
  // Keeps the recursion, and with it the stack, bounded for deeply nested input. Item and OneOf
  // each add a level, so an item inside a one-of is two levels below the sequence that holds the
  // one-of.
  if (depth > kMaxNesting) {
    Report(Msg::kTooDeep, kMaxNesting, Line(parent));
    return false;
  }
  for (xmlNodePtr c = parent->children; c != nullptr; c = c->next) {
    bool handled = false;
    if (!OtherChild(c, parent, handled)) return false;
    if (handled) continue;
    if (c->type != XML_ELEMENT_NODE) {
      // Each text node is split on its own, so an XML comment or a CDATA boundary ends a word, and
      // a quoted token must close within the node where it opens.
      if (c->content != nullptr && !TextTokens(Str(c->content), c, pieces)) return false;
      continue;
    }
    Piece piece;
    bool ok = true;
    switch (Classify(c)) {
      case Element::kItem:
        ok = Item(c, false, depth + 1, piece);
        break;
      case Element::kOneOf:
        ok = OneOf(c, depth + 1, piece);
        break;
      case Element::kRuleref:
        ok = Ruleref(c, piece);
        break;
      case Element::kToken:
        ok = Token(c, piece);
        break;
      case Element::kTag:
        // The form is set here because Tag writes just the text; the other handlers set both.
        piece.form = Form::kTag;
        ok = Tag(c, piece.text);
        break;
      case Element::kExample: {
        if (examples == nullptr) {
          Report(Msg::kMisplacedElement, "example", QualifiedName(parent).c_str(), Line(c));
          return false;
        }
        std::string text;
        Attributes none;
        if (!ReadAttributes(c, {}, false, false, none) || !TextOnly(c, text)) return false;
        text = CollapseSpace(text);
        if (!text.empty()) examples->push_back(text);
        // Skips the push_back below: an example goes to its own list and adds nothing to the
        // expansion.
        continue;
      }
      case Element::kForeign:
        Report(Msg::kForeignElement, QualifiedName(c).c_str(), Line(c));
        continue;
      case Element::kUnknown:
        Report(Msg::kUnknownElement, QualifiedName(c).c_str(), Line(c));
        return false;
      default:
        Report(Msg::kMisplacedElement, QualifiedName(c).c_str(), QualifiedName(parent).c_str(),
               Line(c));
        return false;
    }
    if (!ok) return false;
    pieces.push_back(piece);
  }
  return true;
}

// Character data of a rule or an item: tokens separated by white space; a double-quoted
// string is one token.
bool Converter::TextTokens(const std::string& text, xmlNodePtr where, std::vector<Piece>& pieces) {
  size_t i = 0, n = text.size();
  while (i < n) {
    if (IsXmlSpace(text[i])) {
      ++i;
      continue;
    }
    std::string token;
    // A quote opens a quoted token only at the start of a token. The text "New York" now, with the
    // quotes as shown, gives the two tokens New York and now.
    if (text[i] == '"') {
      size_t close = text.find('"', i + 1);
      if (close == std::string::npos) {
        Report(Msg::kUnterminatedQuote, Line(where));
        return false;
      }
      token = CollapseSpace(text.substr(i + 1, close - i - 1));
      if (token.empty()) {
        Report(Msg::kEmptyToken, Line(where));
        return false;
      }
      // No white space is needed after the closing quote; whatever follows directly starts the
      // next token.
      i = close + 1;
    } else {
      // A bare word runs to the next white space, so a quote inside it, as in a"b, stays in the
      // token and makes WriteToken refuse it below.
      size_t end = i;
      while (end < n && !IsXmlSpace(text[end])) ++end;
      token = text.substr(i, end - i);
      i = end;
    }
    Piece p{"", Form::kAtom};
    if (!WriteToken(token, dtmf_, p.text)) {
      Report(Msg::kQuoteInToken, token.c_str(), Line(where));
      return false;
    }
    pieces.push_back(p);
  }
  return true;
}

bool Converter::Item(xmlNodePtr item, bool inOneOf, int depth, Piece& piece) {
  Attributes attrs;
  if (!ReadAttributes(item, {"repeat", "repeat-prob", "weight"}, true, false, attrs)) {
    return false;
  }
  std::string lang;
  if (!Language(item, attrs, lang)) return false;
  std::string weight;
  if (const std::string* w = attrs.Find("weight")) {
    // The value is checked before its place is, so a malformed weight is an error even where a
    // good one would just be ignored with a warning.
    if (!WriteWeight(*w, weight)) return BadValue(item, "weight", *w);
    if (!inOneOf) {
      Report(Msg::kWeightOutsideOneOf, Line(item));
      weight.clear();
    }
  }
  std::string repeat;
  if (const std::string* r = attrs.Find("repeat")) {
    std::string count;
    if (!WriteRepeatCount(*r, count)) return BadValue(item, "repeat", *r);
    // Builds the whole suffix: repeat "2-3" with repeat-prob "0.5" becomes "<2-3 /0.5/>".
    // WriteProbability refuses a value above 1.
    repeat = "<" + count;
    if (const std::string* p = attrs.Find("repeat-prob")) {
      std::string prob;
      if (!WriteProbability(*p, prob)) return BadValue(item, "repeat-prob", *p);
      repeat += " " + prob;
    }
    repeat += ">";
  } else if (const std::string* p = attrs.Find("repeat-prob")) {
    // Written to a string that is then dropped; the call is there to refuse a bad value before the
    // warning about a good one.
    std::string prob;
    if (!WriteProbability(*p, prob)) return BadValue(item, "repeat-prob", *p);
    Report(Msg::kProbabilityWithoutRepeat, Line(item));
  }

  std::vector<Piece> pieces;
  if (!Sequence(item, depth, pieces, nullptr)) return false;
  piece = Combine(pieces);
  piece.alternatives.clear();  // only a <one-of> that is the whole rule body goes bare
  // An item is a group of its own; in <one-of> the alternative already is one.
  if (piece.form == Form::kSequence && !inOneOf) piece = {"(" + piece.text + ")", Form::kAtom};
  // The order is fixed: language, then repeat, then weight. In a one-of, an item holding the
  // tokens a and b with language en, repeat "2-3" and weight "0.5" goes from "a b" to "(a b)!en",
  // then "(a b)!en<2-3>", and ends as "/0.5/ (a b)!en<2-3>".
  Attach(piece, lang);
  if (!repeat.empty()) Repeat(piece, repeat);
  if (!weight.empty()) piece.text = weight + " " + piece.text;  // only read as an alternative
  return true;
}

bool Converter::OneOf(xmlNodePtr oneOf, int depth, Piece& piece) {
  // Tested here as well, so that a one-of past the limit is reported at its own line before its
  // items are entered.
  if (depth > kMaxNesting) {
    Report(Msg::kTooDeep, kMaxNesting, Line(oneOf));
    return false;
  }
  Attributes attrs;
  if (!ReadAttributes(oneOf, {}, true, false, attrs)) return false;
  std::string lang;
  if (!Language(oneOf, attrs, lang)) return false;
  std::string alternatives;
  int count = 0;
  for (xmlNodePtr c = oneOf->children; c != nullptr; c = c->next) {
    bool handled = false;
    if (!OtherChild(c, oneOf, handled)) return false;
    if (handled) continue;
    if (c->type != XML_ELEMENT_NODE) {
      std::string rest = CollapseSpace(c->content != nullptr ? Str(c->content) : "");
      if (!rest.empty()) {
        Report(Msg::kMisplacedText, rest.c_str(), "one-of", Line(c));
        return false;
      }
      continue;
    }
    Element kind = Classify(c);
    if (kind == Element::kForeign) {
      Report(Msg::kForeignElement, QualifiedName(c).c_str(), Line(c));
      continue;
    }
    if (kind == Element::kUnknown) {
      Report(Msg::kUnknownElement, QualifiedName(c).c_str(), Line(c));
      return false;
    }
    if (kind != Element::kItem) {
      Report(Msg::kMisplacedElement, QualifiedName(c).c_str(), "one-of", Line(c));
      return false;
    }
    Piece alternative;
    if (!Item(c, true, depth + 1, alternative)) return false;
    // Only items are counted, so foreign elements and XML comments between them leave no stray
    // separator.
    if (count++ > 0) alternatives += " | ";
    alternatives += alternative.text;
  }
  if (count == 0) {
    Report(Msg::kEmptyOneOf, Line(oneOf));
    return false;
  }
  piece = {"(" + alternatives + ")", Form::kAtom};
  // Left empty when the one-of has its own language, since Rule would write the alternatives bare
  // and lose the attachment.
  if (lang.empty()) piece.alternatives = alternatives;
  Attach(piece, lang);
  return true;
}

bool Converter::Ruleref(xmlNodePtr ruleref, Piece& piece) {
  Attributes attrs;
  if (!ReadAttributes(ruleref, {"uri", "special", "type"}, true, false, attrs)) return false;
  if (!NoContent(ruleref)) return false;
  std::string lang;
  if (!Language(ruleref, attrs, lang)) return false;
  const std::string* uri = attrs.Find("uri");
  const std::string* special = attrs.Find("special");
  const std::string* type = attrs.Find("type");
  // Equal means both or neither were given. From here on exactly one is set, so `uri` can be
  // dereferenced when `special` is null.
  if ((uri == nullptr) == (special == nullptr)) {
    Report(Msg::kRulerefTarget, Line(ruleref));
    return false;
  }
  piece.form = Form::kAtom;
  if (special != nullptr) {
    std::string s = TrimSpace(*special);
    // The three names must match in upper case; "null" is refused.
    if (s != "NULL" && s != "VOID" && s != "GARBAGE") return BadValue(ruleref, "special", *special);
    piece.text = "$" + s;
  } else {
    std::string u = TrimSpace(*uri);
    if (u.empty() || u == "#") return BadValue(ruleref, "uri", *uri);
    if (u[0] == '#') {
      if (!IsRuleName(u.substr(1))) return BadValue(ruleref, "uri", *uri);
      if (type != nullptr) Report(Msg::kTypeOnLocalReference, Line(ruleref));
      // Drops the "#" and writes a local reference: "#date" becomes "$date". The rule itself is
      // not looked up.
      piece.text = "$" + u.substr(1);
    } else {
      piece.text = "$";
      // A reference to another grammar keeps its fragment inside the brackets: "g.grxml#date"
      // becomes "$<g.grxml#date>". The blank case was refused above, so WriteUri is called
      // directly.
      WriteUri(u, piece.text);
      if (type != nullptr) {
        piece.text += '~';
        if (!Uri(ruleref, "type", *type, piece.text)) return false;
      }
    }
  }
  Attach(piece, lang);
  return true;
}

bool Converter::Token(xmlNodePtr token, Piece& piece) {
  Attributes attrs;
  if (!ReadAttributes(token, {}, true, false, attrs)) return false;
  std::string lang;
  if (!Language(token, attrs, lang)) return false;
  std::string text;
  if (!TextOnly(token, text)) return false;
  // The whole content is one token, however many words it has: "New", a line end and "York" become
  // "New York", which WriteToken puts in quotes. Quote characters in the content do not delimit
  // anything here and are refused.
  text = CollapseSpace(text);
  if (text.empty()) {
    Report(Msg::kEmptyToken, Line(token));
    return false;
  }
  piece.form = Form::kAtom;
  if (!WriteToken(text, dtmf_, piece.text)) {
    Report(Msg::kQuoteInToken, text.c_str(), Line(token));
    return false;
  }
  Attach(piece, lang);
  return true;
}

bool Converter::Tag(xmlNodePtr tag, std::string& out) {
  Attributes none;
  if (!ReadAttributes(tag, {}, false, false, none)) return false;
  std::string text;
  if (!TextOnly(tag, text)) return false;
  // The text goes in exactly as it stands, without trimming or collapsing, since blanks and line
  // ends may matter in a tag. The result is appended to `out`, so callers pass an empty string.
  if (!WriteTag(text, out)) {
    Report(Msg::kBadTag, Line(tag));
    return false;
  }
  return true;
}

}  // namespace

// Reads the tree without changing or freeing it; the caller keeps ownership. `abnf` is replaced on
// success and otherwise left alone, and the reason for a failure is in the sink.
bool ConvertGrxmlDocument(xmlDocPtr doc, MessageSink& sink, std::string& abnf) {
  Converter converter(sink);
  return converter.Run(doc, abnf);
}

}  // namespace tq_gram_adapter
