// Internal to the GrXML converter: writing values as ABNF lexemes that the grammar library's
// ABNF scanner reads back as the same value. That scanner has no escape sequences, so each
// writer picks a form that holds the value, and says false when no form does.
#ifndef TQ_GRAM_ADAPTER_ABNF_LEXEMES_H
#define TQ_GRAM_ADAPTER_ABNF_LEXEMES_H

#include <string>

namespace tq_gram_adapter {

// XML white space: blank, tab, carriage return, line feed.
bool IsXmlSpace(char c);
// `text` without leading and trailing XML white space, inner runs replaced by one blank.
std::string CollapseSpace(const std::string& text);
// `text` without leading and trailing XML white space.
std::string TrimSpace(const std::string& text);

// A rule name the scanner reads after "$": a name-start byte, then name bytes.
bool IsRuleName(const std::string& name);
// A language code: a non-empty run of the scanner's name-run bytes (as after "language" or "!").
bool IsLanguageCode(const std::string& code);

// A token (already white-space collapsed, non-empty): a bare word when the scanner reads it
// as one word with this text, else double-quoted. In DTMF mode the words "pound" and "star"
// are quoted, since bare they stand for "#" and "*". False when the token holds a double quote.
bool WriteToken(const std::string& token, bool dtmf, std::string& out);

// A tag: "{text}" when that closes where the text ends, else "{!{text}!}"; false when
// neither does.
bool WriteTag(const std::string& text, std::string& out);

// A URI in angle brackets. Bytes the scanner's URI lexeme does not take are written as
// %XX escapes (of their UTF-8 bytes), as is a "%" that does not start such an escape.
void WriteUri(const std::string& uri, std::string& out);

// A header string (meta key or value): double-quoted, or single-quoted when the text holds
// a double quote; false when it holds both quote characters. Line ends read back as blanks.
bool WriteHeaderString(const std::string& text, std::string& out);

// A weight: an unsigned decimal (optionally with an exponent) written as the scanner's
// "/number/" lexeme. False for anything else, or a value that is not finite.
bool WriteWeight(const std::string& value, std::string& out);
// A repeat probability: as a weight, and at most 1.
bool WriteProbability(const std::string& value, std::string& out);

// A repeat ("n", "m-n" or "m-", bounds within int, m <= n) as its count lexeme ("n", "m-n",
// "m-"), without the angle brackets. False for anything else.
bool WriteRepeatCount(const std::string& value, std::string& out);

}  // namespace tq_gram_adapter

#endif
