/*
 * Builds one executable out of a setup program and a package folder, and reads such an executable
 * back to unpack or verify it. Building runs in a fixed order: collect and sort the files, write
 * everything to a temporary file, patch the seal and checksum into the front, read the result
 * back, then rename it. The reading paths share the steps locate, check the data, unpack, and the
 * later steps use the trailer that the first one fills in. Unpacking pushes each file through a
 * target object, so one unpacker serves comparing with the sources, keeping in memory and writing
 * to a folder.
 */
#include "single_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <system_error>

#include "file_streams.h"
#include "format/single_file.h"
#include "format/text16.h"
#include "pe_image.h"
#include "pkg_error.h"
#include "pkg_files.h"

namespace fs = std::filesystem;

namespace {

// Whether the program in front of the data is sealed with the trailer's
// SHA-256: what SETUP.EXE asks of its own image before it takes the data.
std::string SealProblem(ByteSource& file, const SingleFileTrailer& trailer) {
    // The offset comes from the file being examined, so it is bounded before it sizes the buffer
    // below. An offset of exactly 67108864 bytes passes and one more is refused.
    if (trailer.DataOffset > 64 * 1024 * 1024) return "the program in front of the package is too large";
    std::vector<uint8_t> program(static_cast<size_t>(trailer.DataOffset));
    if (!file.Read(0, program.data(), program.size())) return "the program in front of the package cannot be read";
    SingleFileSeal seal{};
    const std::string problem = ReadSingleFileSeal(program, seal);
    if (!problem.empty()) return "the program in front of the package " + problem;
    if (seal.Sealed != 1) return "the program in front of the package is not sealed for it";
    uint8_t digest[kSha256Size];
    // The digest is computed afresh from the trailer found in the file, so a change to either the
    // trailer or the sealed value shows up as a mismatch.
    SingleFileTrailerSha256(trailer, digest);
    if (!std::equal(std::begin(seal.TrailerSha256), std::end(seal.TrailerSha256), std::begin(digest)))
        return "the program in front of the package is sealed for another package";
    return {};
}

// The build needs only yes or no here, while VerifySingleFile calls SealProblem itself to report
// the reason.
bool SealMatches(ByteSource& file, const SingleFileTrailer& trailer) { return SealProblem(file, trailer).empty(); }

// Folds ASCII letters only, independent of the locale, so "SETUP.EXE" becomes "setup.exe" while
// the bytes of UTF-8 sequences stay as they are.
std::string Lower(std::string s) {
    for (char& c : s) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return s;
}

// Returns the last path component as UTF-8 bytes. Going through u8string keeps names outside the
// Windows code page intact, which path::string would not.
std::string FileName(const fs::path& p) {
    auto u8 = p.filename().u8string();
    return std::string(u8.begin(), u8.end());
}

// Compares what the written file unpacks to with the package's files,
// piece by piece as it comes, against the files themselves.
class CompareTarget final : public SingleFileTarget {
public:
    // The map is held by reference and its pointers are borrowed, so the map and the sources must
    // outlive this object.
    explicit CompareTarget(const std::map<std::u16string, FileSource*>& expected) : expected_(expected) {}
    // One sink is reset and reused for each file, which works because a file is closed before the
    // next is opened. A name the package does not have gets a sink without a source, which can
    // never count as a match.
    ByteSink* Open(std::u16string_view name, uint64_t) override {
        auto it = expected_.find(std::u16string(name));
        sink_ = CompareSink(it == expected_.end() ? nullptr : it->second);
        return &sink_;
    }
    // A mismatch does not stop the unpacking: it only leaves the count short. The caller must
    // therefore compare Matched() with the number of files it expects.
    bool Close(bool complete) override {
        if (complete && sink_.Matches()) ++matched_;
        return true;
    }
    size_t Matched() const { return matched_; }

private:
    class CompareSink final : public ByteSink {
    public:
        explicit CompareSink(FileSource* expected = nullptr) : expected_(expected) {}
        // Reads the same range of the source in pieces of at most 16384 bytes, so a block of 40000
        // bytes is compared as 16384, 16384 and 7232. After the first difference the remaining
        // data is accepted without being looked at, since the result is already settled.
        bool Write(std::span<const uint8_t> bytes) override {
            if (expected_ == nullptr || !same_) return true;
            uint8_t piece[16384];
            while (!bytes.empty() && same_) {
                const size_t n = std::min(bytes.size(), sizeof piece);
                same_ = expected_->Read(at_, piece, n) && std::memcmp(piece, bytes.data(), n) == 0;
                at_ += n;
                bytes = bytes.subspan(n);
            }
            return true;
        }
        // The position must have reached the end of the source as well: output that is merely a
        // correct beginning of the file has no differing byte, yet is not a match.
        bool Matches() const { return expected_ != nullptr && same_ && at_ == expected_->Size(); }

