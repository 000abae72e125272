/*
 * Checks the tree of JSON values through its handles. Tests build trees with put() and add(), then
 * change nodes through one handle and read them through another, because handles share nodes and
 * containers can store the very node they are given. The outcome is read from equality, the
 * modified flag, parent links and the compact text. Building marks a tree as modified, so several
 * tests clear the flag first to see the effect of a single step. Refused changes surface as
 * CannotModify, and the last tests cover very deep trees and the error log.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "JsonText.h"
#include "zor/base/json/ErrorLog.h"
#include "zor/base/json/Value.h"
#include "zor/base/json/ValueImpl.h"

namespace zor::base::json {
namespace {

using zor::test::CompactJson;

TEST(JsonValueTest, HandlesShareNodesAndContainersStoreTheCallersNode) {
    Object root;
    Integer count(1);
    root.put("count", count);
    // Copying a handle copies no node: count, alias and the stored property are one Integer, so
    // the 7 set through alias shows up in the other two.
    Integer alias = count;
    alias.set(7);
    EXPECT_EQ(root.get("count").asInteger().get(), 7);
    EXPECT_EQ(count.get(), 7);

    Array list;
    String text("a");
    list.add(text);
    text.set("b");
    EXPECT_EQ(list.getAt(0).asString().get(), "b");

    // append and deepCopy make independent copies.
    Array copy;
    copy.append(list);
    text.set("c");
    EXPECT_EQ(copy.getAt(0).asString().get(), "b");
    Value deep = root.deepCopy();
    count.set(9);
    EXPECT_EQ(deep.asObject().get("count").asInteger().get(), 7);
}

TEST(JsonValueTest, PutUnderOtherLetterCaseReplacesInPlaceWithNewSpelling) {
    Object root;
    root.put("first", Integer(1));
    root.put("Mode", String("x"), "note");
    root.put("last", Integer(2));
    root.setModified(false);

    // Value and comment equal the stored ones, so the new spelling is the sole difference. It has
    // to be enough to rename the property at index 1 and mark the object, although a lookup treats
    // both spellings as the same name.
    root.put("MODE", String("x"), "note");
    EXPECT_EQ(root.getSize(), 3u);
    EXPECT_EQ(root.getName(1), "MODE");
    EXPECT_TRUE(root.isModified());
    EXPECT_TRUE(root.contains("mode"));
}

TEST(JsonValueTest, PutOfAnEqualValueKeepsTheStoredNode) {
    Object root;
    root.put("n", Integer(5), "c");
    root.setModified(false);
    Integer second(5);
    // The stored Integer equals second, so put() leaves it in place and does not take the caller's
    // node, the opposite of what happens when the values differ. Code that goes on changing second
    // after such a call does not reach the tree.
    root.put("n", second, "c");
    EXPECT_FALSE(root.isModified());
    second.set(6);  // not the stored node
    EXPECT_EQ(root.get("n").asInteger().get(), 5);

    // An empty comment removes the stored one.
    root.put("n", Integer(5));
    EXPECT_EQ(root.getComment("n"), "");
    EXPECT_TRUE(root.isModified());
}

TEST(JsonValueTest, ArrayAccessOutsideTheArray) {
    Array array;
    array.add(Integer(1));
    // Reading outside an array does not throw, unlike setAt() and removeAt(). One past the end
    // gives an undefined value, and a view of an undefined value reads as an empty array.
    EXPECT_FALSE(array.getAt(1).isDefined());
    Array undefinedView = Value().asArray();
    EXPECT_TRUE(undefinedView.getAt(0).isNull());
    EXPECT_EQ(undefinedView.getSize(), 0u);
}

TEST(JsonValueTest, NumberViewsConvertFromEveryKind) {
    struct Case {
        Value node;
        std::int64_t asInteger;
        std::uint64_t asUnsigned;
        double asDouble;
    };
    const std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    // Doubles lose the fraction towards zero, so -2.9 gives -2. The unsigned view of a negative
    // number is its 64-bit pattern: -1 becomes 2^64 - 1, and the saturated -1e30 becomes 2^63. NaN
    // gives 0 in both integer views.
    const Case cases[] = {
        {Double(2.9), 2, 2, 2.9},
        {Double(-2.9), -2, static_cast<std::uint64_t>(-2), -2.9},
        {Integer(-1), -1, max, -1.0},
        {Unsigned(max), -1, max, 18446744073709551615.0},
        {Unsigned(255, true), 255, 255, 255.0},
        // Outside the integer range: saturated, never undefined behaviour.
        {Double(1e30), std::numeric_limits<std::int64_t>::max(), max, 1e30},
        {Double(-1e30), std::numeric_limits<std::int64_t>::min(),
         static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::min()), -1e30},
        {Double(std::nan("")), 0, 0, std::nan("")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asDouble);
        EXPECT_EQ(c.node.asInteger().get(), c.asInteger);
        EXPECT_EQ(c.node.asUnsigned().get(), c.asUnsigned);
        // NaN differs from itself, so EXPECT_EQ would fail even on the right result.
        if (std::isnan(c.asDouble)) {
            EXPECT_TRUE(std::isnan(c.node.asDouble().get()));
        } else {
            EXPECT_EQ(c.node.asDouble().get(), c.asDouble);
        }
    }
}

TEST(JsonValueTest, ViewsOfTheWrongTypeAreUndefinedAndGettersTakeTheDefault) {
    // A view of the wrong type yields an undefined handle instead of an exception, and get() then
    // returns its argument. Number views are more lenient: an Integer also has a defined Double
    // view.
    Value text = String("x");
    EXPECT_FALSE(text.asInteger().isDefined());
    EXPECT_EQ(text.asInteger().get(42), 42);
    EXPECT_FALSE(text.asObject().isDefined());
    EXPECT_EQ(Value().asString().get("dflt"), "dflt");
    EXPECT_TRUE(Value(Integer(3)).asDouble().isDefined());
    Boolean flag = Value(Null());
    EXPECT_FALSE(flag.isDefined());
    EXPECT_TRUE(flag.get(true));
    EXPECT_FALSE(Value().isString());
    EXPECT_FALSE(Value().isModified());
}

TEST(JsonValueTest, NumberSettersChangeTheKindOfTheSharedNode) {
    Double d(2.5);
    // d, i and u are handles to one node. Setting through a handle gives the node that handle's
    // kind, so after i.set(3) the Double handle d sits on an integer node and still reads 3.0.
    Integer i = Value(d);
    i.set(3);
    EXPECT_TRUE(d.isInteger());
    EXPECT_EQ(d.get(), 3.0);
    Unsigned u = Value(d);
    u.set(16, true);
    EXPECT_TRUE(u.isHex());
    EXPECT_TRUE(d.isUnsigned());
    d.setModified(false);
    // The same number in the same notation leaves the flag alone. The next call changes only the
    // hexadecimal mark, and that counts as a change.
    u.set(16, true);
    EXPECT_FALSE(d.isModified());
    u.set(16, false);
    EXPECT_TRUE(d.isModified());

    Double nan(std::nan(""));
    nan.setModified(false);
    nan.set(std::nan(""));  // a NaN never compares equal
    EXPECT_TRUE(nan.isModified());
}

TEST(JsonValueTest, NodeEquality) {
    Object ab;
    ab.put("a", Integer(1));
    ab.put("b", Integer(2));
    Object ba;
    ba.put("b", Integer(2));
    ba.put("a", Integer(1));
    Object abUpper;
    abUpper.put("A", Integer(1));
    abUpper.put("b", Integer(2));
    Object abCommented;
    abCommented.put("a", Integer(1), "note");
    abCommented.put("b", Integer(2));
    Array list;
    list.add(Integer(1));
    Array listDouble;
    listDouble.add(Double(1.0));
    Value nan = Double(std::nan(""));

    struct Case {
        const char* what;
        Value a;
        Value b;
        bool equal;
    };
    // Numbers compare by value across kinds, with the hexadecimal mark counting only between two
    // unsigned nodes. So equality is not transitive: hex 255 equals Integer 255, which equals
    // plain 255, yet the hex and plain nodes differ. Integer and unsigned compare as 64-bit
    // patterns, which makes -1 equal to the maximum. A node equals itself whatever its value,
    // hence the NaN case.
    const Case cases[] = {
        {"hex and plain unsigned", Unsigned(255, true), Unsigned(255), false},
        {"hex unsigned and integer", Unsigned(255, true), Integer(255), true},
        {"plain unsigned and integer", Unsigned(255), Integer(255), true},
        {"integer and double", Integer(1), Double(1.0), true},
        {"-1 and max unsigned", Integer(-1), Unsigned(std::numeric_limits<std::uint64_t>::max()),
         true},
        {"unsigned and double", Unsigned(3), Double(3.5), false},
        {"strings", String("x"), String("x"), true},
        {"strings differ in case", String("x"), String("X"), false},
        {"null and null", Null(), Null(), true},
        {"null and false", Null(), Boolean(false), false},
        {"order matters", ab, ba, false},
        {"name spelling matters", ab, abUpper, false},
        {"property comments matter", ab, abCommented, false},
        {"elements compare by value", list, listDouble, true},
        {"two NaN nodes", nan, Double(std::nan("")), false},
        {"a NaN node with itself", nan, nan, true},
        {"undefined values", Value(), Value(), false},
        {"undefined and defined", Value(), Null(), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.a == c.b, c.equal) << c.what;
        EXPECT_EQ(c.b == c.a, c.equal) << c.what;
    }
    Value same = ab;
    EXPECT_TRUE(same == ab);
}

TEST(JsonValueTest, DeepCopyIsEqualUnmodifiedParentlessAndDropsOwnComments) {
    Object root("own comment");
    Object inner("inner comment");
    inner.put("x", Array());
    root.put("inner", inner, "property comment");
    root.put("hex", Unsigned(0x1F, true));
    EXPECT_TRUE(root.isModified());

    // An object's own comment belongs to its node, while a property comment belongs to the
    // parent's entry for that name. deepCopy() drops the first and keeps the second, and the copy
    // still equals root, so own comments take no part in equality.
    Object copy = root.deepCopy();
    EXPECT_TRUE(copy == root);
    EXPECT_EQ(copy.getComment(), "");
    EXPECT_EQ(copy.get("inner").asObject().getComment(), "");
    EXPECT_EQ(copy.getComment("inner"), "property comment");
    EXPECT_TRUE(copy.get("hex").asUnsigned().isHex());
    EXPECT_FALSE(copy.isModified());
    EXPECT_EQ(copy.getImpl()->getParent(), nullptr);
    // Children of the copy belong to the copy.
    copy.get("inner").asObject().put("y", Null());
    EXPECT_TRUE(copy.isModified());
    EXPECT_FALSE(inner.contains("y"));
    EXPECT_FALSE(Value().deepCopy().isDefined());
}

TEST(JsonValueTest, SetSizeFillsWithNullsAndShrinks) {
    Array array;
    array.setModified(false);
    array.setSize(0);
    EXPECT_FALSE(array.isModified());
    array.setSize(3);
    EXPECT_TRUE(array.isModified());
    ASSERT_EQ(array.getSize(), 3u);
    EXPECT_TRUE(array.getAt(2).isNull());
    EXPECT_EQ(array.getAt(2).getImpl()->getParent(), array.getImpl().get());

    // The handle keeps the cut-off null alive. Shrinking has to clear its parent link, or a later
    // change to it would climb to an array that no longer holds it.
    Value kept = array.getAt(2);
    array.setSize(1);
    EXPECT_EQ(array.getSize(), 1u);
    EXPECT_EQ(kept.getImpl()->getParent(), nullptr);
}

TEST(JsonValueTest, RemoveAndCommentsOfAbsentNames) {
    Object root;
    root.put("a", Integer(1));
    root.setModified(false);
    // Removing an absent name is silently ignored, whereas giving it a comment throws, as there is
    // no entry to hold the text.
    root.remove("missing");
    EXPECT_FALSE(root.isModified());
    try {
        root.setComment("missing", "x");
        FAIL() << "no exception";
    } catch (const CannotModify& e) {
        EXPECT_STREQ(e.GetDescription(), "Not such property");
        EXPECT_EQ(e.GetCode(), -1);
    }
    root.setComment("A", "about a");
    EXPECT_EQ(root.getComment("a"), "about a");
    EXPECT_TRUE(root.isModified());
}

TEST(JsonValueTest, ModifiedFlagPropagatesUpAndClearsDown) {
    Object root;
    Object level1;
    Array level2;
    Integer leaf(1);
    level2.add(leaf);
    level1.put("list", level2);
    root.put("child", level1);
    root.setModified(false);
    for (const Value& v : {Value(root), Value(level1), Value(level2), Value(leaf)}) {
        EXPECT_FALSE(v.isModified());
    }

    // Marking climbs from the leaf to the root; clearing goes the other way. Clearing the leaf
    // thus leaves its ancestors marked, and clearing the root reaches down to the leaf.
    leaf.set(2);
    for (const Value& v : {Value(root), Value(level1), Value(level2), Value(leaf)}) {
        EXPECT_TRUE(v.isModified());
    }
    leaf.setModified(false);
    EXPECT_FALSE(leaf.isModified());
    EXPECT_TRUE(level2.isModified());
    EXPECT_TRUE(root.isModified());

    root.setModified(false);
    for (const Value& v : {Value(root), Value(level1), Value(level2), Value(leaf)}) {
        EXPECT_FALSE(v.isModified());
    }
    leaf.setModified(true);
    EXPECT_TRUE(root.isModified());
}

TEST(JsonValueTest, NewObjectWithCommentStartsModified) {
    EXPECT_TRUE(Object("c").isModified());
    EXPECT_FALSE(Object().isModified());
    EXPECT_FALSE(Array().isModified());
    Object object;
    object.makeNew("note");
    EXPECT_TRUE(object.isModified());
    EXPECT_EQ(object.getComment(), "note");
}

TEST(JsonValueTest, DetachTakesTheObjectOutOfItsParent) {
    Object root;
    Object section;
    section.put("k", Integer(1));
    root.put("section", section);
    root.put("other", Integer(2));
    root.setModified(false);

    section.detach("Section");
    EXPECT_FALSE(root.contains("section"));
    EXPECT_TRUE(root.isModified());
    EXPECT_EQ(section.get("k").asInteger().get(), 1);
    section.put("k2", Integer(3));  // no parent any more
    EXPECT_EQ(root.getSize(), 1u);

    // Nothing happens without a parent or in an array.
    section.detach("section");
    Array list;
    Object element;
    list.add(element);
    element.detach("x");
    EXPECT_EQ(list.getSize(), 1u);
}

TEST(JsonValueTest, RefusedChangesThrowTheirTextAndChangeNothing) {
    Array array;
    array.add(Integer(1));
    Object object;
    object.put("a", Integer(1));
    // The cases share array and object, so a refused call that changed something anyway would show
    // up in the checks after the loop.
    const std::string before = CompactJson(object);
    Array noArray = Value().asArray();
    Object noObject = Value().asObject();

    struct Case {
        const char* text;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"Not a string", [] { Value().asString().set("x"); }},
        {"Not numeric", [] { Value().asInteger().set(1); }},
        {"Not numeric", [] { Value().asUnsigned().set(1, true); }},
        {"Not numeric", [] { Value().asDouble().set(1.0); }},
        {"Not a boolean", [] { Value().asBoolean().set(true); }},
        {"Not an array", [&] { noArray.setSize(1); }},
        {"Not an array", [&] { noArray.setAt(0, Null()); }},
        {"Not an array", [&] { noArray.add(Null()); }},
        {"Not an array", [&] { noArray.removeAt(0); }},
        {"Not an array", [&] { noArray.removeLast(); }},
        {"Not an array", [&] { noArray.append(array); }},
        {"Index out of bounds", [&] { array.setAt(1, Integer(2)); }},
        {"Index out of bounds", [&] { array.removeAt(1); }},
        {"Cannot set array element to undefined value", [&] { array.setAt(0, Value()); }},
        {"Cannot add undefined value to array", [&] { array.add(Value()); }},
        {"Array is empty", [] { Array().removeLast(); }},
        {"Argument is not an array", [&] { array.append(Value(object)); }},
        {"Not an object", [&] { noObject.put("a", Null()); }},
        {"Not an object", [&] { noObject.setComment("c"); }},
        {"Not an object", [&] { noObject.setComment("a", "c"); }},
        {"Not an object", [&] { noObject.remove("a"); }},
        {"Not an object", [&] { noObject.append(object, true); }},
        {"Not an object", [&] { noObject.detach("a"); }},
        {"Cannot set object property to undefined value", [&] { object.put("b", Value()); }},
        {"Not such property", [&] { object.setComment("b", "c"); }},
        {"Argument is not an object", [&] { object.append(Value(array), true); }},
    };
    for (const Case& c : cases) {
        try {
            c.change();
            ADD_FAILURE() << "no exception for " << c.text;
        } catch (const CannotModify& e) {
            EXPECT_STREQ(e.GetDescription(), c.text);
            EXPECT_EQ(e.GetCode(), -1);
        }
    }
    ASSERT_EQ(array.getSize(), 1u);
    EXPECT_EQ(array.getAt(0).asInteger().get(), 1);
    EXPECT_EQ(CompactJson(object), before);
}

TEST(JsonValueTest, SetAtStoresTheNodeUnlessEqual) {
    Array array;
    array.add(Integer(1));
    array.setModified(false);
    // Double 1.0 equals the stored Integer 1, so nothing is stored and the element keeps its kind.
    // An unequal value replaces the node by the caller's, as the change from "t" to "u" shows.
    array.setAt(0, Double(1.0));
    EXPECT_FALSE(array.isModified());
    EXPECT_TRUE(array.getAt(0).isInteger());
    String text("t");
    array.setAt(0, text);
    EXPECT_TRUE(array.isModified());
    text.set("u");
    EXPECT_EQ(array.getAt(0).asString().get(), "u");
}

TEST(JsonValueTest, AppendMergesByNameAndOverwritesOnlyWhenAsked) {
    Object base;
    base.put("Keep", Integer(1), "old");
    base.put("same", Integer(2));
    Object other;
    other.put("KEEP", Integer(10), "new");
    other.put("added", Integer(3), "c");

    // Each round starts from a deep copy, since assigning the handle would let append() change
    // base itself.
    Object merged = base.deepCopy();
    merged.append(other, false);
    EXPECT_EQ(CompactJson(merged), "{Keep:1,same:2,added:3}");
    EXPECT_EQ(merged.getComment("added"), "c");

    merged = base.deepCopy();
    // Overwriting takes the value 10 and the comment "new" but keeps the spelling "Keep", unlike
    // put(), which adopts the new one.
    merged.append(other, true);
    EXPECT_EQ(CompactJson(merged), "{Keep:10,same:2,added:3}");
    EXPECT_EQ(merged.getComment("keep"), "new");
    // Copies, not the other object's nodes.
    other.get("added").asInteger().set(4);
    EXPECT_EQ(merged.get("added").asInteger().get(), 3);

    merged.setModified(false);
    merged.append(Object(), true);
    EXPECT_FALSE(merged.isModified());
    merged.append(merged, true);  // merging into itself keeps it as it was
    EXPECT_EQ(CompactJson(merged), "{Keep:10,same:2,added:3}");

    Array list;
    list.add(Integer(1));
    // The elements to append have to be fixed beforehand: the list grows from one to two, and a
    // loop that followed the growing size would not end.
    list.append(list);
    EXPECT_EQ(list.getSize(), 2u);
}

TEST(JsonValueTest, ManyPropertiesAreFoundByNameInAnyCase) {
    Object object;
    const int count = 300;
    for (int i = 0; i < count; ++i) {
        object.put("name" + std::to_string(i), Integer(i));
    }
    for (int i = 0; i < count; i += 7) {
        EXPECT_EQ(object.get("NAME" + std::to_string(i)).asInteger().get(-1), i);
    }
    // Removing the even names leaves 150 properties and moves the rest forward, so name1 ends up
    // at index 0. Lookups by name have to follow those moves.
    for (int i = 0; i < count; i += 2) {
        object.remove("Name" + std::to_string(i));
    }
    ASSERT_EQ(object.getSize(), static_cast<std::size_t>(count / 2));
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(object.contains("name" + std::to_string(i)), i % 2 == 1) << i;
    }
    EXPECT_EQ(object.getName(0), "name1");
    object.put("NAME1", Integer(-1));
    EXPECT_EQ(object.getName(0), "NAME1");
    EXPECT_EQ(object.get("name1").asInteger().get(), -1);
    EXPECT_EQ(object.getSize(), static_cast<std::size_t>(count / 2));
}

TEST(JsonValueTest, NamesCompareAsZeroTerminatedText) {
    Object object;
    // The explicit length 4 gets the zero byte and the "c" into the name. Comparison stops at that
    // zero, so "ab\0c", "ab\0x" and "AB" name one property, while "abc" has a third letter before
    // its end and names another.
    object.put(std::string("ab\0c", 4), Integer(1));
    EXPECT_TRUE(object.contains("AB"));
    EXPECT_TRUE(object.contains(std::string("ab\0x", 4)));
    EXPECT_FALSE(object.contains("abc"));
}

TEST(JsonValueTest, ChildOutlivesItsContainer) {
    Integer element(1);
    Object replaced("x");
    {
        Array array;
        array.add(element);
        Object holder;
        holder.put("r", replaced);
        holder.put("r", Integer(2));  // replaced leaves holder
    }
    // The parent links were cleared: marking walks nothing that is gone.
    element.set(5);
    replaced.setModified(true);
    EXPECT_EQ(element.getImpl()->getParent(), nullptr);
    EXPECT_EQ(replaced.getImpl()->getParent(), nullptr);
}

TEST(JsonValueTest, VeryDeepTreesCompareCopyPrintAndDieWithoutRecursion) {
    const int depth = 100000;
    Array root;
    Array current = root;
    for (int i = 0; i < depth; ++i) {
        Array next;
        current.add(next);
        // add() stored the node of next, so moving current onto it extends the chain from inside:
        // root plus 100,000 nested arrays.
        current = next;
    }
    current.add(Integer(1));
    current = Array();

    Value copy = root.deepCopy();
    EXPECT_TRUE(copy == root);
    root.setModified(false);
    EXPECT_FALSE(root.isModified());

    Object holder;
    holder.put("deep", root);
    // CompactJson also expects the writer to record no error.
    std::string text = CompactJson(holder);
    // The text is the 7 characters of "{deep:}", a pair of brackets for each of the 100,001 arrays
    // and the digit 1: 7 + 200,002 + 1 = 200,010.
    EXPECT_EQ(text.size(), std::string("{deep:}").size() + 2 * (depth + 1) + 1);
    // Destroyed here: root, copy and holder each own 100,000 levels.
}

TEST(JsonValueTest, ErrorLogKeepsEntriesAndNamesCodes) {
    ErrorLog log;
    log.add(ErrorLog::ColonExpected, 3, 4, "line text");
    log.add(ErrorLog::CannotOpenFile, -1, 0, "/no/file");
    ASSERT_EQ(log.getNumErrors(), 2u);
    EXPECT_EQ(log.getErrorCode(0), ErrorLog::ColonExpected);
    EXPECT_EQ(log.getErrorLine(0), 3);
    EXPECT_EQ(log.getErrorPos(0), 4);
    EXPECT_EQ(log.getErrorContext(0), "line text");
    EXPECT_STREQ(log.getErrorMessage(std::size_t{0}), "':' expected");
    EXPECT_STREQ(log.getErrorMessage(1), "Cannot open file");
    EXPECT_STREQ(ErrorLog::getErrorMessage(ErrorLog::MissingClosingQuote), "Missing closing '\"'");
    EXPECT_STREQ(ErrorLog::getErrorMessage(ErrorLog::GarbageAtEndOfFile),
                 "Garbage at the end of file");
    // Numbers outside the known codes, above or below, give a fixed text.
    EXPECT_STREQ(ErrorLog::getErrorMessage(static_cast<ErrorLog::ErrorCode>(17)), "???");
    EXPECT_STREQ(ErrorLog::getErrorMessage(static_cast<ErrorLog::ErrorCode>(-1)), "???");
    log.reset();
    EXPECT_EQ(log.getNumErrors(), 0u);
}

}  // namespace
}  // namespace zor::base::json
