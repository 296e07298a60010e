/*
 * Checks a client path against the served folder; a null folder sets no limit, so any path passes.
 */
#include "api/path_admission.hpp"

#include "files/served_folder.hpp"

namespace tabulon {

std::optional<Failure> refusalOfOutsidePath(const std::string& path) {
    const ServedFolder* folder = servedFolder();
    if (!folder || folder->admits(path)) return std::nullopt;
    return Failure{403, outsideServedFolder(path), "forbidden"};
}

}  // namespace tabulon
