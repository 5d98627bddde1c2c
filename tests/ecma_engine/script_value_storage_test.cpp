// Stored form of script value trees: round trips, record layout, defective
// records, names that equal the record's own keys, and depth bounds.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "ecma_engine/JS_DATA_Storage.h"
#include "value_builders.h"

using namespace testvalues;

namespace {

// Saves, passes the tree through its byte image (as a stored record travels),
// and loads it back.
Value RoundTrip(const T_DATA_PRIMITIVE* v) {
    clsTypedBTS tree(4096);
    EXPECT_TRUE(SaveJSDataToFile(tree, v));
    std::vector<unsigned char> image;
    EXPECT_EQ(tree.WriteBTSImage(image), 0);
    // Loading goes through a second tree filled only from the bytes, so anything that the image
    // fails to carry is missing from the result.
    clsTypedBTS read(4096);
    EXPECT_EQ(read.ExistingBTS(image.data(), image.size(), true), 0);
    // The result is empty when the load yields no value, so callers check it before they
    // dereference it.
    return Value(LoadJSDataFromFile(read));
}

// Every object in the tree lists its names as in the source.
void ExpectSameNameOrder(T_DATA_PRIMITIVE* a, T_DATA_PRIMITIVE* b) {
    ASSERT_NE(b, nullptr);
    // Equality ignores the order of an object's properties, so a round trip that reordered them
    // would still compare equal; this check is what notices it.
    EXPECT_EQ(Names(a), Names(b));
    if (T_DATA_OBJECT* o = a->GetObject()) {
        // Children are looked up in b by name, so the order in which this map is walked doesn't
        // matter. Both trees must have the same kinds at each level.
        for (auto& p : o->properties)
            ExpectSameNameOrder(p.second, b->GetObject()->GetProperty(p.first.c_str()));
    } else if (T_DATA_ARRAY* arr = a->GetArray()) {
        for (size_t i = 0; i < arr->elements.size(); ++i)
            ExpectSameNameOrder(arr->elements[i], b->GetArray()->At(static_cast<unsigned>(i)));
    }
}

}  // namespace

