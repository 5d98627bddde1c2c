// Stored form of a script value tree in a typed record tree: one record per
// value ("JS_DATA_TYPE", then the value, or the count and one nested record per
// property or element).
//
// A property whose name is one of the record's own keys (or empty) cannot be
// stored under its name; its nested record goes under "JS_OBJECT_PROP_VALUE" at
// the property's position instead, so that every name round-trips. Objects and
// arrays nest at most kMaxStoredDepth deep (the top value at depth 0): deeper
// trees are not written, and a deeper record reads with null values there.
#ifndef TQ_ECMA_JS_DATA_STORAGE_H
#define TQ_ECMA_JS_DATA_STORAGE_H

#include "clsTypedBTS.h"
#include "ecma_engine/JS_DATA_TYPE.h"

namespace JS_DATA_TYPE {

// Depth at which a stored object or array is no longer allowed: half the
// nesting a record tree can hold, the rest being left to the records that
// carry a value tree inside them.
constexpr int kMaxStoredDepth = clsTypedBTS::kMaxDepth / 2;

// Starts `tree` afresh and writes the value into it. False when the tree holds
// a value that is not one of the seven kinds, a property name with a zero byte,
// or an object or array at depth kMaxStoredDepth, or when the record tree
// refuses a nested record; the record then keeps what was written before the
// failure.
bool SaveJSDataToFile(clsTypedBTS& tree, const T_DATA_PRIMITIVE* value);

// A new value tree read from the record, owned by the caller; null when the
// record does not describe a value (or memory runs out). Defective children read
// as null values or are skipped.
T_DATA_PRIMITIVE* LoadJSDataFromFile(clsTypedBTS& tree);

}  // namespace JS_DATA_TYPE

#endif
