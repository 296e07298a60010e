// Stands in for libFuzzer in ordinary builds: runs the target over every file of the folders
// named on the command line, so CTest keeps checking each corpus with the project's compiler.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;

bool listFiles(const char* folder, std::vector<fs::path>& out) {
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        if (it->is_regular_file(error)) out.push_back(it->path());
    if (error) std::fprintf(stderr, "%s: %s\n", folder, error.message().c_str());
    return !error;
}

// An exact-size heap copy, as libFuzzer passes it, so a sanitizer sees any read past the end.
bool replay(const fs::path& path) {
    std::error_code error;
    const std::uintmax_t size = fs::file_size(path, error);
    std::FILE* file = error ? nullptr : std::fopen(path.c_str(), "rb");
    if (!file) {
        std::fprintf(stderr, "%s: cannot be read\n", path.c_str());
        return false;
    }
    const auto bytes = std::make_unique<std::uint8_t[]>(size);
    const bool read = std::fread(bytes.get(), 1, size, file) == size;
    std::fclose(file);
    if (!read) {
        std::fprintf(stderr, "%s: short read\n", path.c_str());
        return false;
    }
    std::printf("%s\n", path.c_str());
    std::fflush(stdout);  // names the input should the target crash on it
    LLVMFuzzerTestOneInput(bytes.get(), size);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<fs::path> inputs;
    for (int i = 1; i < argc; ++i)
        if (!listFiles(argv[i], inputs)) return 1;
    if (inputs.empty()) {
        std::fprintf(stderr, "no inputs to replay\n");
        return 1;
    }
    std::sort(inputs.begin(), inputs.end());
    for (const fs::path& path : inputs)
        if (!replay(path)) return 1;
    std::printf("%zu inputs replayed\n", inputs.size());
    return 0;
}
