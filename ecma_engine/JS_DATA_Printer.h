// Printers of script value trees: tab-indented ECMAScript object-literal text,
// and a sequence of XML elements in which the reserved property names
// "_attributes" and "_value" give an element's attributes and text.
//
// Both escape what their format needs, and leave every other character alone:
// - ECMAScript: quote, backslash and control characters of string values; a
//   property name that is not an identifier is written as a quoted string.
// - XML: & < > and both quotes in text and attribute values (carriage returns,
//   and in attributes tabs and newlines, as character references so that a
//   parser keeps them); every attribute value is quoted. A property name that
//   is not an XML name is written with each offending character as _xHHHH_
//   (its code point in hex), an underscore that would read as such an escape as
//   _x005F_, and the empty name as _x_.
// Numbers print in the classic locale whatever the program's global locale;
// a finite double prints in the shortest form that reads back as the same value.
#ifndef TQ_ECMA_JS_DATA_PRINTER_H
#define TQ_ECMA_JS_DATA_PRINTER_H

#include <string>

#include "ecma_engine/JS_DATA_TYPE.h"

namespace JS_DATA_TYPE {

class T_JS_DATA_Printer {
public:
    std::string out;  // text produced so far; each print call appends

    virtual ~T_JS_DATA_Printer();
    virtual void print(const T_DATA_PRIMITIVE* value, int depth, bool indent_first) = 0;
};

class T_JS_DATA_ECMA_Printer : public T_JS_DATA_Printer {
public:
    void print(const T_DATA_PRIMITIVE* value, int depth, bool indent_first) override;
};

class T_JS_DATA_XML_Printer : public T_JS_DATA_Printer {
public:
    // depth and indent_first do not change the output.
    void print(const T_DATA_PRIMITIVE* value, int depth, bool indent_first) override;
    void print_attribute(const T_DATA_OBJECT* attributes);
};

}  // namespace JS_DATA_TYPE

#endif
