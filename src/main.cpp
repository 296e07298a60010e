#include "http/process_log.hpp"
#include "http/settings.hpp"
#include "service.hpp"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

// The path the running binary was started from, while it still names that very file: started
// again by that path, the process keeps its name, where a start through /proc/self/exe would
// be named "exe".
std::string ownPath() {
    constexpr const char* self = "/proc/self/exe";
    char target[PATH_MAX];
    const ssize_t length = ::readlink(self, target, sizeof target);
    if (length <= 0 || static_cast<std::size_t>(length) == sizeof target) return self;
    std::string path(target, static_cast<std::size_t>(length));
    struct stat running {};
    struct stat named {};
    if (::stat(self, &running) != 0 || ::stat(path.c_str(), &named) != 0 || running.st_dev != named.st_dev ||
        running.st_ino != named.st_ino)
        return self;
    return path;
}

// Workbook requests build hundreds of thousands of small objects; where page faults are dear,
// growing the allocator's heaps a page at a time cost more than the work itself. The allocator
// reads its settings only at start, so the process starts once more with them, unless they were
// given (or the new start fails, which leaves everything as it was).
void startWithAllocatorSettings(char** argv) {
    constexpr const char* variable = "GLIBC_TUNABLES";
    constexpr const char* settings = "glibc.malloc.hugetlb=1:glibc.malloc.top_pad=67108864";
    const char* given = std::getenv(variable);
    if (given && std::string(given).find("glibc.malloc.") != std::string::npos) return;
    std::string value = given && *given ? std::string(given) + ":" + settings : settings;
    if (::setenv(variable, value.c_str(), 1) != 0) return;
    ::execv(ownPath().c_str(), argv);
    ::unsetenv(variable);
    if (given) ::setenv(variable, given, 1);
}

}  // namespace

// Arguments are not read: every setting is an environment variable. An allocation failure
// before serving ends the process, as it would anyway.
int main(int, char** argv) {  // NOLINT(bugprone-exception-escape)
    using namespace tabulon;
    startWithAllocatorSettings(argv);
    Result<http::Settings> settings = http::readSettings(std::getenv);
    const Status status = settings ? Tabulon{std::move(*settings)}.Start() : Status(std::move(settings).takeError());
    if (status) return 0;  // stopped by a signal, every request finished
    http::logProcess("Failed to start service:" + status.error());
    std::_Exit(1);
}
