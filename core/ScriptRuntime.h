// The process-wide script runtime of the main library. The tag interpreters ask
// for it with GetScriptRuntime; their scripts then run in the calling thread's
// context of the shared engine start-up (ecma_engine/EngineStartup.h).
#ifndef TQ_CORE_SCRIPT_RUNTIME_H
#define TQ_CORE_SCRIPT_RUNTIME_H

struct JSRuntime;

// Starts the script engine and makes the loading thread's context; its runtime
// becomes the process runtime. Called by the library's load-time initialiser.
void CreateScriptRuntime();

// The process runtime: the same for every caller; null when the engine could
// not be started.
JSRuntime* GetScriptRuntime();

#endif
