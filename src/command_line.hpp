#pragma once
// The command line: --help, --version, and flags that stand for the environment settings of the
// same meaning, so that a flag and its variable are one setting.
#include "result.hpp"

#include <string>
#include <vector>

namespace tabulon {

enum class CommandLineAction { serve, printHelp, printVersion };

// Sets the variable of every flag given ("--port 8081" or "--port=8081"); refuses an unknown
// flag, a flag without its value, and a value file that cannot be read.
Result<CommandLineAction> applyCommandLine(const std::vector<std::string>& arguments);

std::string usageLine();
std::string helpText();
std::string versionText();

}  // namespace tabulon
