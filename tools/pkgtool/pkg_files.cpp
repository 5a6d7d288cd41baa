#include "pkg_files.h"

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <random>
#include <set>
#include <system_error>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#include <signal.h>
#include <unistd.h>
#endif

#include "pkg_error.h"

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kUnixEpochAsFileTime = 116444736000000000ull;  // 1970-01-01 in 100-ns units since 1601

std::string Lower(std::string s) {
    for (auto& c : s) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

std::string RandomSuffix() {
    static std::mt19937_64 rng{std::random_device{}()};
    char buf[20];
    std::snprintf(buf, sizeof buf, "%08llx", static_cast<unsigned long long>(rng() & 0xFFFFFFFFull));
    return buf;
}

long OwnProcessId() {
#ifdef _WIN32
    return static_cast<long>(GetCurrentProcessId());
#else
    return static_cast<long>(getpid());
#endif
}

bool ProcessAlive(long pid) {
#ifdef _WIN32
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    if (process == nullptr) return GetLastError() == ERROR_ACCESS_DENIED;
    const DWORD state = WaitForSingleObject(process, 0);
    CloseHandle(process);
    return state == WAIT_TIMEOUT;
#else
    return kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
#endif
}

// The name of a folder beside `target`: ".<name>.<tag>-<pid>-<8 hex digits>".
std::string SiblingPrefix(const fs::path& target, const char* tag) {
    return "." + target.filename().string() + "." + tag + "-";
}

// The process id in a sibling folder's name of that form; 0 when the name
// is not one.
long SiblingPid(const std::string& name, const std::string& prefix) {
    if (name.compare(0, prefix.size(), prefix) != 0) return 0;
    const std::string rest = name.substr(prefix.size());
    const size_t dash = rest.find('-');
    if (dash == 0 || dash == std::string::npos || dash > 10 || rest.size() != dash + 1 + 8) return 0;
    long pid = 0;
    for (size_t i = 0; i < dash; ++i) {
        if (rest[i] < '0' || rest[i] > '9') return 0;
        pid = pid * 10 + (rest[i] - '0');
    }
    for (size_t i = dash + 1; i < rest.size(); ++i) {
        if (!std::isxdigit(static_cast<unsigned char>(rest[i]))) return 0;
    }
    return pid;
}

// A new, empty folder beside `target` whose name starts with a dot and
// the target's own name, so that a left-over one is easy to recognise,
// and holds the id of the process that made it.
fs::path MakeSiblingFolder(const fs::path& target, const char* tag) {
    const std::string prefix = SiblingPrefix(target, tag) + std::to_string(OwnProcessId()) + "-";
    for (int attempt = 0; attempt < 100; ++attempt) {
        fs::path p = target.parent_path() / (prefix + RandomSuffix());
        std::error_code ec;
        if (fs::create_directory(p, ec)) return p;
        if (ec && ec != std::errc::file_exists) {
            throw PkgError("cannot create a folder beside '" + DisplayPath(target) + "': " + ec.message());
        }
    }
    throw PkgError("cannot create a folder beside '" + DisplayPath(target) + "'");
}

// Removes what builds of `target` that were killed left beside it: their
// staging folders, and the earlier package a Commit had moved aside when
// the new one is in place. A folder whose process still runs is kept.
void RemoveStaleSiblings(const fs::path& target) {
    const std::string staging = SiblingPrefix(target, "pkgtool");
    const std::string old = SiblingPrefix(target, "old");
    std::error_code ec;
    const bool targetThere = fs::is_directory(target, ec);
    std::vector<fs::path> stale;
    for (const auto& e : fs::directory_iterator(target.parent_path(), ec)) {
        const std::string name = e.path().filename().string();
        long pid = SiblingPid(name, staging);
        if (pid == 0 && targetThere) pid = SiblingPid(name, old);
        if (pid == 0 || pid == OwnProcessId() || ProcessAlive(pid)) continue;
        std::error_code statusError;
        if (fs::is_directory(fs::symlink_status(e.path(), statusError))) stale.push_back(e.path());
    }
    for (const fs::path& p : stale) fs::remove_all(p, ec);
}

// The staging folders an interrupted build removes, and the command it
// waits for. The mutex is held by a Commit, which an interruption lets
// finish.
std::mutex g_guardMutex;
std::vector<fs::path> g_guardedFolders;
long g_runningCommand = 0;

#ifndef _WIN32
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The signals are held back in every thread but this one, which takes
// them with sigwait: what it does then is ordinary code, not a handler's,
// and it cannot cut into a Commit.
void StopOnSignal(sigset_t set) {
    int sig = 0;
    while (sigwait(&set, &sig) != 0) {
    }
    std::lock_guard<std::mutex> lock(g_guardMutex);
    if (g_runningCommand > 0) kill(static_cast<pid_t>(g_runningCommand), sig);
    for (const fs::path& p : g_guardedFolders) {
        // The build may still be writing into the folder: again until it is gone.
        std::error_code ec;
        for (int attempt = 0; attempt < 100 && fs::exists(fs::symlink_status(p, ec)); ++attempt) fs::remove_all(p, ec);
    }
    // The signal ends the process as if nobody had taken it (a shell sees
    // 128 + its number).
    signal(sig, SIG_DFL);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, sig);
    pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    raise(sig);
    _exit(128 + sig);
}
#endif

