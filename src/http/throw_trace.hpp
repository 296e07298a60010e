#pragma once
// Where the exception now being handled on this thread was thrown.
#include <boost/stacktrace.hpp>

namespace tabulon::http {

// The frames from the most recent throw on this thread outwards, or, where throws cannot be
// observed (sanitizer builds), the frames of the caller.
boost::stacktrace::stacktrace currentExceptionTrace();

}  // namespace tabulon::http
