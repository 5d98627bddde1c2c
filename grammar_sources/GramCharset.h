// Grammar format and character-set detection, and the iconv converter that
// turns grammar text into UTF-8; also two small text helpers of the ABNF parser.
//
// Formats: 0 unknown, 1 ABNF, 2 XML (GrXML). Code-unit encodings: 1 UCS-4BE,
// 2 UCS-4LE, 3 UTF-16BE, 4 UTF-16LE, 5 any 8-bit text. Byte arrays handed out
// are allocated with new[] and freed by the receiver; lengths are byte counts.
// Every function reads at most `length` bytes of its input, whatever the bytes.
#ifndef TQ_GRAMMAR_SOURCES_GRAMCHARSET_H
#define TQ_GRAMMAR_SOURCES_GRAMCHARSET_H

#include <cstddef>

#include "core/fString.h"

// True for 'a'-'z' and 'A'-'Z' only.
bool IsAsciiLetter(char c);

// The iconv name of a code-unit encoding number; "" for any other number.
const char* UnitEncodingName(int encoding);

// The code-unit encoding of the text (0 none) and its format in *format.
// A byte-order mark is removed in place: the rest moves to the front, *length
// shrinks and the freed tail bytes become NUL (a NUL-terminated text stays one).
// Texts of fewer than 11 bytes give 0.
int DetectUnitEncoding(char* data, unsigned* length, int* format);

// The index of the last byte of the first `delimiter` code unit, found by a byte
// search (`length` when there is none).
int FindHeaderEnd(char delimiter, int encoding, const char* data, int length);

// The format of the text and, in `charset`, its character set: the one its
// header declares (UTF-16/UCS-2/UTF-32/UCS-4 get the byte order of the code
// units), else "UTF-8" after a UTF-8 byte-order mark, else the name of its
// code-unit encoding. May remove a byte-order mark as DetectUnitEncoding does.
// On 0 `charset` is left as it was.
int DetectGrammarEncoding(char** data, unsigned* length, TQSTRING::fString& charset);

// The name declared in an ABNF self-identifying header ("#ABNF 1.0 ISO-8859-1;"),
// or "". Returns 0.
int ReadAbnfCharset(const char* header, unsigned length, TQSTRING::fString& out);

// The encoding declared in an XML declaration, or "". Returns 0, or -1 when the
// regular-expression library fails (its message goes to standard output).
int ReadXmlEncoding(const char* header, unsigned length, TQSTRING::fString& out);

// Converts `length` bytes from character set `from` to `to`. Returns 0 and the
// converted bytes (*output untouched when there are none), or -1 with both
// outputs untouched: a text that cannot be converted whole is not handed out.
int ConvertCharset(const char* from, const char* input, unsigned length, const char* to,
                   char** output, unsigned* outputLength);

// ConvertCharset to "UTF-8" (to "ISO-8859-1"); a source set already equal to
// the target is copied as it is.
int ConvertToUTF8(const char* from, const char* input, unsigned length, char** output,
                  unsigned* outputLength);
int ConvertToLatin1(const char* from, const char* input, unsigned length, char** output,
                    unsigned* outputLength);

// True when the bytes are well-formed UTF-8: no stray continuation byte, no
// truncated, overlong or surrogate sequence, nothing above U+10FFFF.
bool IsValidUtf8(const char* data, size_t length);

// Replaces *data by an array of size + extra bytes that starts with its first
// `size` bytes (a null array gives a new uninitialised one).
void GrowBuffer(char** data, unsigned size, unsigned extra);

// Trims space, tab, form feed, CR and LF at both ends and turns every inner run
// of them into one space; a text made only of them is left unchanged.
void CollapseWhitespace(TQSTRING::fString& text);

#endif
