#include "http/throw_trace.hpp"

#if TABULON_OBSERVE_THROWS
#include <cxxabi.h>
#include <dlfcn.h>
#endif

#include <cstddef>

namespace tabulon::http {
namespace {

// Raw return addresses only: taking them allocates nothing, so it is safe while throwing bad_alloc.
struct ThrowFrames {
    void* frames[64];
    std::size_t count = 0;
};
thread_local ThrowFrames lastThrow;

}  // namespace

boost::stacktrace::stacktrace currentExceptionTrace() {
    if (lastThrow.count == 0) return boost::stacktrace::stacktrace(1, 64);
    return boost::stacktrace::stacktrace::from_dump(lastThrow.frames, lastThrow.count * sizeof(void*));
}

}  // namespace tabulon::http

#if TABULON_OBSERVE_THROWS
// Every throw passes here first: the frames are noted, then the runtime's own throw proceeds.
namespace __cxxabiv1 {        // NOLINT(bugprone-reserved-identifier): the C++ runtime's own names
extern "C" void __cxa_throw(  // NOLINT(bugprone-reserved-identifier)
    void* object, std::type_info* type, void(_GLIBCXX_CDTOR_CALLABI* destroy)(void*)) {
    using Throw = void (*)(void*, std::type_info*, void(_GLIBCXX_CDTOR_CALLABI*)(void*));
    static const Throw runtimeThrow = reinterpret_cast<Throw>(::dlsym(RTLD_NEXT, "__cxa_throw"));
    auto& last = tabulon::http::lastThrow;
    last.count = boost::stacktrace::safe_dump_to(1, last.frames, sizeof last.frames);
    runtimeThrow(object, type, destroy);
    __builtin_unreachable();
}
}  // namespace __cxxabiv1
#endif
