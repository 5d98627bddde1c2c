// ECMAScript-text and XML printers: the documented layouts byte for byte, and
// escaping that lets an XML parser and the engine read the output back.
#include <gtest/gtest.h>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cmath>
#include <limits>
#include <locale>
#include <string>

#include "ecma_engine/JS_DATA_Printer.h"
#include "engine_values.h"
#include "value_builders.h"

using namespace testvalues;

namespace {

// Makes a new printer for each call, because a printer adds to its out string and would otherwise
// return earlier text as well.
std::string Ecma(const T_DATA_PRIMITIVE* v, int depth = 0, bool indentFirst = true) {
    T_JS_DATA_ECMA_Printer p;
    p.print(v, depth, indentFirst);
    return p.out;
}

std::string Xml(const T_DATA_PRIMITIVE* v) {
    T_JS_DATA_XML_Printer p;
    p.print(v, 0, true);
    return p.out;
}

}  // namespace

TEST(ScriptValuePrinter, EcmaExampleLayout) {
    // Members sit one tab deeper than their brackets, commas stand between members but not after
    // the last, and no newline follows the closing bracket.
    Value v(Obj({{"a", Int(1)}, {"b", Arr({Bool(true), Str("x")})}}));
    EXPECT_EQ(Ecma(v.get()), "{\n\ta : 1,\n\tb : [\n\t\ttrue,\n\t\t\"x\"\n\t]\n}");
}

TEST(ScriptValuePrinter, XmlExampleLayout) {
    // The outer object gets no element of its own. "_attributes" moves into the start tag of the
    // element that holds it, "_value" becomes its bare text, and array members become item
    // elements numbered from 0.
    Value v(Obj({{"a", Obj({{"_attributes", Obj({{"conf", Dbl(0.5)}, {"ok", Bool(true)}})}, {"_value", Str("x")}})},
                 {"b", Arr({Int(1)})}}));
    // Every attribute value is quoted, the bool included.
    EXPECT_EQ(Xml(v.get()), "<a conf=\"0.5\" ok=\"true\">x</a><b><item index=\"0\">1</item></b>");
}

TEST(ScriptValuePrinter, Layouts) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        T_DATA_PRIMITIVE* value;
        const char* ecma;
        const char* xml;
    };
    // An empty object or array leaves no trace in XML, while a null is written out as text in both
    // forms. "_value" keeps its place among the properties, so the text comes before or after the
    // child elements in property order. Null, object and array attributes are dropped from the XML
    // but still show in the script text. An "_attributes" that is not an object is left out of the
    // XML altogether.
    const Case cases[] = {
        {"null", Null(), "[Undefined]", "[Undefined]"},
        {"empty object", Obj({}), "{\n}", ""},
        {"empty array", Arr({}), "[\n]", ""},
        {"bool", Bool(false), "false", "false"},
        {"negative int", Int(-42), "-42", "-42"},
        // Doubles in the shortest form that reads back as the same value.
        {"doubles", Arr({Dbl(0.5), Dbl(100), Dbl(1e-05), Dbl(123456789), Dbl(-inf), Dbl(1.0 / 3), Dbl(1e21)}),
         "[\n\t0.5,\n\t100,\n\t1e-05,\n\t123456789,\n\t-inf,\n\t0.3333333333333333,\n\t1e+21\n]",
         "<item index=\"0\">0.5</item><item index=\"1\">100</item><item index=\"2\">1e-05</item>"
         "<item index=\"3\">123456789</item><item index=\"4\">-inf</item>"
         "<item index=\"5\">0.3333333333333333</item><item index=\"6\">1e+21</item>"},
        {"_value after children", Obj({{"c", Int(1)}, {"_value", Str("t")}}), "{\n\tc : 1,\n\t_value : \"t\"\n}",
         "<c>1</c>t"},
        {"_value before children", Obj({{"_value", Str("t")}, {"c", Int(1)}}), "{\n\t_value : \"t\",\n\tc : 1\n}",
         "t<c>1</c>"},
        {"attributes skip nulls, objects and arrays",
         Obj({{"e", Obj({{"_attributes", Obj({{"n", Null()}, {"o", Obj({})}, {"a", Arr({})}, {"s", Str("v")},
                                              {"i", Int(2)}})}})}}),
         "{\n\te : {\n\t\t_attributes : {\n\t\t\tn : [Undefined],\n\t\t\to : {\n\t\t\t},\n\t\t\ta : [\n\t\t\t],\n"
         "\t\t\ts : \"v\",\n\t\t\ti : 2\n\t\t}\n\t}\n}",
         "<e s=\"v\" i=\"2\"></e>"},
        {"_attributes that is not an object", Obj({{"e", Obj({{"_attributes", Str("x")}, {"k", Int(1)}})}}),
         "{\n\te : {\n\t\t_attributes : \"x\",\n\t\tk : 1\n\t}\n}", "<e><k>1</k></e>"},
        {"nested arrays", Arr({Arr({Int(1)}), Obj({{"k", Null()}})}),
         "[\n\t[\n\t\t1\n\t],\n\t{\n\t\tk : [Undefined]\n\t}\n]",
         "<item index=\"0\"><item index=\"0\">1</item></item><item index=\"1\"><k>[Undefined]</k></item>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Value v(c.value);
        EXPECT_EQ(Ecma(v.get()), c.ecma);
        EXPECT_EQ(Xml(v.get()), c.xml);
    }
}

