// Exit check for a library loaded the way an outside test runner loads a
// plug-in: dlopen on a worker thread (so the load-time runtime is made there and
// that thread ends), then use from the main thread and another worker, dlclose,
// and a normal exit. The library path is the first argument.
#include <dlfcn.h>

#include <cstdio>
#include <thread>

struct JSRuntime;

int main(int argc, char** argv) {
    if (argc < 2)
        return 2;
    void* handle = nullptr;
    std::thread loader([&] { handle = dlopen(argv[1], RTLD_NOW); });
    loader.join();
    if (!handle) {
        std::fprintf(stderr, "dlopen: %s\n", dlerror());
        return 3;
    }
    // GetScriptRuntime(), looked up by its C++ symbol name.
    auto getRuntime = reinterpret_cast<JSRuntime* (*)()>(dlsym(handle, "_Z16GetScriptRuntimev"));
    if (!getRuntime)
        return 4;
    JSRuntime* onMain = getRuntime();
    JSRuntime* onWorker = nullptr;
    std::thread worker([&] { onWorker = getRuntime(); });
    worker.join();
    dlclose(handle);
    if (!onMain || onMain != onWorker) {
        std::fprintf(stderr, "runtime %p on main, %p on a worker\n", static_cast<void*>(onMain),
                     static_cast<void*>(onWorker));
        return 5;
    }
    return 0;
}
