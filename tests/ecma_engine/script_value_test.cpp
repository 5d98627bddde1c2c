// Script value model: property order, duplicates, copies, equality, access.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "value_builders.h"

using namespace testvalues;

namespace {

// A value that counts its destruction, to see what an owner releases.
int g_destroyed = 0;
struct Tracked : T_DATA_NULL {
    // The destructor is virtual, so deletion through a base pointer is counted as well. Tests set
    // the counter to zero before the step they measure.
    ~Tracked() override { ++g_destroyed; }
};

}  // namespace

TEST(ScriptValueObject, NamesKeepInsertionOrderUntilSortedOrCopied) {
    struct Case {
        std::vector<std::string> adds;
        std::string inserted, sorted;
    };
    // Byte order puts capitals before the underscore and the underscore before small letters: Z is
    // 0x5A, _ is 0x5F and a is 0x61. That is why "Zip" leads and "city" comes last.
    const Case cases[] = {
        {{"b", "a"}, "b,a", "a,b"},
        {{"city", "Zip", "_x", "a b"}, "city,Zip,_x,a b", "Zip,_x,a b,city"},  // byte order
        {{"b", "a", "b"}, "b,a", "a,b"},                                           // duplicate
        {{}, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.inserted);
        Value v(CreateObject());
        for (const std::string& n : c.adds)
            v->GetObject()->AddPropertyData(n.c_str(), Int(1));
        EXPECT_EQ(Names(v.get()), c.inserted);
        Value copy(Clone(v.get()));
        EXPECT_EQ(Names(copy.get()), c.sorted);
        // Copy construction and assignment must sort the names just as Clone does, so all three
        // ways of copying are checked against the same string.
        T_DATA_OBJECT constructed(*v->GetObject());
        EXPECT_EQ(Names(&constructed), c.sorted);
        T_DATA_OBJECT assigned;
        assigned = *v->GetObject();
        EXPECT_EQ(Names(&assigned), c.sorted);
        // This call sorts the object's own name list in place, so it comes last; the insertion
        // order is gone afterwards.
        v->GetObject()->GetPropertyList();
        EXPECT_EQ(Names(v.get()), c.sorted);
    }
}

TEST(ScriptValueObject, DuplicateKeepsFirstValueAndReleasesSecond) {
    Value v(Obj({{"a", Int(1)}}));
    T_DATA_OBJECT* o = v->GetObject();
    g_destroyed = 0;
    // The object takes ownership even when it refuses the value, so the second "a" is destroyed at
    // once and the caller must not use or delete it.
    o->AddPropertyData("a", new Tracked);
    EXPECT_EQ(g_destroyed, 1);
    EXPECT_EQ(o->properties.size(), 1u);
    ASSERT_NE(o->GetProperty("a")->GetInt(), nullptr);
    EXPECT_EQ(o->GetProperty("a")->GetInt()->value, 1);

    o->AddPropertyData("n", nullptr);  // an empty child is stored as a null value
    ASSERT_NE((*o)["n"], nullptr);
    EXPECT_EQ((*o)["n"]->type, JS_NULL);
    EXPECT_TRUE(o->PropertyExist("n"));
    EXPECT_FALSE(o->PropertyExist("missing"));
    EXPECT_EQ(o->GetProperty("missing"), nullptr);
    EXPECT_EQ(o->GetPropertyId(2), nullptr);  // index equal to the count
}

TEST(ScriptValueObject, OwnerReleasesEveryChild) {
    g_destroyed = 0;
    {
        Value v(Obj({{"a", new Tracked}, {"b", Arr({new Tracked, Obj({{"c", new Tracked}})})}}));
    }
    // The three are the property "a", the first array element and the "c" inside the nested
    // object, so the release reaches every level.
    EXPECT_EQ(g_destroyed, 3);
    // Releasing a null pointer is allowed and does nothing that this test has to check.
    ReleaseJSData(nullptr);
}

TEST(ScriptValueArray, AccessByIndex) {
    Value v(Arr({Int(1), Str("a"), Null()}));
    T_DATA_ARRAY* a = v->GetArray();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->At(0)->GetInt()->value, 1);
    EXPECT_EQ((*a)[1]->GetString()->value, "a");
    EXPECT_EQ(a->At(2)->type, JS_NULL);
    // An index equal to the element count gives null through both At and the subscript operator,
    // so callers can test the result without checking the size first.
    EXPECT_EQ(a->At(3), nullptr);
    EXPECT_EQ((*a)[3], nullptr);
}