TEST(ScriptValuePrinter, DepthAndAppending) {
    Value v(Obj({{"a", Int(1)}}));
    // The depth sets the tabs of the brackets and members go one deeper: depth 2 gives two tabs
    // before the braces and three before the member.
    EXPECT_EQ(Ecma(v.get(), 2, true), "\t\t{\n\t\t\ta : 1\n\t\t}");
    // With indentFirst false only the tabs before the opening brace are left out, as when the
    // value follows a name on the same line; the closing brace keeps its own.
    EXPECT_EQ(Ecma(v.get(), 1, false), "{\n\t\ta : 1\n\t}");

    // A second print on the same printer appends directly, with no separator.
    T_JS_DATA_ECMA_Printer e;
    e.print(v.get(), 0, true);
    e.print(v.get(), 0, true);
    EXPECT_EQ(e.out, "{\n\ta : 1\n}{\n\ta : 1\n}");
    T_JS_DATA_XML_Printer x;
    x.print(v.get(), 0, true);
    // Another depth and indentFirst change nothing here: the XML has no indentation.
    x.print(v.get(), 5, false);
    EXPECT_EQ(x.out, "<a>1</a><a>1</a>");
}

TEST(ScriptValuePrinter, NumbersIgnoreTheGlobalLocale) {
    // Under this facet a stream that took the global locale would write 0.5 as "0,5" and 1234567
    // as "1.234.567".
    struct Grouping : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
        char do_thousands_sep() const override { return '.'; }
        std::string do_grouping() const override { return "\3"; }
    };
    // The locale object takes over the facet made with new and deletes it when the last locale
    // using it goes.
    const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new Grouping));
    Value v(Arr({Dbl(0.5), Int(1234567)}));
    const std::string ecma = Ecma(v.get());
    // The old locale is put back before the check, so neither the test framework's output nor
    // later tests run under the changed one.
    std::locale::global(previous);
    EXPECT_EQ(ecma, "[\n\t0.5,\n\t1234567\n]");
}