    private:
        FileSource* expected_;
        uint64_t at_ = 0;
        bool same_ = true;
    };

    const std::map<std::u16string, FileSource*>& expected_;
    CompareSink sink_;
    size_t matched_ = 0;
};

// A temporary file beside `out`, created exclusively, removed unless kept.
class TemporaryBeside {
public:
    // Tries the names out.tmp0 to out.tmp999. The "x" mode makes creation fail if the name exists,
    // so a file that belongs to someone else is not overwritten. The empty file is closed at once
    // and holds the name until the sink opens it by path.
    explicit TemporaryBeside(const fs::path& out) {
        for (unsigned i = 0; i < 1000; ++i) {
            path_ = out;
            path_ += ".tmp" + std::to_string(i);
#ifdef _WIN32
            FILE* f = _wfopen(path_.c_str(), L"wbx");
#else
            FILE* f = std::fopen(path_.c_str(), "wbx");
#endif
            if (f != nullptr) {
                std::fclose(f);
                created_ = true;
                break;
            }
            // Only a name already taken is worth another number. Other errors, such as a missing
            // folder or no write permission, would repeat for each name.
            if (errno != EEXIST) break;
        }
        if (!created_)
            throw PkgError("cannot create a temporary file beside '" + DisplayPath(out) + "': " + std::strerror(errno));
    }
    // Runs while an exception may be unwinding, so the removal uses the overload that reports
    // through an error code instead of throwing.
    ~TemporaryBeside() {
        if (!kept_) {
            std::error_code ec;
            fs::remove(path_, ec);
        }
    }
    // Two copies would each try to remove the same file, so copying is ruled out.
    TemporaryBeside(const TemporaryBeside&) = delete;
    TemporaryBeside& operator=(const TemporaryBeside&) = delete;

    const fs::path& Path() const { return path_; }
    void RenameTo(const fs::path& out) {
        std::error_code ec;
        fs::rename(path_, out, ec);
        if (ec) throw PkgError("cannot rename '" + DisplayPath(path_) + "' to '" + DisplayPath(out) + "': " + ec.message());
        // Set only after the rename has succeeded. If it fails, the flag stays false and the
        // destructor clears the temporary file away.
        kept_ = true;
    }

private:
    fs::path path_;
    bool created_ = false;
    bool kept_ = false;
};

}  // namespace

