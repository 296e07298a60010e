#pragma once
// Where the exception now being handled on this thread was thrown.
#include <boost/stacktrace.hpp>

// AddressSanitizer takes over the runtime's throw, so there throws are not observed.
#if defined(__SANITIZE_ADDRESS__)
#define TABULON_OBSERVE_THROWS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TABULON_OBSERVE_THROWS 0
#endif
#endif
#ifndef TABULON_OBSERVE_THROWS
#define TABULON_OBSERVE_THROWS 1
#endif

namespace tabulon::http {

inline constexpr bool throwSitesObserved = TABULON_OBSERVE_THROWS;

// The frames from the most recent throw on this thread outwards, or, where throws cannot be
// observed (sanitizer builds), the frames of the caller.
boost::stacktrace::stacktrace currentExceptionTrace();

}  // namespace tabulon::http
