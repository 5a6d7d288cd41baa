#include "single_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <system_error>

#include "format/single_file.h"
#include "format/text16.h"
#include "pkg_error.h"
#include "pkg_files.h"

namespace fs = std::filesystem;

namespace {

std::string Lower(std::string s) {
    for (char& c : s) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return s;
}

std::string FileName(const fs::path& p) {
    auto u8 = p.filename().u8string();
    return std::string(u8.begin(), u8.end());
}

// Compares what the written file unpacks to with the package's files.
class CompareTarget final : public SingleFileTarget {
public:
    explicit CompareTarget(const std::map<std::u16string, const std::vector<uint8_t>*>& expected)
        : expected_(expected) {}
    ByteSink* Open(std::u16string_view name, uint64_t) override {
        auto it = expected_.find(std::u16string(name));
        current_ = it == expected_.end() ? nullptr : it->second;
        sink_ = VectorSink();
        return &sink_;
    }
    bool Close(bool complete) override {
        if (complete && current_ != nullptr && sink_.Bytes == *current_) ++matched_;
        return true;
    }
    size_t Matched() const { return matched_; }

private:
    const std::map<std::u16string, const std::vector<uint8_t>*>& expected_;
    const std::vector<uint8_t>* current_ = nullptr;
    VectorSink sink_;
    size_t matched_ = 0;
};

// A temporary file beside `out`, created exclusively, removed unless kept.
class TemporaryBeside {
public:
    explicit TemporaryBeside(const fs::path& out) {
        for (unsigned i = 0; i < 1000 && file_ == nullptr; ++i) {
            path_ = out;
            path_ += ".tmp" + std::to_string(i);
#ifdef _WIN32
            file_ = _wfopen(path_.c_str(), L"wbx");
#else
            file_ = std::fopen(path_.c_str(), "wbx");
#endif
            if (file_ == nullptr && errno != EEXIST) break;
        }
        if (file_ == nullptr)
            throw PkgError("cannot create a temporary file beside '" + DisplayPath(out) + "': " + std::strerror(errno));
    }
    ~TemporaryBeside() {
        if (file_ != nullptr) std::fclose(file_);
        if (!kept_) {
            std::error_code ec;
            fs::remove(path_, ec);
        }
    }
    TemporaryBeside(const TemporaryBeside&) = delete;
    TemporaryBeside& operator=(const TemporaryBeside&) = delete;

    void Write(const std::vector<uint8_t>& bytes) {
        const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file_) == bytes.size();
        const bool closed = std::fclose(file_) == 0;
        file_ = nullptr;
        if (!written || !closed) throw PkgError("cannot write '" + DisplayPath(path_) + "'");
    }
    void RenameTo(const fs::path& out) {
        std::error_code ec;
        fs::rename(path_, out, ec);
        if (ec) throw PkgError("cannot rename '" + DisplayPath(path_) + "' to '" + DisplayPath(out) + "': " + ec.message());
        kept_ = true;
    }

private:
    fs::path path_;
    FILE* file_ = nullptr;
    bool kept_ = false;
};

}  // namespace

SingleFileBuild BuildSingleFile(const fs::path& packageDir, const fs::path& setupExe, const fs::path& out) {
    std::error_code ec;
    if (!fs::is_directory(packageDir, ec)) throw PkgError("package folder '" + DisplayPath(packageDir) + "' does not exist");
    const fs::path outAbsolute = fs::absolute(out, ec).lexically_normal();
    if (fs::equivalent(outAbsolute.parent_path(), packageDir, ec))
        throw PkgError("the single-file installer '" + DisplayPath(out) +
                       "' cannot be written into the package folder it carries");

    // Every file of the folder but SETUP.EXE, in the order of their names.
    fs::path folderSetup;
    std::vector<fs::path> files;
    for (const fs::directory_entry& e : fs::directory_iterator(packageDir)) {
        const std::string name = FileName(e.path());
        if (Lower(name) == "setup.exe") {
            folderSetup = e.path();
            continue;
        }
        if (!e.is_regular_file())
            throw PkgError("the package folder holds '" + name + "', which is not a file: a single-file installer "
                           "carries the files of the folder only");
        files.push_back(e.path());
    }
    std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) { return FileName(a) < FileName(b); });

    const fs::path programPath = !setupExe.empty() ? setupExe : folderSetup;
    if (programPath.empty())
        throw PkgError("the package folder '" + DisplayPath(packageDir) +
                       "' holds no SETUP.EXE (a manifest with [build] setup_exe = false leaves it out)");
    const std::vector<uint8_t> program = ReadWholeFile(programPath, "SETUP.EXE");
    {
        MemorySource source(program);
        PeFileLayout layout;
        SingleFileLocation where;
        if (!ReadPeFileLayout(source, layout))
            throw PkgError("'" + DisplayPath(programPath) + "' is not a Windows program");
        if (layout.CertOffset != 0)
            throw PkgError("'" + DisplayPath(programPath) +
                           "' is signed: appending to it breaks its signature; sign the single-file installer instead");
        if (LocateSingleFile(source, where) != SingleFileError::None || where.Present)
            throw PkgError("'" + DisplayPath(programPath) + "' carries data after its image already (a single-file "
                           "installer?); give the plain SETUP.EXE");
    }

    std::vector<std::vector<uint8_t>> contents;
    std::vector<SingleFilePart> parts;
    SingleFileBuild result;
    contents.reserve(files.size());
    for (const fs::path& f : files) {
        contents.push_back(ReadWholeFile(f, "package file"));
        result.Files.push_back(FileName(f));
    }
    std::map<std::u16string, const std::vector<uint8_t>*> expected;
    for (size_t i = 0; i < files.size(); ++i) {
        parts.push_back({Utf8ToU16(result.Files[i]), contents[i]});
        expected[parts.back().Name] = &contents[i];
    }

    VectorSink sink;
    std::string error;
    if (!WriteSingleFile(program, parts, sink, error))
        throw PkgError("cannot build the single-file installer from '" + DisplayPath(packageDir) + "': " + error);

    // What SETUP.EXE will read is proven before it is put in place.
    MemorySource written(sink.Bytes);
    SingleFileLocation where;
    CompareTarget compare(expected);
    if (LocateSingleFile(written, where) != SingleFileError::None || !where.Present ||
        CheckSingleFileData(written, where.Trailer) != SingleFileError::None ||
        UnpackSingleFile(written, where.Trailer, compare) != SingleFileError::None || compare.Matched() != parts.size())
        throw PkgError("the single-file installer did not read back as written");

    TemporaryBeside temporary(outAbsolute);
    temporary.Write(sink.Bytes);
    temporary.RenameTo(outAbsolute);
    result.Size = sink.Bytes.size();
    return result;
}

