#pragma once
// Replacing a file so that readers see either the old content or the new, never a mix.
#include <string>
#include <string_view>

#include "result.hpp"

namespace tabulon {

// Writes the bytes to a new file in the target's folder, flushes it to disk and renames it over
// the target. A symbolic link is followed to the file it names, so the link stays a link. An
// existing target keeps its permission bits and, where the process may set it, its owner; a new
// one gets 0666 less the umask. A target this process may not write is refused even though the
// rename could replace it. On failure the old file is untouched and no temporary file remains.
// `path` is used as given (beneath the served folder when there is one) and also shown in the
// error texts ("open <path>: <reason>"). Temporary files that no live save holds in the target's
// folder, left by a killed process, are removed first.
Status replaceFileAtomically(const std::string& path, std::string_view bytes);

}  // namespace tabulon
