// Load-time start-up of the main library: environment defaults first, then the
// script runtime. Runs before the library's other load-time initialisers (which
// read the variables set here), hence the initialisation priority.
#include "core/ScriptRuntime.h"

#include <iostream>

#include "core/EnvironmentDefaults.h"
#include "ecma_engine/EngineStartup.h"

void CreateScriptRuntime() {
    TQECMA::ProcessRuntime();
}

JSRuntime* GetScriptRuntime() {
    return TQECMA::ProcessRuntime();
}

namespace {

struct MainLibraryLoad {
    std::ios_base::Init streams;  // the standard streams first: the defaults may report
    MainLibraryLoad() {
        ApplyEnvironmentDefaults(LoadingComponentName());
        CreateScriptRuntime();
    }
};

MainLibraryLoad g_mainLibraryLoad __attribute__((init_priority(101)));

}  // namespace