int RunSingleFile(const std::string& packageDir, const std::string& setupExe, const std::string& out) {
    auto path = [](const std::string& s) { return fs::path(std::u8string(s.begin(), s.end())); };
    SingleFileBuild r = BuildSingleFile(path(packageDir), setupExe.empty() ? fs::path() : path(setupExe), path(out));
    std::printf("single-file installer %s (%llu bytes): SETUP.EXE +", out.c_str(),
                static_cast<unsigned long long>(r.Size));
    for (const auto& f : r.Files) std::printf(" %s", f.c_str());
    std::printf("\n");
    return 0;
}

namespace {

// Keeps every unpacked file in memory.
class MemoryTarget final : public SingleFileTarget {
public:
    explicit MemoryTarget(std::vector<SingleFileContents::File>& files) : files_(files) {}
    ByteSink* Open(std::u16string_view name, uint64_t) override {
        name_ = U16ToUtf8(name);
        sink_ = VectorSink();
        return &sink_;
    }
    bool Close(bool complete) override {
        if (complete) files_.push_back(SingleFileContents::File{name_, std::move(sink_.Bytes)});
        return true;
    }

private:
    std::vector<SingleFileContents::File>& files_;
    std::string name_;
    VectorSink sink_;
};

std::string Hex(std::span<const uint8_t> bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string s;
    for (uint8_t b : bytes) {
        s += kDigits[b >> 4];
        s += kDigits[b & 15];
    }
    return s;
}

}  // namespace

SingleFileContents ReadSingleFileInstaller(std::span<const uint8_t> bytes) {
    SingleFileContents c;
    MemorySource source(bytes);
    SingleFileLocation where;
    SingleFileError error = LocateSingleFile(source, where);
    c.IsSingleFile = where.Present;
    if (!where.Present) return c;
    if (error == SingleFileError::None) {
        c.ProgramSize = where.Trailer.DataOffset;
        c.Sha256 = Hex(where.Trailer.DataSha256);
        error = CheckSingleFileData(source, where.Trailer);
    }
    if (error == SingleFileError::None) {
        MemoryTarget target(c.Files);
        error = UnpackSingleFile(source, where.Trailer, target);
    }
    if (error != SingleFileError::None) {
        c.Error = SingleFileErrorText(error);
        c.Files.clear();
    }
    return c;
}

VerifyReport VerifySingleFile(const fs::path& file) {
    VerifyReport report;
    const std::vector<uint8_t> bytes = ReadWholeFile(file, "single-file installer");
    SingleFileContents c = ReadSingleFileInstaller(bytes);
    if (!c.IsSingleFile) {
        report.Problems.push_back(DisplayPath(file.filename()) +
                                  ": not a package folder nor a single-file installer (a program with a package "
                                  "appended)");
        return report;
    }
    if (!c.Error.empty()) {
        report.Problems.push_back(DisplayPath(file.filename()) + ": " + c.Error);
        return report;
    }
    report.Checked.push_back(DisplayPath(file.filename()) + ": a single-file installer: a program of " +
                             std::to_string(c.ProgramSize) + " bytes and " + std::to_string(c.Files.size()) +
                             " package files, proven by their SHA-256 " + c.Sha256);
    // The files go into a fresh folder and are checked as the package
    // folder SETUP.EXE would run from, with the program as its SETUP.EXE.
    StagingFolder folder(fs::temp_directory_path() / "pkgtool-verify");
    for (const auto& f : c.Files) {
        WriteWholeFile(folder.Path() / fs::path(std::u8string(f.Name.begin(), f.Name.end())), f.Bytes);
    }
    const auto programSize = static_cast<size_t>(c.ProgramSize);  // within `bytes`: the trailer was found there
    WriteWholeFile(folder.Path() / "SETUP.EXE", std::span<const uint8_t>(bytes.data(), programSize));
    VerifyReport package = VerifyPackage(folder.Path());
    report.Checked.insert(report.Checked.end(), package.Checked.begin(), package.Checked.end());
    report.Problems.insert(report.Problems.end(), package.Problems.begin(), package.Problems.end());
    return report;
}
