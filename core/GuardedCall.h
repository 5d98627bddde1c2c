// Runs an operation whose failures must come back as a result: loads, compiles
// and stored-form readers, which may run out of memory (or meet a library that
// refuses its input by throwing) on hostile input. No exception leaves it.
#ifndef TQ_CORE_GUARDEDCALL_H
#define TQ_CORE_GUARDEDCALL_H

#include <exception>
#include <new>

// The description a guarded call hands on for running out of memory.
inline constexpr char kOutOfMemoryText[] = "out of memory";

// body(), or fail(description) when body throws. `fail` must not throw itself.
template <class Body, class Fail>
auto GuardedCall(Body&& body, Fail&& fail) -> decltype(body()) {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return fail(kOutOfMemoryText);
    } catch (const std::exception& e) {
        return fail(e.what());
    } catch (...) {
        return fail("unknown failure");
    }
}

#endif
