#pragma once
// The one folder whose files clients may name, when the service is given one. Every file the
// service stats, opens, creates or renames is then reached through the folder's descriptor and
// resolved by the kernel beneath it, so a link swapped in between a check and an open cannot
// lead out.
#include <string>
#include <string_view>

#include "result.hpp"

namespace tabulon {

// "path outside the served folder: <path>"
std::string outsideServedFolder(std::string_view path);

// A file to be written: its folder held open (the file need not exist) and its name in it, with
// symbolic links in the last element followed.
struct PlacedFile {
    PlacedFile(int folderDescriptor, std::string fileName) : folder(folderDescriptor), name(std::move(fileName)) {}
    PlacedFile(PlacedFile&& other) noexcept : folder(other.folder), name(std::move(other.name)) { other.folder = -1; }
    PlacedFile(const PlacedFile&) = delete;
    PlacedFile& operator=(const PlacedFile&) = delete;
    PlacedFile& operator=(PlacedFile&&) = delete;
    ~PlacedFile();

    int folder;  // opened with O_PATH
    std::string name;
};

class ServedFolder {
public:
    // The folder's absolute, link-free path; fails unless it names a folder.
    static Result<ServedFolder> open(const std::string& path);
    ServedFolder(ServedFolder&& other) noexcept : descriptor_(other.descriptor_), path_(std::move(other.path_)) {
        other.descriptor_ = -1;
    }
    ServedFolder(const ServedFolder&) = delete;
    ServedFolder& operator=(const ServedFolder&) = delete;
    ServedFolder& operator=(ServedFolder&&) = delete;
    ~ServedFolder();

    const std::string& path() const { return path_; }

    // Opens a client's path (relative ones from the folder) as open(2) would, but beneath the
    // folder: -1 with errno EXDEV when it leads out, at any step.
    int openBeneath(const std::string& clientPath, int flags) const;
    // The file a save writes; fails with the outside text, or "open <shown>: <reason>".
    Result<PlacedFile> place(const std::string& clientPath, const std::string& shown) const;
    // False only when the path, or a link it passes through, leads out of the folder.
    bool admits(const std::string& clientPath) const;

private:
    ServedFolder(int descriptor, std::string path) : descriptor_(descriptor), path_(std::move(path)) {}
    // The cleaned path relative to the folder; empty when its text alone leaves the folder.
    std::string relative(std::string_view clientPath) const;
    // 0, or the errno of the failure (EXDEV: the path leads out).
    int locate(const std::string& clientPath, int& folder, std::string& name) const;

    int descriptor_;
    std::string path_;
};

// Installed once at start, before serving; read-only afterwards.
void serveBeneath(ServedFolder folder);
// The installed folder, or null: every path the process can reach.
const ServedFolder* servedFolder();

// The file a save to `path` writes, beneath the installed folder when there is one.
Result<PlacedFile> placeFile(const std::string& path, const std::string& shown);

}  // namespace tabulon