TEST(ScriptValueStorage, RoundTrips) {
    struct Case {
        const char* what;
        T_DATA_PRIMITIVE* value;
    };
    // The rows cover each kind of value and the limits of int and double. The last one uses the
    // record's own keys as property names, with values of several kinds, so that a child stored
    // under such a name could be mistaken for the record's count, kind or value.
    const Case cases[] = {
        {"null", Null()},
        {"true", Bool(true)},
        {"false", Bool(false)},
        {"negative int", Int(-5)},
        {"int extremes", Arr({Int(INT_MIN), Int(INT_MAX), Int(0)})},
        {"double 0.1", Dbl(0.1)},
        {"double extremes", Arr({Dbl(-0.0), Dbl(1e308), Dbl(5e-324)})},
        {"empty string", Str("")},
        {"string with markup", Str("<a href=\"x\">&amp;</a>\n\t'")},
        {"names b then a", Obj({{"b", Int(1)}, {"a", Int(2)}})},
        {"int 1 and double 1.0 stay apart", Obj({{"i", Int(1)}, {"d", Dbl(1.0)}})},
        {"nested", Obj({{"list", Arr({Obj({{"z", Null()}, {"y", Arr({})}}), Str("s")})}, {"empty", Obj({})}})},
        {"names equal to record keys",
         Obj({{"JS_DATA_TYPE", Str("t")},
              {"JS_OBJECT_ELEM_NUM", Int(99)},
              {"JS_OBJECT_PROP_NAME", Arr({Int(1)})},
              {"JS_DATA_VALUE", Bool(true)},
              {"JS_ARRAY_ELEM_NUM", Dbl(2.5)},
              {"JS_ARRAY_VALUE", Obj({{"JS_DATA_TYPE", Int(7)}})},
              {"JS_OBJECT_PROP_VALUE", Str("v")},
              {"", Str("empty name")},
              {"plain", Int(3)}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Value v(c.value);
        Value back = RoundTrip(v.get());
        ASSERT_NE(back, nullptr);
        EXPECT_TRUE(*back == *v);
        // Runs besides the equality check, which would accept "a,b" for a source that lists "b,a".
        ExpectSameNameOrder(v.get(), back.get());
    }
}

TEST(ScriptValueStorage, DoubleReadsBackExactly) {
    Value v(Dbl(0.1));
    Value back = RoundTrip(v.get());
    ASSERT_NE(back->GetDouble(), nullptr);
    const double d = back->GetDouble()->value;
    // Comparing the bytes is stricter than ==, which treats 0.0 and -0.0 as the same number.
    EXPECT_EQ(std::memcmp(&d, &v->GetDouble()->value, sizeof d), 0);
}

TEST(ScriptValueStorage, RecordLayout) {
    clsTypedBTS tree(4096);
    Value null(Null());
    ASSERT_TRUE(SaveJSDataToFile(tree, null.get()));
    // A null is fully described by its kind, 0, so the record has no value entry.
    EXPECT_EQ(tree.EntryCount(), 1u);
    EXPECT_EQ(tree.GetInt("JS_DATA_TYPE"), 0);

    Value d(Dbl(0.5));
    ASSERT_TRUE(SaveJSDataToFile(tree, d.get()));  // starts the tree afresh
    EXPECT_EQ(tree.EntryCount(), 2u);
    EXPECT_EQ(tree.GetDataType("JS_DATA_VALUE"), 1);
    // The eight bytes are the double itself; a value of 3 bytes is refused on load, as
    // DefectiveRecords shows.
    EXPECT_EQ(tree.GetDataSize("JS_DATA_VALUE"), 8u);

    Value o(Obj({{"b", Bool(true)}, {"a", Str("x")}}));
    ASSERT_TRUE(SaveJSDataToFile(tree, o.get()));
    EXPECT_EQ(tree.GetInt("JS_DATA_TYPE"), 5);
    EXPECT_EQ(tree.GetInt("JS_OBJECT_ELEM_NUM"), 2);
    // The names are stored as a numbered list in source order, which is how "b" stays ahead of "a"
    // after a load.
    EXPECT_STREQ(tree.GetString("JS_OBJECT_PROP_NAME", 0), "b");
    EXPECT_STREQ(tree.GetString("JS_OBJECT_PROP_NAME", 1), "a");
    clsTypedBTS child(4096);
    // Each child is a record of its own, kept under the property's name with id -1. A bool child
    // has kind 1 and stores its value as an int.
    ASSERT_TRUE(tree.GetBTS(child, "b", false, -1));
    EXPECT_EQ(child.GetInt("JS_DATA_TYPE"), 1);
    EXPECT_EQ(child.GetInt("JS_DATA_VALUE"), 1);
    ASSERT_TRUE(tree.GetBTS(child, "a", false, -1));
    EXPECT_STREQ(child.GetString("JS_DATA_VALUE"), "x");

    Value arr(Arr({Int(-3)}));
    ASSERT_TRUE(SaveJSDataToFile(tree, arr.get()));
    EXPECT_EQ(tree.GetInt("JS_ARRAY_ELEM_NUM"), 1);
    // Array elements share one key and are told apart by id, which is the element's index.
    ASSERT_TRUE(tree.GetBTS(child, "JS_ARRAY_VALUE", false, 0));
    EXPECT_EQ(child.GetInt("JS_DATA_VALUE"), -3);
}

// A child goes under its property's name, which here is also a key of the enclosing record. GetInt
// must still find the object's kind 5 and its count 2, not the child's text or its 99.
TEST(ScriptValueStorage, NamesEqualToRecordKeysLeaveTheRecordIntact) {
    Value o(Obj({{"JS_DATA_TYPE", Str("t")}, {"JS_OBJECT_ELEM_NUM", Int(99)}}));
    clsTypedBTS tree(4096);
    ASSERT_TRUE(SaveJSDataToFile(tree, o.get()));
    EXPECT_EQ(tree.GetDataType("JS_DATA_TYPE"), 3);
    EXPECT_EQ(tree.GetInt("JS_DATA_TYPE"), 5);
    EXPECT_EQ(tree.GetInt("JS_OBJECT_ELEM_NUM"), 2);
}

namespace {

// Builds a record that has a kind and nothing else. The kinds run from 0 to 6: null, bool, int,
// double, string, object, array. Callers add the count or value that a case needs, or leave it out
// on purpose.
clsTypedBTS Record(int kind) {
    clsTypedBTS t(4096);
    t.AddInt(kind, "JS_DATA_TYPE");
    return t;
}

clsTypedBTS IntRecord(int v) {
    clsTypedBTS t = Record(2);
    t.AddInt(v, "JS_DATA_VALUE");
    return t;
}

}  // namespace

TEST(ScriptValueStorage, DefectiveRecords) {
    {
        SCOPED_TRACE("array count 3 without element 1");
        clsTypedBTS t = Record(6);
        t.AddInt(3, "JS_ARRAY_ELEM_NUM");
        t.AddBTS(IntRecord(10), "JS_ARRAY_VALUE", 0, 0);
        // The ids are 0 and 2 under a count of 3. The absent element is skipped and leaves no null
        // behind, so the loaded array has two elements, 10 and 12.
        t.AddBTS(IntRecord(12), "JS_ARRAY_VALUE", 2, 0);
        Value v(LoadJSDataFromFile(t));
        Value expected(Arr({Int(10), Int(12)}));
        ASSERT_NE(v, nullptr);
        EXPECT_TRUE(*v == *expected);
    }
    {
        SCOPED_TRACE("object count 2 without the second name");
        clsTypedBTS t = Record(5);
        t.AddInt(2, "JS_OBJECT_ELEM_NUM");
        // Only listed names are loaded. The child "b" is in the tree, but no name entry leads to
        // it, so the object ends up with "a" alone.
        t.AddString("a", "JS_OBJECT_PROP_NAME", 0);
        t.AddBTS(IntRecord(1), "a", -1, 0);
        t.AddBTS(IntRecord(2), "b", -1, 0);
        Value v(LoadJSDataFromFile(t));
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(Names(v.get()), "a");
    }
    {
        SCOPED_TRACE("a child that describes no value becomes null");
        clsTypedBTS t = Record(6);
        t.AddInt(1, "JS_ARRAY_ELEM_NUM");
        // Kind 9 at the top level gives no value at all, as the table below shows; inside an array
        // it becomes a null so that the element keeps its place.
        t.AddBTS(Record(9), "JS_ARRAY_VALUE", 0, 0);
        Value v(LoadJSDataFromFile(t));
        Value expected(Arr({Null()}));
        ASSERT_NE(v, nullptr);
        EXPECT_TRUE(*v == *expected);
    }
    struct NoValue {
        const char* what;
        clsTypedBTS tree;
    };
    clsTypedBTS wrongDoubleSize = Record(3);
    wrongDoubleSize.AddVoid("abc", 3, "JS_DATA_VALUE");
    clsTypedBTS negativeCount = Record(5);
    // The cast wraps -2 to a huge unsigned number; the load has to reject the count rather than
    // loop over it.
    negativeCount.AddInt(static_cast<unsigned long>(-2L), "JS_OBJECT_ELEM_NUM");
    const NoValue noValues[] = {
        {"no kind", clsTypedBTS(4096)},
        {"kind 9", Record(9)},
        {"kind -1", Record(-1)},
        {"string without value", Record(4)},
        {"double without value", Record(3)},
        {"double of 3 bytes", wrongDoubleSize},
        {"object without count", Record(5)},
        {"object with negative count", negativeCount},
        {"array without count", Record(6)},
    };
    for (const NoValue& c : noValues) {
        SCOPED_TRACE(c.what);
        // The rows are const, so each load works on its own copy of the tree.
        clsTypedBTS t = c.tree;
        EXPECT_EQ(LoadJSDataFromFile(t), nullptr);
    }
}

TEST(ScriptValueStorage, ForgedCountDoesNotRunAway) {
    clsTypedBTS t = Record(6);
    t.AddInt(INT_MAX, "JS_ARRAY_ELEM_NUM");
    t.AddBTS(IntRecord(1), "JS_ARRAY_VALUE", 0, 0);
    // Without a bound this would look up two billion absent elements.
    Value v(LoadJSDataFromFile(t));
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->GetArray()->elements.size(), 1u);
}

TEST(ScriptValueStorage, RefusesWhatCannotRoundTrip) {
    clsTypedBTS tree(4096);
    // A null object can be given any kind code; 9 is outside the range 0 to 6, so no record could
    // describe it on loading.
    T_DATA_NULL odd(9);
    EXPECT_FALSE(SaveJSDataToFile(tree, &odd));

    // The bad value sits two levels down, so the failure has to travel up through the array and
    // the object to the outermost call.
    Value nested(Obj({{"ok", Int(1)}, {"bad", Arr({new T_DATA_NULL(7)})}}));
    EXPECT_FALSE(SaveJSDataToFile(tree, nested.get()));

    Value zeroInName(CreateObject());
    // The explicit length keeps all three characters; without it the string would stop at the zero
    // byte.
    const std::string name("a\0b", 3);
    // The map and the name list are filled by hand because AddPropertyData takes a C string and
    // would store the name as "a". Both must be set, since one holds the values and the other the
    // order.
    zeroInName->GetObject()->properties[name] = Int(1);
    zeroInName->GetObject()->property_names.push_back(name);
    EXPECT_FALSE(SaveJSDataToFile(tree, zeroInName.get()));
}

TEST(ScriptValueStorage, DepthIsBounded) {
    // Deepest tree that is stored: kMaxStoredDepth levels below the top.
    auto chain = [](int levels) {
        T_DATA_PRIMITIVE* v = Int(1);
        // Each pass wraps the value in one more array, so chain(2) is [[1]] and the int lies
        // exactly that many levels below the top.
        for (int i = 0; i < levels; ++i)
            v = Arr({v});
        return Value(v);
    };
    Value deepest = chain(kMaxStoredDepth);
    Value back = RoundTrip(deepest.get());
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(*back == *deepest);

    clsTypedBTS tree(4096);
    Value tooDeep = chain(kMaxStoredDepth + 1);
    // One level too many fails the whole save; the tree is not cut to fit.
    EXPECT_FALSE(SaveJSDataToFile(tree, tooDeep.get()));

    // A forged record nested far deeper reads as a bounded tree.
    clsTypedBTS record = IntRecord(1);
    // The record is built from the inside out, because a child has to be complete before it is
    // added to its parent.
    for (int i = 0; i < kMaxStoredDepth + 20; ++i) {
        clsTypedBTS parent = Record(6);
        parent.AddInt(1, "JS_ARRAY_ELEM_NUM");
        parent.AddBTS(record, "JS_ARRAY_VALUE", 0, 0);
        record = parent;
    }
    Value forged(LoadJSDataFromFile(record));
    ASSERT_NE(forged, nullptr);
    int depth = 0;
    // Counts the arrays from the top down. The 20 extra levels are cut off, and the walk ends at
    // the first value that is not an array.
    for (T_DATA_PRIMITIVE* v = forged.get(); v->GetArray(); v = v->GetArray()->At(0))
        ++depth;
    EXPECT_EQ(depth, kMaxStoredDepth);
}