SingleFileBuild BuildSingleFile(const fs::path& packageDir, const fs::path& setupExe, const fs::path& out,
                                unsigned jobs) {
    std::error_code ec;
    if (!fs::is_directory(packageDir, ec)) throw PkgError("package folder '" + DisplayPath(packageDir) + "' does not exist");
    // Making the path absolute gives a bare file name a real parent folder, which the next check
    // and the temporary file depend on. If that parent does not exist, equivalent yields false and
    // the failure surfaces when the temporary file is created.
    const fs::path outAbsolute = fs::absolute(out, ec).lexically_normal();
    if (fs::equivalent(outAbsolute.parent_path(), packageDir, ec))
        throw PkgError("the single-file installer '" + DisplayPath(out) +
                       "' cannot be written into the package folder it carries");

    // Every file of the folder but SETUP.EXE, in the order of their names.
    fs::path folderSetup;
    std::vector<fs::path> files;
    for (const fs::directory_entry& e : fs::directory_iterator(packageDir)) {
        const std::string name = FileName(e.path());
        // The folder's program is remembered but kept out of the file list even when setupExe
        // names another one, because the program goes in front of the data and not among the
        // package files.
        if (Lower(name) == "setup.exe") {
            folderSetup = e.path();
            continue;
        }
        if (!e.is_regular_file())
            throw PkgError("the package folder holds '" + name + "', which is not a file: a single-file installer "
                           "carries the files of the folder only");
        files.push_back(e.path());
    }
    // SETUP.DA_ last and stored as it is (it is compressed already):
    // SETUP.EXE writes the small files out, then reads the archive in place
    // from where the walk of the files ends.
    auto archiveLast = [](const fs::path& p) { return Lower(FileName(p)) == "setup.da_"; };
    // Directory iteration has no defined order, so sorting is what makes the same folder give the
    // same file. Names compare byte by byte, which puts upper-case ASCII letters before lower-case
    // ones, and the archive goes behind them all whatever its name would say.
    std::sort(files.begin(), files.end(), [&](const fs::path& a, const fs::path& b) {
        if (archiveLast(a) != archiveLast(b)) return archiveLast(b);
        return FileName(a) < FileName(b);
    });

    const fs::path programPath = !setupExe.empty() ? setupExe : folderSetup;
    if (programPath.empty())
        throw PkgError("the package folder '" + DisplayPath(packageDir) +
                       "' holds no SETUP.EXE (a manifest with [build] setup_exe = false leaves it out)");
    // The program is small (the runtime); the package files are streamed.
    const std::vector<uint8_t> program = ReadWholeFile(programPath, "SETUP.EXE");
    MemorySource programSource(program);
    {
        PeFileLayout layout;
        SingleFileLocation where;
        if (!ReadPeFileLayout(programSource, layout))
            throw PkgError("'" + DisplayPath(programPath) + "' is not a Windows program");
        if (layout.CertOffset != 0)
            throw PkgError("'" + DisplayPath(programPath) +
                           "' is signed: appending to it breaks its signature; sign the single-file installer instead");
        // A plain program must come back with no error and nothing present. Either an error or an
        // existing package is refused, so a second package is not stacked on a first.
        if (LocateSingleFile(programSource, where) != SingleFileError::None || where.Present)
            throw PkgError("'" + DisplayPath(programPath) + "' carries data after its image already (a single-file "
                           "installer?); give the plain SETUP.EXE");
    }

    // The sources are held through pointers so that their addresses survive the growth of this
    // vector. Both the parts and the map used for comparing keep those raw addresses until the end
    // of the function.
    std::vector<std::unique_ptr<FileSource>> sources;
    std::vector<SingleFileSourcePart> parts;
    std::map<std::u16string, FileSource*> expected;
    SingleFileBuild result;
    for (const fs::path& f : files) {
        sources.push_back(std::make_unique<FileSource>(f, "package file"));
        result.Files.push_back(FileName(f));
        parts.push_back({Utf8ToU16(result.Files.back()), sources.back().get(), archiveLast(f)});
        expected[parts.back().Name] = sources.back().get();
    }

    // Declared before the sink and the reader of the written file, so on an exception those are
    // destroyed first and the removal comes last.
    TemporaryBeside temporary(outAbsolute);
    // The seal depends on the trailer, which is known only after all the data is written. The file
    // is therefore first written with the unsealed program, and this copy is patched and put over
    // it afterwards.
    std::vector<uint8_t> sealed = program;
    {
        FileSink sink(temporary.Path());
        std::string error;
        SingleFileTrailer trailer{};
        if (!WriteSingleFile(programSource, parts, sink, error, jobs, &trailer)) {
            // If the sink itself failed, closing it gives it the chance to raise its own, more
            // exact error before the general one below.
            if (!sink.Error().empty()) sink.Close();
            throw PkgError("cannot build the single-file installer from '" + DisplayPath(packageDir) + "': " + error);
        }
        // The program in front of the data carries the SHA-256 of the
        // trailer (which names the chunk list, which names every chunk) in
        // its own image, where SETUP.EXE reads it from memory: a file put
        // under its name after it started is not taken for its package.
        uint8_t trailerSha256[kSha256Size];
        SingleFileTrailerSha256(trailer, trailerSha256);
        const std::string problem = SealSingleFileProgram(sealed, trailerSha256);
        if (!problem.empty()) throw PkgError("'" + DisplayPath(programPath) + "' " + problem);
        // The checksum is set after the seal, because sealing changes bytes that the checksum
        // covers.
        if (!SetPeChecksum(sealed)) throw PkgError("'" + DisplayPath(programPath) + "' has no optional header");
        sink.WriteAt(0, sealed);
        result.Size = sink.Size();
        sink.Close();
    }

    // What SETUP.EXE will read is proven before it is put in place: read
    // back from the disk and compared with the package's files.
    FileSource written(temporary.Path(), "single-file installer");
    SingleFileLocation where;
    CompareTarget compare(expected);
    // The order of these tests matters: each one after the locating step uses the trailer it
    // found, and || stops at the first failure. The last test catches what the others cannot: with
    // 5 package files and one that differs from its source, only 4 match and the build is given up
    // before the rename.
    if (written.Size() != result.Size || LocateSingleFile(written, where) != SingleFileError::None || !where.Present ||
        !SealMatches(written, where.Trailer) || CheckSingleFileData(written, where.Trailer) != SingleFileError::None ||
        UnpackSingleFile(written, where.Trailer, compare) != SingleFileError::None || compare.Matched() != parts.size())
        throw PkgError("the single-file installer did not read back as written");
    temporary.RenameTo(outAbsolute);
    return result;
}