void GuardFolder(const fs::path& p) {
#ifndef _WIN32
    static std::once_flag started;
    std::call_once(started, [] {
        // A signal the caller ignores (SIGHUP under nohup) stays ignored:
        // held back, Linux would queue it for sigwait instead.
        sigset_t set;
        sigemptyset(&set);
        for (int sig : kStopSignals) {
            struct sigaction now {};
            if (sigaction(sig, nullptr, &now) == 0 && now.sa_handler != SIG_IGN) sigaddset(&set, sig);
        }
        pthread_sigmask(SIG_BLOCK, &set, nullptr);
        std::thread(StopOnSignal, set).detach();
    });
#endif
    g_guardedFolders.push_back(p);
}

void UnguardFolder(const fs::path& p) {
    std::erase(g_guardedFolders, p);
}

}  // namespace

std::string DisplayPath(const fs::path& path) {
    auto u8 = path.u8string();
    return std::string(u8.begin(), u8.end());
}

std::vector<uint8_t> ReadWholeFile(const fs::path& path, const char* what) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) {
        if (!fs::exists(path, ec)) throw PkgError(std::string(what) + " '" + DisplayPath(path) + "' does not exist");
        throw PkgError(std::string(what) + " '" + DisplayPath(path) + "' is not a file");
    }
#ifdef _WIN32
    FILE* f = _wfopen(path.c_str(), L"rb");
#else
    FILE* f = std::fopen(path.c_str(), "rb");
#endif
    if (!f) throw PkgError("cannot open " + std::string(what) + " '" + DisplayPath(path) + "': " + std::strerror(errno));
    std::vector<uint8_t> bytes;
    uint8_t buf[65536];
    size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
    bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) throw PkgError("cannot read " + std::string(what) + " '" + DisplayPath(path) + "'");
    return bytes;
}

void WriteWholeFile(const fs::path& path, std::span<const uint8_t> bytes) {
#ifdef _WIN32
    FILE* f = _wfopen(path.c_str(), L"wb");
#else
    FILE* f = std::fopen(path.c_str(), "wb");
#endif
    if (!f) throw PkgError("cannot create '" + DisplayPath(path) + "': " + std::strerror(errno));
    bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = std::fclose(f) == 0 && ok;
    if (!ok) throw PkgError("cannot write '" + DisplayPath(path) + "' (disk full?)");
}

