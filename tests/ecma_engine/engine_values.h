// Test helper: runs a script in an engine and reads its result back as a
// script value tree (ints as ints, other numbers as doubles, objects in the
// engine's enumeration order).
#ifndef TQ_TESTS_ECMA_ENGINE_VALUES_H
#define TQ_TESTS_ECMA_ENGINE_VALUES_H

#include <string>

#include "ecma_engine/TECMA_Engine.h"
#include "value_builders.h"

namespace testvalues {

// Null when the script fails.
Value EvaluateToValue(TECMA_Engine& engine, const std::string& script);

}  // namespace testvalues

#endif