int RunSingleFile(const std::string& packageDir, const std::string& setupExe, const std::string& out, unsigned jobs) {
    // The strings are taken as UTF-8. Building the path from a u8string keeps Windows from reading
    // them in its ANSI code page.
    auto path = [](const std::string& s) { return fs::path(std::u8string(s.begin(), s.end())); };
    // A PkgError from the build passes through to the caller, so the lines after this call run
    // only once the finished file is in place.
    SingleFileBuild r =
        BuildSingleFile(path(packageDir), setupExe.empty() ? fs::path() : path(setupExe), path(out), jobs);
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
    // A file that did not unpack completely is dropped. Moving the bytes out is fine because Open
    // starts each file with a new sink.
    bool Close(bool complete) override {
        if (complete) files_.push_back(SingleFileContents::File{name_, std::move(sink_.Bytes)});
        return true;
    }

private:
    std::vector<SingleFileContents::File>& files_;
    std::string name_;
    VectorSink sink_;
};

// Writes two lower-case digits per byte, the high half first, so 0x0f gives "0f" and a SHA-256
// gives 64 characters.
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
    // For input without appended data Error stays empty, so callers must look at IsSingleFile
    // before they take an empty Error as success.
    if (!where.Present) return c;
    // Each step runs only if the previous one succeeded, so the error reported at the end is the
    // first that occurred. Size and hash are filled in before the data is checked and remain
    // available when that check fails.
    if (error == SingleFileError::None) {
        c.ProgramSize = where.Trailer.DataOffset;
        c.Sha256 = Hex(where.Trailer.ChunkListSha256);
        error = CheckSingleFileData(source, where.Trailer);
    }
    if (error == SingleFileError::None) {
        MemoryTarget target(c.Files);
        error = UnpackSingleFile(source, where.Trailer, target);
    }
    if (error != SingleFileError::None) {
        c.Error = SingleFileErrorText(error);
        // Files unpacked before the error are discarded, so a caller gets either the complete set
        // or none.
        c.Files.clear();
    }
    return c;
}