TEST(ScriptValuePrinter, Escapes) {
    struct Case {
        const char* what;
        T_DATA_PRIMITIVE* value;
        const char* ecma;
        const char* xml;
    };
    // Some literals are split after a hex escape because the next letter is itself a hex digit:
    // "\x1f" followed directly by b would be read as one longer escape. In XML text a carriage
    // return needs a reference, since a parser turns a raw one into a newline; in attributes
    // newlines and tabs need one too, or they would be read as spaces. A name's odd characters
    // become _xHHHH_, the empty name becomes _x_, and a name that already looks like an escape has
    // its first underscore escaped. U+00B7 is escaped because an XML name cannot start with it.
    const Case cases[] = {
        {"quote", Str("say \"hi\""), "\"say \\\"hi\\\"\"", "say &quot;hi&quot;"},
        {"less-than and ampersand", Str("a<b & c>d"), "\"a<b & c>d\"", "a&lt;b &amp; c&gt;d"},
        {"apostrophe", Str("it's"), "\"it's\"", "it&apos;s"},
        {"backslash and controls", Str("c:\\x\n\t\r\x01\x7f"), "\"c:\\\\x\\n\\t\\r\\u0001\\u007f\"",
         "c:\\x\n\t&#13;\xef\xbf\xbd\x7f"},
        // What XML 1.0 cannot hold is written as U+FFFD: controls, U+FFFE and
        // U+FFFF, encoded surrogates and bytes that are no UTF-8.
        {"characters XML cannot hold", Str("a\x1f" "b\xef\xbf\xbf" "c\xed\xa0\x80" "d\xff" "e\xc3"),
         "\"a\\u001fb\xef\xbf\xbf" "c\xed\xa0\x80" "d\xff" "e\xc3\"",
         "a\xef\xbf\xbd" "b\xef\xbf\xbd" "c\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd" "d\xef\xbf\xbd" "e\xef\xbf\xbd"},
        {"line separator", Str("a\xe2\x80\xa8" "b"), "\"a\\u2028b\"", "a\xe2\x80\xa8" "b"},
        {"names that are not identifiers",
         Obj({{"first name", Int(1)}, {"1st", Int(2)}, {"a:b", Int(3)}, {"", Int(4)}, {"x\"y", Int(5)}}),
         "{\n\t\"first name\" : 1,\n\t\"1st\" : 2,\n\t\"a:b\" : 3,\n\t\"\" : 4,\n\t\"x\\\"y\" : 5\n}",
         "<first_x0020_name>1</first_x0020_name><_x0031_st>2</_x0031_st><a_x003A_b>3</a_x003A_b><_x_>4</_x_>"
         "<x_x0022_y>5</x_x0022_y>"},
        {"names that look like escapes", Obj({{"_x0041_", Int(1)}, {"_x_", Int(2)}, {"a_x", Int(3)}, {"$v", Int(4)}}),
         "{\n\t_x0041_ : 1,\n\t_x_ : 2,\n\ta_x : 3,\n\t$v : 4\n}",
         "<_x005F_x0041_>1</_x005F_x0041_><_x005F_x_>2</_x005F_x_><a_x>3</a_x><_x0024_v>4</_x0024_v>"},
        {"attribute values", Obj({{"e", Obj({{"_attributes", Obj({{"q", Str("a\"b'<&>\n\t")}, {"b", Bool(false)}})}})}}),
         "{\n\te : {\n\t\t_attributes : {\n\t\t\tq : \"a\\\"b'<&>\\n\\t\",\n\t\t\tb : false\n\t\t}\n\t}\n}",
         "<e q=\"a&quot;b&apos;&lt;&amp;&gt;&#10;&#9;\" b=\"false\"></e>"},
        {"non-ASCII names", Obj({{"\xc3\xa9t\xc3\xa9", Int(1)}, {"\xc2\xb7x", Int(2)}}),
         "{\n\t\"\xc3\xa9t\xc3\xa9\" : 1,\n\t\"\xc2\xb7x\" : 2\n}",
         "<\xc3\xa9t\xc3\xa9>1</\xc3\xa9t\xc3\xa9><_x00B7_x>2</_x00B7_x>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Value v(c.value);
        EXPECT_EQ(Ecma(v.get()), c.ecma);
        EXPECT_EQ(Xml(v.get()), c.xml);
    }
}

namespace {

// Reverses the printer's name escapes.
std::string DecodeXmlName(const std::string& name) {
    // The empty name is handled first, because the loop would find no digits between the
    // underscores and copy "_x_" as it stands.
    if (name == "_x_")
        return "";
    std::string out;
    for (size_t i = 0; i < name.size();) {
        // Looks for the underscore that closes an escape opened at i. For "_x0020_" at i = 0 it is
        // found at 6, and 6 - 0 - 2 gives four digits.
        size_t end = name.compare(i, 2, "_x") == 0 ? name.find('_', i + 2) : std::string::npos;
        // Other lengths are ordinary text. "_x005F_x0041_" decodes its first seven characters to
        // an underscore and then copies "x0041_", because no "_x" starts there; the result is the
        // literal name "_x0041_".
        if (end != std::string::npos && (end - i - 2 == 4 || end - i - 2 == 8)) {
            unsigned long cp = std::stoul(name.substr(i + 2, end - i - 2), nullptr, 16);
            // Writes the code point as UTF-8. U+00B7 takes the two-byte branch: 0xb7 >> 6 is 2,
            // giving c2, and the low six bits, 37 in hex, give b7.
            if (cp < 0x80) {
                out += static_cast<char>(cp);
            } else if (cp < 0x800) {
                out += static_cast<char>(0xc0 | (cp >> 6));
                out += static_cast<char>(0x80 | (cp & 0x3f));
            } else {
                out += static_cast<char>(0xe0 | (cp >> 12));
                out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
                out += static_cast<char>(0x80 | (cp & 0x3f));
            }
            // Steps past the closing underscore, so that it cannot also open the next escape.
            i = end + 1;
        } else {
            // Copying byte by byte leaves names in multi-byte UTF-8 unchanged.
            out += name[i++];
        }
    }
    return out;
}

std::string Text(xmlNode* node) {
    // Returns a newly allocated string that the caller must free with xmlFree. For an element it
    // joins the text of all its descendants, with entity references already resolved.
    xmlChar* content = xmlNodeGetContent(node);
    std::string s = content ? reinterpret_cast<const char*>(content) : "";
    xmlFree(content);
    return s;
}

std::string ScalarText(const T_DATA_PRIMITIVE* v) {
    // Strings are returned raw, because the parser has already undone the escapes in the text they
    // are compared with. Other kinds go through the XML printer, so for numbers this checks where
    // they stand and not how they are formatted.
    if (const T_DATA_STRING* s = const_cast<T_DATA_PRIMITIVE*>(v)->GetString())
        return s->value;
    T_JS_DATA_XML_Printer p;
    p.print(v, 0, true);
    return p.out;
}

xmlNode* NextElement(xmlNode* n) {
    // A node that is already an element is returned unchanged, so callers pass child->next to move
    // on. Null comes back at the end of the list or for an empty parent.
    while (n && n->type != XML_ELEMENT_NODE)
        n = n->next;
    return n;
}

// Checks that the parsed children of `parent` carry exactly the value `v`:
// element names decode to the property names, texts and attribute values to
// the values. (The round-trip values have no "_value" next to child elements.)
void ExpectXmlCarries(xmlNode* parent, T_DATA_PRIMITIVE* v) {
    if (T_DATA_OBJECT* o = v->GetObject()) {
        xmlNode* child = NextElement(parent->children);
        // A null property id marks the end. Elements and properties are walked side by side, so
        // the elements must come in property order.
        for (unsigned i = 0; o->GetPropertyId(i); ++i) {
            const std::string name = o->GetPropertyId(i);
            T_DATA_PRIMITIVE* pv = o->GetProperty(name.c_str());
            // Has no child element, so child does not move on; the attributes are checked from the
            // level above, where the element carrying them is at hand.
            if (name == "_attributes")
                continue;
            if (name == "_value") {
                EXPECT_EQ(Text(parent), ScalarText(pv));
                continue;
            }
            // A failed ASSERT returns from this call of the helper only, which is enough to
            // protect the uses of child below; the callers carry on.
            ASSERT_NE(child, nullptr) << "missing element for " << name;
            EXPECT_EQ(DecodeXmlName(reinterpret_cast<const char*>(child->name)), name);
            // Stays null when the property is not an object, has no "_attributes", or has one that
            // is not an object. Any XML attribute found on the element is then a failure.
            T_DATA_OBJECT* attributes = pv->GetObject() && pv->GetObject()->GetProperty("_attributes")
                                            ? pv->GetObject()->GetProperty("_attributes")->GetObject()
                                            : nullptr;
            size_t attributeCount = 0;
            for (xmlAttr* a = child->properties; a; a = a->next) {
                ++attributeCount;
                ASSERT_NE(attributes, nullptr);
                xmlChar* value = xmlNodeGetContent(reinterpret_cast<xmlNode*>(a));
                T_DATA_PRIMITIVE* expected =
                    attributes->GetProperty(DecodeXmlName(reinterpret_cast<const char*>(a->name)).c_str());
                ASSERT_NE(expected, nullptr) << a->name;
                EXPECT_EQ(reinterpret_cast<const char*>(value), ScalarText(expected));
                xmlFree(value);
            }
            // The loop above only sees attributes that are present, so the count is what reveals a
            // missing one. It fits because the round-trip values have no null, object or array
            // attributes, which the printer would drop.
            EXPECT_EQ(attributeCount, attributes ? attributes->properties.size() : 0u);
            ExpectXmlCarries(child, pv);
            child = NextElement(child->next);
        }
        // Anything left over is an element that no property accounts for.
        EXPECT_EQ(child, nullptr);
    } else if (T_DATA_ARRAY* a = v->GetArray()) {
        xmlNode* child = NextElement(parent->children);
        for (size_t i = 0; i < a->elements.size(); ++i) {
            ASSERT_NE(child, nullptr);
            // Checks the name and the order of the items; their index attributes are not looked at
            // here.
            EXPECT_STREQ(reinterpret_cast<const char*>(child->name), "item");
            ExpectXmlCarries(child, a->elements[i]);
            child = NextElement(child->next);
        }
    } else {
        EXPECT_EQ(Text(parent), ScalarText(v));
    }
}

// Drops the diagnostics; a script that fails still shows up as a null value in the round-trip
// test.
void Ignore(const char*, void*) {}

}  // namespace

TEST(ScriptValuePrinter, OutputReadsBack) {
    struct Case {
        const char* what;
        T_DATA_PRIMITIVE* value;
    };
    // Each row aims at text that is lost or misread if left raw, such as "]]>", which XML does not
    // allow in plain text, or "\r\n", which a parser would shorten to "\n". The doubles all have a
    // fraction, because a whole one would be printed without a decimal point and come back from
    // the engine as an int.
    const Case cases[] = {
        {"quotes", Obj({{"q", Str("\"double\" and 'single'")}})},
        {"markup", Obj({{"m", Str("<b>bold</b> & <i>more</i> ]]>")}})},
        {"lines and tabs", Obj({{"l", Str("one\ntwo\r\nthree\tfour")}})},
        {"backslashes", Obj({{"p", Str("C:\\dir\\file")}})},
        {"odd names", Obj({{"first name", Int(1)}, {"a&b", Str("x")}, {"<tag>", Bool(true)}, {"9lives", Dbl(0.25)},
                           {"with:colon", Str("c")}, {"_x0041_", Str("looks escaped")}, {"", Str("empty")}})},
        {"attributes", Obj({{"w", Obj({{"_attributes", Obj({{"conf", Dbl(0.75)}, {"src", Str("a\"b<c>&d'\n\te")},
                                                            {"ok", Bool(true)}, {"n", Int(-3)}})},
                                       {"_value", Str("say \"<hi>\"")}})}})},
        {"nesting", Obj({{"list", Arr({Str("a&b"), Obj({{"k y", Str("<v>")}}), Arr({Int(1), Str("\"")})})}})},
        {"unicode", Obj({{"\xc3\xa9l\xc3\xa8ve", Str("caf\xc3\xa9 \xe2\x82\xac")}})},
    };
    TECMA_Engine engine(&Ignore, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Value v(c.value);

        // The printed object may be several elements side by side or none, while a document needs
        // exactly one root, so r is wrapped around it.
        const std::string xml = "<r>" + Xml(v.get()) + "</r>";
        xmlDoc* doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "value.xml", "UTF-8",
                                    XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
        ASSERT_NE(doc, nullptr) << xml;
        ExpectXmlCarries(xmlDocGetRootElement(doc), v.get());
        // Freed only after the comparison, because the nodes it walks belong to the document.
        xmlFreeDoc(doc);

        const std::string ecma = Ecma(v.get());
        // Without the parentheses the leading brace would open a block statement instead of an
        // object literal.
        Value back = EvaluateToValue(engine, "(" + ecma + ")");
        ASSERT_NE(back, nullptr) << ecma;
        EXPECT_TRUE(*back == *v) << ecma;
    }
}
