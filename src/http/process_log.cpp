/*
 * Builds time-stamped log entries for standard error and writes given text to standard output.
 * Each stream has its own mutex, held until the text has gone out or the write has failed, so a
 * slow reader of one stream does not hold up writers to the other.
 */
#include "http/process_log.hpp"

#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <mutex>

namespace tabulon::http {
namespace {

// A whole buffer to a descriptor; short writes continue, a failure drops the rest.
void writeAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0) {
            // A signal that interrupts the write before any byte went out is no failure; the same
            // bytes are tried again.
            if (errno == EINTR) continue;
            return;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

std::mutex standardOutputLock;
std::mutex standardErrorLock;

void writeStandardError(std::string_view text) {
    std::lock_guard lock(standardErrorLock);
    writeAll(STDERR_FILENO, text);
}

}  // namespace

std::string formatLocalTime(std::chrono::system_clock::time_point when, std::string_view separator) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    localtime_r(&seconds, &local);
    char date[16];
    char time[16];
    std::strftime(date, sizeof date, "%Y/%m/%d", &local);
    std::strftime(time, sizeof time, "%H:%M:%S", &local);
    std::string out(date);
    out += separator;
    out += time;
    return out;
}

void writeStandardOutput(std::string_view text) {
    std::lock_guard lock(standardOutputLock);
    writeAll(STDOUT_FILENO, text);
}

void logProcess(std::string_view message, std::string_view prefix) {
    std::string entry(prefix);
    entry += formatLocalTime(std::chrono::system_clock::now());
    entry += ' ';
    entry += message;
    // The time and a space are already in the entry, so back() is valid even when prefix and
    // message are both empty.
    if (entry.back() != '\n') entry += '\n';
    writeStandardError(entry);
}

}  // namespace tabulon::http
