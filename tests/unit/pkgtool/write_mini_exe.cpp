// Writes the stand-in SETUP.EXE of the pkgtool tests (mini_setup_exe.h)
// to the path given, for the tests of the command line.
#include <cstdio>

#include "mini_setup_exe.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: write_mini_exe PATH\n");
        return 2;
    }
    const std::vector<uint8_t> bytes = MiniSetupExe{}.Bytes();
    FILE* f = std::fopen(argv[1], "wb");
    if (f == nullptr) return 1;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok ? 0 : 1;
}
