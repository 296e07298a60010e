/*
 * Closes the session at scope end; it is only borrowed, so it must outlive the guard.
 */
#include "api/session_guard.hpp"

#include "http/process_log.hpp"

namespace tabulon {

SessionGuard::~SessionGuard() {
    if (Status closed = session_.close(); !closed) http::logProcess("Error closing file: " + closed.error());
}

}  // namespace tabulon