FileTime FileTimeFromUnix(int64_t seconds, uint32_t nanoseconds) {
    int64_t ticks = seconds * 10000000 + nanoseconds / 100;
    uint64_t v = kUnixEpochAsFileTime + static_cast<uint64_t>(ticks);
    return FileTime{static_cast<uint32_t>(v), static_cast<uint32_t>(v >> 32)};
}

uint64_t FileTimeValue(const FileTime& t) { return (static_cast<uint64_t>(t.High) << 32) | t.Low; }

FileTime LastWriteFileTime(const fs::path& path) {
    std::error_code ec;
    auto ft = fs::last_write_time(path, ec);
    if (ec) throw PkgError("cannot read the time of '" + DisplayPath(path) + "': " + ec.message());
    auto sys = std::chrono::file_clock::to_sys(ft);
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(sys.time_since_epoch()).count();
    int64_t sec = ns / 1000000000;
    int64_t rem = ns % 1000000000;
    if (rem < 0) {
        rem += 1000000000;
        --sec;
    }
    if (sec < -11644473600ll) return FileTime{0, 0};  // before 1601: not representable
    return FileTimeFromUnix(sec, static_cast<uint32_t>(rem));
}

std::string FormatFileTime(const FileTime& t) {
    uint64_t v = FileTimeValue(t);
    uint64_t ticksInSecond = v % 10000000;
    int64_t unixSeconds = static_cast<int64_t>(v / 10000000) - 11644473600ll;
    // Civil date from days since 1970 (proleptic Gregorian).
    int64_t days = unixSeconds >= 0 ? unixSeconds / 86400 : -((-unixSeconds + 86399) / 86400);
    int64_t secs = unixSeconds - days * 86400;
    int64_t z = days + 719468;
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    int64_t doe = z - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t y = yoe + era * 400;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    int64_t d = doy - (153 * mp + 2) / 5 + 1;
    int64_t m = mp < 10 ? mp + 3 : mp - 9;
    if (m <= 2) ++y;
    char buf[160];
    if (ticksInSecond != 0) {
        std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lld.%07lluZ", static_cast<long long>(y),
                      static_cast<long long>(m), static_cast<long long>(d), static_cast<long long>(secs / 3600),
                      static_cast<long long>(secs / 60 % 60), static_cast<long long>(secs % 60),
                      static_cast<unsigned long long>(ticksInSecond));
    } else {
        std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lldZ", static_cast<long long>(y),
                      static_cast<long long>(m), static_cast<long long>(d), static_cast<long long>(secs / 3600),
                      static_cast<long long>(secs / 60 % 60), static_cast<long long>(secs % 60));
    }
    return buf;
}

bool IsBuilderOutputName(const std::string& name) {
    std::string n = Lower(name);
    if (n == "setup.op_" || n == "setup.opt" || n == "setup.da_") return true;
    if (n == "splash.bmp" || n == "logo.bmp" || n == "logo256.bmp" || n == "logo16.bmp") return true;
    if (n.size() == 11 && n.compare(0, 3, "lng") == 0 && n.compare(7, 4, ".udb") == 0) {
        for (size_t i = 3; i < 7; ++i) {
            if (!std::isxdigit(static_cast<unsigned char>(n[i]))) return false;
        }
        return true;
    }
    return false;
}

