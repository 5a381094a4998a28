#include "pdf/write/object_table.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace folimo {
namespace {

using pdf::ObjectTable;

// An object lands in the array or in the map by its number and generation
// when it is added; the array may grow past it later, and it must still be
// found, once, with its own value.
TEST(ObjectTable, FindsEveryObjectWhereverItWasPut) {
    ObjectTable<int> table;
    const QPDFObjGen ids[] = {
        QPDFObjGen(5, 0),           // grows the array
        QPDFObjGen(100000, 0),      // far past it: the map
        QPDFObjGen(5, 1),           // another generation: the map
        QPDFObjGen(2000000000, 0),  // a hostile number: the map, the array not grown
        QPDFObjGen(6000, 0),        // within reach of the array's growth
    };
    int value = 1;
    for (const QPDFObjGen& id : ids) {
        EXPECT_TRUE(table.add(id, value++)) << id.unparse(' ');
    }
    table.holdUpTo(200000);  // the array now covers 100000, which is in the map
    EXPECT_FALSE(table.add(QPDFObjGen(100000, 0), 99)) << "added twice";
    value = 1;
    for (const QPDFObjGen& id : ids) {
        ASSERT_TRUE(table.contains(id)) << id.unparse(' ');
        EXPECT_EQ(table.at(id), value++) << id.unparse(' ');
    }
    EXPECT_FALSE(table.contains(QPDFObjGen(4, 0)));
    EXPECT_FALSE(table.contains(QPDFObjGen(5, 2)));
    EXPECT_FALSE(table.contains(QPDFObjGen(0, 0)));
    EXPECT_THROW(table.at(QPDFObjGen(7, 0)), std::out_of_range);
    EXPECT_TRUE(table.add(QPDFObjGen(150000, 0), 42));
    EXPECT_EQ(*table.find(QPDFObjGen(150000, 0)), 42);
}

}  // namespace
}  // namespace folimo