TEST(ScriptValueEquality, Table) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        T_DATA_PRIMITIVE* a;
        T_DATA_PRIMITIVE* b;
        bool equal;
    };
    // Kind counts as well as value, so int 1 differs from double 1.0 even inside containers.
    // Doubles compare exactly: the neighbour of 0.1 is already different, and NaN is unequal even
    // to NaN. Strings end at the first zero byte, which makes "ab\0c" equal to "ab". Objects
    // ignore property order, arrays do not.
    const Case cases[] = {
        {"int 1 vs double 1.0", Int(1), Dbl(1.0), false},
        {"int vs int", Int(-7), Int(-7), true},
        {"double exact", Dbl(0.1), Dbl(0.1), true},
        {"double no tolerance", Dbl(0.1), Dbl(std::nextafter(0.1, 1.0)), false},
        {"NaN", Dbl(nan), Dbl(nan), false},
        {"bools", Bool(true), Bool(false), false},
        {"null vs null", Null(), Null(), true},
        {"null vs false", Null(), Bool(false), false},
        {"strings up to zero byte", Str(std::string("ab\0c", 4)), Str("ab"), true},
        {"strings differ", Str("ab"), Str("aB"), false},
        {"empty objects", Obj({}), Obj({}), true},
        {"empty arrays", Arr({}), Arr({}), true},
        {"empty object vs empty array", Obj({}), Arr({}), false},
        {"objects in different order", Obj({{"b", Int(1)}, {"a", Str("x")}}), Obj({{"a", Str("x")}, {"b", Int(1)}}),
         true},
        {"object with one more", Obj({{"a", Int(1)}}), Obj({{"a", Int(1)}, {"b", Int(2)}}), false},
        {"object child differs", Obj({{"a", Arr({Int(1)})}}), Obj({{"a", Arr({Dbl(1)})}}), false},
        {"arrays in order", Arr({Int(1), Int(2)}), Arr({Int(2), Int(1)}), false},
        {"nested equal", Arr({Obj({{"k", Arr({Null(), Bool(true)})}})}), Arr({Obj({{"k", Arr({Null(), Bool(true)})}})}),
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Value a(c.a), b(c.b);
        EXPECT_EQ(*a == *b, c.equal);
        // The reverse comparison catches a test that walks only the left side: {a} would match {a,
        // b} if the extra "b" were never looked at.
        EXPECT_EQ(*b == *a, c.equal);
        // Unequal rows are left out because of NaN, whose clone can't equal its source.
        if (c.equal) {
            Value copy(Clone(a.get()));
            EXPECT_TRUE(*copy == *a) << "a clone equals its source";
        }
    }
}

TEST(ScriptValueCopy, CopiesLeaveThePrintedTextBehind) {
    Value v(Obj({{"a", Str("x")}}));
    v->text = "printed";
    v->GetObject()->GetProperty("a")->text = "child";
    Value copy(Clone(v.get()));
    EXPECT_TRUE(copy->text.empty());
    EXPECT_TRUE(copy->GetObject()->GetProperty("a")->text.empty());

    // Assignment replaces the value but leaves the target's own printed text as it was, whereas a
    // clone starts with an empty one.
    T_DATA_STRING target;
    target.text = "kept";
    target = *v->GetObject()->GetProperty("a")->GetString();
    EXPECT_EQ(target.text, "kept");
    EXPECT_EQ(target.value, "x");
}

TEST(ScriptValueCopy, UnknownKindClonesAsNullKeepingItsCode) {
    T_DATA_NULL odd(9);
    Value copy(Clone(&odd));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->type, 9);
    // The code 9 says nothing about the class, so the cast checks that the clone really is a null
    // object.
    EXPECT_NE(dynamic_cast<T_DATA_NULL*>(copy.get()), nullptr);
    EXPECT_EQ(Clone(nullptr), nullptr);

    // Inside an object, such a child is copied as a plain null value.
    Value o(Obj({{"odd", new T_DATA_NULL(9)}}));
    Value oc(Clone(o.get()));
    EXPECT_EQ(oc->GetObject()->GetProperty("odd")->type, JS_NULL);
}

// The source of these assignments lies inside the target. If the old children were released before
// the copy was made, the data would be destroyed while still needed.
TEST(ScriptValueCopy, AssignmentFromOwnChildAndSelf) {
    Value v(Obj({{"inner", Obj({{"x", Int(5)}})}, {"y", Int(1)}}));
    T_DATA_OBJECT* o = v->GetObject();
    *o = *o;
    EXPECT_EQ(Names(v.get()), "inner,y");
    *o = *o->GetProperty("inner")->GetObject();  // the source is released by the assignment itself
    EXPECT_EQ(Names(v.get()), "x");
    EXPECT_EQ(o->GetProperty("x")->GetInt()->value, 5);

    Value a(Arr({Arr({Str("deep")}), Int(2)}));
    // The same holds for arrays: element 0 is both the source and one of the elements being
    // replaced, and its string has to survive.
    T_DATA_ARRAY* arr = a->GetArray();
    *arr = *arr->At(0)->GetArray();
    ASSERT_EQ(arr->elements.size(), 1u);
    EXPECT_EQ(arr->At(0)->GetString()->value, "deep");
}

TEST(ScriptValueAccess, CheckedDowncasts) {
    Value s(Str("x"));
    EXPECT_EQ(s->GetObject(), nullptr);
    EXPECT_EQ(s->GetString(), s.get());
    EXPECT_EQ(s->GetBool(), nullptr);

    // A kind code that does not match the class never yields the wrong class.
    Value i(Int(3));
    // The getters require both the code and the class to match. The class rules out GetObject and
    // the changed code rules out GetInt, so neither returns a pointer.
    i->type = JS_OBJECT;
    EXPECT_EQ(i->GetObject(), nullptr);
    EXPECT_EQ(i->GetInt(), nullptr);
    Value c(Clone(i.get()));
    // The clone keeps the false code, yet it still can't be reached as an object.
    EXPECT_EQ(c->type, JS_OBJECT);
    EXPECT_EQ(c->GetObject(), nullptr);
}

TEST(ScriptValueAccess, FactoriesSetKindCodes) {
    // The factories are listed in order of their kind codes, so the index in this array is the
    // expected code, from 0 for null to 6 for array. A new kind has to be added at the position of
    // its code.
    Value values[] = {Value(CreateNull()),   Value(CreateBool()),   Value(CreateInt()),  Value(CreateDouble()),
                      Value(CreateString()), Value(CreateObject()), Value(CreateArray())};
    for (int k = 0; k < 7; ++k) {
        EXPECT_EQ(values[k]->type, k);
        EXPECT_TRUE(values[k]->text.empty());
    }
    EXPECT_EQ(values[4]->GetString()->value, "");
}
