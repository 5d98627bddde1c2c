// Load-time initialiser of the script library: the environment defaults of the
// loading component, applied before anything of the library (or of a library
// that links it) runs. The script engine itself starts on first use.
#include <iostream>

#include "core/EnvironmentDefaults.h"

namespace {

struct ScriptLibraryLoad {
    std::ios_base::Init streams;  // the standard streams first: the defaults may report
    ScriptLibraryLoad() { ApplyEnvironmentDefaults(LoadingComponentName()); }
};

ScriptLibraryLoad g_scriptLibraryLoad __attribute__((init_priority(101)));

}  // namespace
