// Fixtures of the pkgtool tests: a temporary folder and small files.
#pragma once

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "builder.h"
#include "mini_setup_exe.h"
#include "pkg_files.h"

namespace fs = std::filesystem;

class TempDir {
public:
    TempDir() {
        std::random_device rd;
        for (;;) {
            path_ = fs::temp_directory_path() / ("pkgtool-test-" + std::to_string(rd()));
            if (fs::create_directory(path_)) break;
        }
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const fs::path& Path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }

private:
    fs::path path_;
};

inline void WriteText(const fs::path& p, std::string_view text) {
    fs::create_directories(p.parent_path());
    WriteWholeFile(p, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

inline std::vector<uint8_t> ReadBytes(const fs::path& p) { return ReadWholeFile(p, "test file"); }

inline std::string SourceDir() { return SETUP_SOURCE_DIR; }

// What a test build takes besides its manifest: stand-ins for SETUP.EXE
// and PNUNS20.EXE written into `dir`, nothing looked for anywhere else and
// no SOURCE_DATE_EPOCH, whatever the environment holds.
inline BuildInputs TestInputs(const fs::path& dir) {
    fs::create_directories(dir);
    WriteWholeFile(dir / "SETUP.EXE", MiniSetupExe{}.Bytes());
    WriteWholeFile(dir / "PNUNS20.EXE", MiniSetupExe{}.Bytes());
    BuildInputs in;
    in.SetupExe = dir / "SETUP.EXE";
    in.Uninstaller = dir / "PNUNS20.EXE";
    return in;
}

inline std::string EnglishSource() { return SourceDir() + "/languages/english.toml"; }

// A complete 2x2 24-bit BMP file.
inline std::vector<uint8_t> SmallBmp() {
    std::vector<uint8_t> b(14 + 40 + 16, 0);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    b[0] = 'B';
    b[1] = 'M';
    put32(2, static_cast<uint32_t>(b.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, 2);
    put32(22, 2);
    b[26] = 1;
    b[28] = 24;
    for (size_t i = 54; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i);
    return b;
}

// Lines of a text numbered from 1: the number of the first line holding `needle`.
inline int LineOf(std::string_view text, std::string_view needle) {
    size_t at = text.find(needle);
    if (at == std::string_view::npos) return -1;
    int line = 1;
    for (size_t i = 0; i < at; ++i) line += text[i] == '\n';
    return line;
}
