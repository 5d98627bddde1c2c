// Internal to the script library: read-only access to value trees for the
// copy, comparison, printers and stored form. Every helper tolerates trees that
// callers filled by hand (a null child, a name list out of step with the map, a
// kind code that does not match the class) without reading out of bounds.
#ifndef TQ_ECMA_SCRIPT_VALUE_ACCESS_H
#define TQ_ECMA_SCRIPT_VALUE_ACCESS_H

#include <string>
#include <utility>
#include <vector>

#include "ecma_engine/JS_DATA_TYPE.h"

namespace JS_DATA_TYPE {
namespace internal {

// The value as its class when the kind code and the class agree, else null.
const T_DATA_BOOL* AsBool(const T_DATA_PRIMITIVE* v);
const T_DATA_INT* AsInt(const T_DATA_PRIMITIVE* v);
const T_DATA_DOUBLE* AsDouble(const T_DATA_PRIMITIVE* v);
const T_DATA_STRING* AsString(const T_DATA_PRIMITIVE* v);
const T_DATA_OBJECT* AsObject(const T_DATA_PRIMITIVE* v);
const T_DATA_ARRAY* AsArray(const T_DATA_PRIMITIVE* v);

// A shared null value that stands in for a missing child.
const T_DATA_PRIMITIVE* MissingChild();

// Never null: a missing child reads as MissingChild().
inline const T_DATA_PRIMITIVE* Child(const T_DATA_PRIMITIVE* v) { return v ? v : MissingChild(); }

using NamedChild = std::pair<const std::string*, const T_DATA_PRIMITIVE*>;

// The object's properties in name-list order: the listed names that are keys
// of the map, each once, then any keys the list lacks, in key order.
std::vector<NamedChild> OrderedProperties(const T_DATA_OBJECT& object);

}  // namespace internal
}  // namespace JS_DATA_TYPE

#endif