StagingFolder::StagingFolder(const fs::path& outDir) {
    std::error_code ec;
    target_ = fs::absolute(outDir, ec).lexically_normal();
    if (ec) throw PkgError("bad output folder '" + DisplayPath(outDir) + "': " + ec.message());
    if (!target_.has_filename()) target_ = target_.parent_path();
    if (target_.filename().empty() || target_ == target_.root_path()) {
        throw PkgError("the output folder '" + DisplayPath(outDir) + "' cannot be a root folder");
    }
    fs::file_status st = fs::symlink_status(target_, ec);
    if (fs::exists(st)) {
        if (!fs::is_directory(st)) {
            throw PkgError("the output folder '" + DisplayPath(outDir) + "' exists and is not a folder");
        }
        // Only an empty folder or an earlier package is replaced; anything
        // else is somebody's data.
        bool empty = true;
        bool package = false;
        for (const auto& e : fs::directory_iterator(target_, ec)) {
            empty = false;
            std::string n = Lower(e.path().filename().string());
            if (n == "setup.op_" || n == "setup.opt" || n == "setup.da_") package = true;
        }
        if (ec) throw PkgError("cannot list the output folder '" + DisplayPath(outDir) + "': " + ec.message());
        if (!empty && !package) {
            throw PkgError("the output folder '" + DisplayPath(outDir) +
                           "' is not empty and holds no setup package; choose an empty or new folder");
        }
    }
    if (!fs::is_directory(target_.parent_path(), ec)) {
        throw PkgError("the folder that should hold '" + DisplayPath(outDir) + "' does not exist");
    }
    RemoveStaleSiblings(target_);
    std::lock_guard<std::mutex> lock(g_guardMutex);
    staging_ = MakeSiblingFolder(target_, "pkgtool");
    GuardFolder(staging_);
}

StagingFolder::~StagingFolder() {
    std::lock_guard<std::mutex> lock(g_guardMutex);
    if (!committed_) {
        std::error_code ec;
        fs::remove_all(staging_, ec);
    }
    UnguardFolder(staging_);
}

void SetRunningCommand(long pid) {
    std::lock_guard<std::mutex> lock(g_guardMutex);
    g_runningCommand = pid;
}

long StartGuardedCommand(const std::function<long()>& start) {
    std::lock_guard<std::mutex> lock(g_guardMutex);
    g_runningCommand = start();
    return g_runningCommand;
}

fs::path ProgramFolder() {
    std::error_code ec;
#ifdef _WIN32
    wchar_t buf[32768];
    const DWORD n = GetModuleFileNameW(nullptr, buf, static_cast<DWORD>(std::size(buf)));
    if (n == 0 || n >= std::size(buf)) return {};
    return fs::path(std::wstring(buf, n)).parent_path();
#else
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : self.parent_path();
#endif
}

void StagingFolder::Commit() {
    // An interruption waits for the switch of the folders to end.
    std::lock_guard<std::mutex> lock(g_guardMutex);
    std::error_code ec;
    if (!fs::exists(target_, ec)) {
        fs::rename(staging_, target_, ec);
        if (ec) throw PkgError("cannot move the package to '" + DisplayPath(target_) + "': " + ec.message());
        committed_ = true;
        return;
    }
    // Carry over what the earlier package folder holds besides the
    // builder's own files. Windows sees one file whatever the case of its
    // name: an old "pnex.dll" is the new "PNEX.DLL" and stays behind.
    std::set<std::string> built;
    for (const auto& e : fs::directory_iterator(staging_, ec)) built.insert(Lower(e.path().filename().string()));
    if (ec) throw PkgError("cannot list the staging folder '" + DisplayPath(staging_) + "': " + ec.message());
    for (const auto& e : fs::directory_iterator(target_, ec)) {
        std::string name = e.path().filename().string();
        if (IsBuilderOutputName(name) || built.count(Lower(name)) != 0) continue;
        fs::copy(e.path(), staging_ / e.path().filename(),
                 fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
        if (ec) throw PkgError("cannot carry '" + DisplayPath(e.path()) + "' over into the new package: " + ec.message());
    }
    if (ec) throw PkgError("cannot list the output folder '" + DisplayPath(target_) + "': " + ec.message());
    fs::path old = MakeSiblingFolder(target_, "old");
    fs::remove(old, ec);
    fs::rename(target_, old, ec);
    if (ec) throw PkgError("cannot move the old package folder '" + DisplayPath(target_) + "' aside: " + ec.message());
    fs::rename(staging_, target_, ec);
    if (ec) {
        std::error_code ignored;
        fs::rename(old, target_, ignored);
        throw PkgError("cannot move the package to '" + DisplayPath(target_) + "': " + ec.message());
    }
    committed_ = true;
    fs::remove_all(old, ec);
}
