#include "command_line.hpp"
#include "http/process_log.hpp"
#include "http/settings.hpp"
#include "service.hpp"

#include <unistd.h>

#include <cstdlib>
#include <string>

namespace {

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
    ::execv("/proc/self/exe", argv);
    ::unsetenv(variable);
    if (given) ::setenv(variable, given, 1);
}

}  // namespace

// An allocation failure before serving ends the process, as it would anyway.
int main(int argc, char** argv) {  // NOLINT(bugprone-exception-escape)
    using namespace tabulon;
    // Flags become environment settings first, so that the new start below sees them too.
    const Result<CommandLineAction> action = applyCommandLine({argv + 1, argv + argc});
    if (!action) {
        http::writeStandardError("tabulon: " + action.error() + "\n" + usageLine());
        return 2;
    }
    if (*action == CommandLineAction::printHelp) return http::writeStandardOutput(helpText()), 0;
    if (*action == CommandLineAction::printVersion) return http::writeStandardOutput(versionText()), 0;

    startWithAllocatorSettings(argv);
    Result<http::Settings> settings = http::readSettings(std::getenv);
    const Status status = settings ? Tabulon{std::move(*settings)}.Start() : Status(std::move(settings).takeError());
    if (status) return 0;  // stopped by a signal, every request finished
    http::logProcess("Failed to start service:" + status.error());
    std::_Exit(1);
}
