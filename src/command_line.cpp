/*
 * Turns command-line arguments into environment variables by way of one table of flags, from which
 * the usage line and the help text are also built. applyCommandLine looks up each argument, finds
 * its value and stores it with setenv, so a setting reaches its reader through the environment. It
 * therefore has to run before those variables are read and while no other thread uses the
 * environment.
 */
#include "command_line.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string_view>

#ifndef TABULON_VERSION
#error "TABULON_VERSION comes from the build"
#endif

namespace tabulon {
namespace {

struct Flag {
    std::string_view name;
    std::string_view variable;
    std::string_view value;  // how the help names the value
    std::string_view help;
    bool valueIsFile = false;  // the variable takes the file's content, so secrets stay off `ps`
};

// The size has to match the rows: a larger one adds blank flags, which the help would print and an
// empty argument would match.
constexpr std::array<Flag, 13> flags = {{
    {"--port", "PORT", "N", "TCP port on every interface (default 8080)"},
    {"--listen", "TABULON_LISTEN", "HOST:PORT", "address to listen on instead"},
    {"--root", "TABULON_ROOT", "DIR", "serve only workbooks inside this folder"},
    {"--token-file", "TABULON_TOKEN", "FILE", "require the bearer token this file holds", true},
    {"--allowed-origins", "TABULON_ALLOWED_ORIGINS", "LIST", "origins that may call from a browser"},
    {"--allowed-hosts", "TABULON_ALLOWED_HOSTS", "LIST", "Host header values accepted"},
    {"--max-body-mb", "TABULON_MAX_BODY_MB", "N", "largest request body"},
    {"--header-timeout-s", "TABULON_HEADER_TIMEOUT_S", "N", "time a client has to send its headers"},
    {"--idle-timeout-s", "TABULON_IDLE_TIMEOUT_S", "N", "time an idle connection stays open"},
    {"--memory-mb", "TABULON_MEMORY_MB", "N", "memory budget (default: three quarters of the machine's)"},
    {"--drain-s", "TABULON_DRAIN_S", "N", "on SIGTERM, time requests in flight may take (default 30)"},
    {"--log-format", "TABULON_LOG_FORMAT", "text|json", "access log: the line (default) or one JSON object"},
    {"--cache-mb", "TABULON_CACHE_MB", "N", "memory for workbooks kept between reads (default 256; 0: none)"},
}};

const Flag* findFlag(std::string_view name) {
    for (const Flag& flag : flags) {
        if (flag.name == name) return &flag;
    }
    return nullptr;
}

Result<std::string> readValueFile(const Flag& flag, const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return makeError(std::string(flag.name) + ": cannot read " + path + ": " + std::strerror(errno));
    std::ostringstream content;
    // An empty file sets content's failbit here; the string then stays empty and is refused below.
    content << in.rdbuf();
    std::string value = content.str();
    // One final line break, as editors leave it, is not part of the value.
    if (value.ends_with('\n')) value.pop_back();
    // Takes off a CRLF ending: "abc\r\n" gives "abc", while "abc\n\n" keeps one line feed.
    if (value.ends_with('\r')) value.pop_back();
    if (value.empty()) return makeError(std::string(flag.name) + ": " + path + " is empty");
    return value;
}

}  // namespace

// Applies the arguments in order, so the last of a repeated flag wins. An error, --help or
// --version returns at once and leaves the variables of earlier flags set.
Result<CommandLineAction> applyCommandLine(const std::vector<std::string>& arguments) {
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--help" || argument == "-h") return CommandLineAction::printHelp;
        if (argument == "--version") return CommandLineAction::printVersion;
        const std::size_t equals = argument.find('=');
        // Without an equals sign the count is npos and the whole argument is the name. Only the
        // first sign splits, so "--root=/a=b" gives "/a=b".
        const Flag* flag = findFlag(std::string_view(argument).substr(0, equals));
        if (!flag) return makeError("unknown flag " + argument);
        std::string value;
        if (equals != std::string::npos) {
            value = argument.substr(equals + 1);
        } else if (i + 1 < arguments.size()) {
            // Moves the index past the value, which is taken as it stands even if it looks like a
            // flag.
            value = arguments[++i];
        } else {
            return makeError("flag " + argument + " needs a value");
        }
        if (flag->valueIsFile) {
            Result<std::string> content = readValueFile(*flag, value);
            RETURN_IF_ERROR(content);
            value = std::move(*content);
        }
        // The copy supplies the terminating null that a string_view does not promise; the 1 lets a
        // flag replace an inherited variable.
        if (::setenv(std::string(flag->variable).c_str(), value.c_str(), 1) != 0) {
            return makeError(std::string(flag->name) + ": " + std::strerror(errno));
        }
    }
    return CommandLineAction::serve;
}

std::string usageLine() {
    std::string line = "usage: tabulon [--help] [--version]";
    for (const Flag& flag : flags) line += " [" + std::string(flag.name) + " " + std::string(flag.value) + "]";
    return line + "\n";
}

std::string helpText() {
    std::string text = "tabulon " TABULON_VERSION ": reads and writes spreadsheet workbooks over HTTP.\n\n";
    text += usageLine();
    text += "\nEach flag sets the environment variable named beside it, which may be given instead.\n\n";
    for (const Flag& flag : flags) {
        std::string left = "  " + std::string(flag.name) + " " + std::string(flag.value);
        // Pads to 34 columns, with at least one space: "  --port N" is 10 long and gets 24 more.
        left.resize(std::max<std::size_t>(left.size() + 1, 34), ' ');
        text += left + std::string(flag.help) + " [" + std::string(flag.variable) + "]\n";
    }
    text += "\n  --help                          this text\n  --version                       the version\n";
    return text;
}

std::string versionText() { return "tabulon " TABULON_VERSION "\n"; }

}  // namespace tabulon
