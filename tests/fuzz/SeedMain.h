// The entry of a seed generator: one argument, the folder its seeds go into.
// Include it from the generator's one source file only (it defines the
// sanitizer's options for the program).
#ifndef TQ_TESTS_FUZZ_SEEDMAIN_H
#define TQ_TESTS_FUZZ_SEEDMAIN_H

#include <cstdio>
#include <string>

// Built beside the fuzz targets, with their sanitizers: the same vtables live in
// the main library and the script library.
extern "C" const char* __asan_default_options() { return "detect_odr_violation=0"; }

namespace tq_fuzz {

// write(folder) gives the program's result (0 when every seed was written); a
// wrong call ends with 2.
template <class Write>
int SeedMain(int argc, char** argv, Write&& write) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s SEED_DIR\n", argv[0]);
        return 2;
    }
    return write(std::string(argv[1]));
}

}  // namespace tq_fuzz

#endif