namespace {

// Writes each unpacked file into a folder as it comes.
class FolderTarget final : public SingleFileTarget {
public:
    explicit FolderTarget(const fs::path& dir) : dir_(dir) {}
    ByteSink* Open(std::u16string_view name, uint64_t) override {
        const std::string utf8 = U16ToUtf8(name);
        path_ = dir_ / fs::path(std::u8string(utf8.begin(), utf8.end()));
        // The failure is turned into a null sink, the way this interface reports that a file
        // cannot be opened, instead of letting an exception run through the unpacker.
        try {
            sink_ = std::make_unique<FileSink>(path_);
        } catch (const PkgError&) {
            return nullptr;
        }
        return sink_.get();
    }
    // Closing can fail as well, for example when the last bytes do not fit on the disk, so a file
    // counts only when it is both complete and closed without error. Otherwise the partial file is
    // removed, after the sink is released, since Windows may refuse to delete an open file.
    bool Close(bool complete) override {
        bool ok = true;
        try {
            sink_->Close();
        } catch (const PkgError&) {
            ok = false;
        }
        sink_.reset();
        if (complete && ok) {
            ++files_;
        } else {
            std::error_code ec;
            fs::remove(path_, ec);
        }
        return ok;
    }
    size_t Files() const { return files_; }

private:
    fs::path dir_;
    fs::path path_;
    std::unique_ptr<FileSink> sink_;
    size_t files_ = 0;
};

}  // namespace

VerifyReport VerifySingleFile(const fs::path& file) {
    VerifyReport report;
    FileSource source(file, "single-file installer");
    SingleFileLocation where;
    SingleFileError error = LocateSingleFile(source, where);
    // Presence is tested before the error code, so a file that is no installer at all gets its own
    // message, while a damaged installer gets the text of its error below.
    if (!where.Present) {
        report.Problems.push_back(DisplayPath(file.filename()) +
                                  ": not a package folder nor a single-file installer (a program with a package "
                                  "appended)");
        return report;
    }
    if (error == SingleFileError::None) error = CheckSingleFileData(source, where.Trailer);
    if (error != SingleFileError::None) {
        report.Problems.push_back(DisplayPath(file.filename()) + ": " + SingleFileErrorText(error));
        return report;
    }
    // The seal is checked after the data: the data check ties the chunks to the trailer, and the
    // seal then ties the trailer to the program in front.
    if (const std::string seal = SealProblem(source, where.Trailer); !seal.empty()) {
        report.Problems.push_back(DisplayPath(file.filename()) + ": " + seal +
                                  " (SETUP.EXE would refuse to run it)");
        return report;
    }
    // The files go into a fresh folder as they are unpacked and are checked
    // as the package folder SETUP.EXE would run from, with the program as
    // its SETUP.EXE.
    StagingFolder folder(fs::temp_directory_path() / "pkgtool-verify");
    FolderTarget target(folder.Path());
    error = UnpackSingleFile(source, where.Trailer, target);
    if (error != SingleFileError::None) {
        report.Problems.push_back(DisplayPath(file.filename()) + ": " + SingleFileErrorText(error));
        return report;
    }
    report.Checked.push_back(DisplayPath(file.filename()) + ": a single-file installer: a program of " +
                             std::to_string(where.Trailer.DataOffset) + " bytes and " +
                             std::to_string(target.Files()) + " package files, proven chunk by chunk by the SHA-256 of " +
                             std::to_string(where.Trailer.ChunkCount) + " chunks, listed with SHA-256 " +
                             Hex(where.Trailer.ChunkListSha256));
    {
        // The program: the bytes before the appended data.
        FileSink program(folder.Path() / "SETUP.EXE");
        std::vector<uint8_t> piece(256 * 1024);
        // Copies the program in pieces of up to 262144 bytes, so 600000 bytes go as 262144, 262144
        // and 75712. The minimum is taken in 64 bits before narrowing, so a large offset is not
        // cut short.
        for (uint64_t at = 0; at < where.Trailer.DataOffset;) {
            const auto n = static_cast<size_t>(std::min<uint64_t>(piece.size(), where.Trailer.DataOffset - at));
            if (!source.Read(at, piece.data(), n)) throw PkgError("cannot read '" + DisplayPath(file) + "'");
            program.Write({piece.data(), n});
            at += n;
        }
        // Closed before VerifyPackage reads the folder, so that the whole program is on the disk
        // by then.
        program.Close();
    }
    VerifyReport package = VerifyPackage(folder.Path());
    // The findings about the folder are added behind those about the container, so one report
    // covers both layers.
    report.Checked.insert(report.Checked.end(), package.Checked.begin(), package.Checked.end());
    report.Problems.insert(report.Problems.end(), package.Problems.begin(), package.Problems.end());
    return report;
}
