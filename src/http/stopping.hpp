#pragma once
// Whether the server is stopping: replies then close their connection, so that clients go
// elsewhere for their next request.
namespace tabulon::http {

bool stopping();
void beginStopping();

}  // namespace tabulon::http
