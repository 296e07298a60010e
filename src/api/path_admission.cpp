#include "api/path_admission.hpp"

#include "http/response.hpp"
#include "files/served_folder.hpp"

namespace tabulon {

bool admitClientPath(http::Context& ctx, const std::string& path) {
    const ServedFolder* folder = servedFolder();
    if (!folder || folder->admits(path)) return true;
    http::renderResponse(ctx, 403, http::failureResponse(outsideServedFolder(path)));
    return false;
}

}  // namespace tabulon
