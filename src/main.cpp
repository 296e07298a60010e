#include "http/process_log.hpp"
#include "tabulon.hpp"

#include <cstdlib>

int main() {
    const char* port = std::getenv("PORT");
    tabulon::Tabulon service{(port && *port) ? port : "8080"};
    const tabulon::Status status = service.Start();
    tabulon::http::logProcess("Failed to start service:" + status.error());
    std::_Exit(1);
}
