#pragma once
// Closes a session when the handler that opened it returns, after its reply has been written.
#include "workbook/session.hpp"

namespace tabulon {

class SessionGuard {
public:
    explicit SessionGuard(WorkbookSession& session) : session_(session) {}
    SessionGuard(const SessionGuard&) = delete;
    SessionGuard& operator=(const SessionGuard&) = delete;
    // A failure to close only goes to the process log: the reply has been sent.
    ~SessionGuard();

private:
    WorkbookSession& session_;
};

}  // namespace tabulon
