// Stands in for libFuzzer's main: runs a target once on each file of a folder.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <set>
#include <vector>

#include "support/files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <folder of inputs>\n", argv[0]);
        return 2;
    }
    const std::set<std::filesystem::path> files(std::filesystem::directory_iterator(argv[1]), {});
    for (const auto& file : files) {
        std::fprintf(stderr, "%s\n", file.c_str());
        const std::string content = support::readFile(file);
        // Without a string's spare room and terminator, in which a read past the end would go unnoticed.
        const std::vector<uint8_t> input(content.begin(), content.end());
        LLVMFuzzerTestOneInput(input.data(), input.size());
    }
    return files.empty() ? 1 : 0;
}
