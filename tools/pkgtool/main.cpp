// pkgtool: builds setup packages and shows what package files hold.
//
//   pkgtool build MANIFEST OUTDIR [-D NAME=VALUE]... [--setup-exe PATH] [--uninstaller PATH]
//                 [--architecture x86|x64] [--werror] [--single-file OUT.exe] [--jobs N]
//                 [--no-sign] [--follow-links] [--untrusted]
//   pkgtool inspect FILE [--json]
//   pkgtool verify DIR|OUT.exe
//   pkgtool options [NAME] [--markdown]
//   pkgtool new DIR [--name NAME]
//
// Exit status: 0 success, 1 a build error, a damaged file or a package
// with problems, 2 a wrong command line.
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "builder.h"
#include "format/block_deflate.h"
#include "inspect.h"
#include "pkg_files.h"
#include "reference.h"
#include "pkg_error.h"
#include "single_file.h"
#include "verify.h"

namespace fs = std::filesystem;

namespace {

// The argument's bytes are taken as UTF-8 by way of u8string. A path built straight from a narrow
// string would be read in the system's code page on Windows, and names outside it would come out
// wrong.
fs::path ArgPath(const std::string& arg) {
    return fs::path(std::u8string(arg.begin(), arg.end()));
}

// What the command line says of a build besides the manifest and OUTDIR.
struct BuildArgs {
    // One NAME=VALUE text for each -D, still unsplit; RunBuild checks and splits them.
    std::vector<std::string> Defines;
    // An empty text means that the option was not given, so RunBuild then leaves the default
    // alone.
    std::string SetupExe, Uninstaller, Architecture, SingleFile;
    bool Werror = false, NoSign = false, FollowLinks = false, Untrusted = false;
    // 0 means that --jobs was not given. The command line accepts numbers from 1 up, so a user
    // cannot type the 0.
    unsigned Jobs = 0;
};

// Turns the command line into BuildInputs, builds the package folder and prints the outcome. A bad
// --define returns 2 before anything is built; a failure inside the build arrives as an exception,
// which main turns into status 1. The single file is not written here: main does that after this
// function has returned 0.
int RunBuild(const std::string& manifest, const std::string& outDir, const BuildArgs& a) {
    const std::vector<std::string>& defines = a.Defines;
    std::map<std::string, std::string> vars;
    for (const std::string& d : defines) {
        // The first '=' splits the text, so "URL=a=b" gives URL the value "a=b". "NAME=" is
        // allowed and gives an empty value, while "=x" and "NAME" are refused.
        size_t eq = d.find('=');
        if (eq == 0 || eq == std::string::npos) {
            std::fprintf(stderr, "pkgtool: --define needs NAME=VALUE, got \"%s\"\n", d.c_str());
            return 2;
        }
        // A name given twice keeps its last value.
        vars[d.substr(0, eq)] = d.substr(eq + 1);
    }
    // The defaults come first and are replaced just by what was given. Copying an empty SetupExe,
    // Uninstaller or Architecture over them would wipe the default out.
    BuildInputs inputs = DefaultBuildInputs();
    inputs.Defines = vars;
    inputs.WarningsAreErrors = a.Werror;
    inputs.Jobs = a.Jobs;
    if (!a.SetupExe.empty()) inputs.SetupExe = ArgPath(a.SetupExe);
    if (!a.Uninstaller.empty()) inputs.Uninstaller = ArgPath(a.Uninstaller);
    if (!a.Architecture.empty()) inputs.Architecture = a.Architecture;
    inputs.NoSign = a.NoSign;
    inputs.FollowLinks = a.FollowLinks;
    inputs.Untrusted = a.Untrusted;
    // The build is told of the single file as a further output, although main writes that file
    // later.
    if (!a.SingleFile.empty()) inputs.OtherOutputs.push_back(ArgPath(a.SingleFile));
    BuildResult r = BuildPackage(ArgPath(manifest), ArgPath(outDir), inputs);
    // Warnings and notes go to stderr, so stdout holds just the line with the names of the built
    // files.
    for (const auto& w : r.Warnings) std::fprintf(stderr, "%s\n", w.c_str());
    for (const auto& n : r.Notes) std::fprintf(stderr, "%s\n", n.c_str());
    std::printf("built %s:", outDir.c_str());
    for (const auto& f : r.Files) std::printf(" %s", f.c_str());
    std::printf("\n");
    return 0;
}

// Prints the dump first and judges it afterwards: a damaged file still shows what could be read,
// and the exit status 1 tells a script about the damage.
int RunInspect(const std::string& file, bool json) {
    bool damaged = false;
    std::string out = InspectFile(ArgPath(file), json, &damaged);
    // The dump is written by its length and not as a format, so a '%' or a NUL in it does no harm.
    std::fwrite(out.data(), 1, out.size(), stdout);
    // The dump goes as far as the file does; a script still learns that it
    // is damaged.
    if (damaged) std::fprintf(stderr, "pkgtool: %s is damaged (see Error above)\n", file.c_str());
    return damaged ? 1 : 0;
}

int RunVerify(const std::string& dir) {
    std::error_code ec;
    // The overload with an error code does not throw: a path that does not exist counts as no
    // regular file and goes on to VerifyPackage.
    const bool oneFile = fs::is_regular_file(ArgPath(dir), ec);
    VerifyReport r = oneFile ? VerifySingleFile(ArgPath(dir)) : VerifyPackage(ArgPath(dir));
    for (const auto& c : r.Checked) std::printf("ok: %s\n", c.c_str());
    for (const auto& p : r.Problems) std::printf("error: %s\n", p.c_str());
    // One problem is enough for status 1; the lines of the passed checks are printed all the same.
    if (!r.Problems.empty()) {
        std::printf("%s: %zu problem%s\n", dir.c_str(), r.Problems.size(), r.Problems.size() == 1 ? "" : "s");
        return 1;
    }
    // Both formats take exactly one %s, the path; a new wording must keep that.
    std::printf(oneFile ? "%s: single-file installer is complete\n" : "%s: package is complete\n", dir.c_str());
    return 0;
}

// The whole reference, or the entry of one field, table or variable.
int RunOptions(const std::string& name, bool markdown) {
    // With a name, just that entry is printed and the check of the whole reference below is not
    // reached.
    if (!name.empty()) {
        std::string entry = ReferenceEntry(name);
        if (entry.empty()) {
            // The names of all three kinds are gathered so that the suggestion for a misspelt name
            // can come from any of them.
            std::vector<std::string> known;
            for (const OptionField& f : OptionFields()) known.emplace_back(f.Name);
            for (const ManifestTable& t : ManifestTables()) known.emplace_back(t.Name);
            for (const RuntimeVariable& v : RuntimeVariables()) known.emplace_back(v.Name);
            std::fprintf(stderr, "pkgtool: no option, table or variable \"%s\"%s\n", name.c_str(),
                         DidYouMean(name, known).c_str());
            return 1;
        }
        std::fwrite(entry.data(), 1, entry.size(), stdout);
        return 0;
    }
    // The reference is generated even for the short list, because its problems stop both forms
    // with status 1.
    std::vector<std::string> problems;
    std::string all = ReferenceMarkdown(&problems);
    for (const auto& p : problems) std::fprintf(stderr, "pkgtool: %s\n", p.c_str());
    if (!problems.empty()) return 1;
    if (markdown) {
        std::fwrite(all.data(), 1, all.size(), stdout);
        return 0;
    }
    // A short list: names, types and defaults.
    for (const OptionField& f : OptionFields()) {
        // A derived field cannot be set in [options], so it has no place in a list of what can be
        // written there.
        if (f.Kind == OptionKind::Derived) continue;
        std::printf("%-22s %-40s default %s\n", f.Name, f.TypeText().c_str(), f.DefaultText().c_str());
    }
    std::printf("\n`pkgtool options NAME` explains one; `pkgtool options --markdown` prints the whole reference.\n");
    return 0;
}

// A starter package: a commented manifest, the English language source and
// a payload folder with one file, which builds as it is.
int RunNew(const std::string& dirArg, const std::string& name) {
    // Writes the starter files without replacing anything. An existing setup.toml ends the run
    // before the first write; the other two files are kept if they are there.
    fs::path dir = ArgPath(dirArg);
    fs::path manifest = dir / "setup.toml";
    std::error_code ec;
    if (fs::exists(manifest, ec)) {
        std::fprintf(stderr, "pkgtool: %s exists already; nothing was written\n", DisplayPath(manifest).c_str());
        return 1;
    }
    // The folder is made absolute first, so that the name comes from the full path: "new demo"
    // gives "demo".
    std::string app = name.empty() ? DisplayPath(fs::absolute(dir).lexically_normal().filename()) : name;
    // The name goes into folder names and into manifest texts, where '%' and '$' begin variable
    // references. A name with one of these characters, even one from --name, is replaced by the
    // plain default.
    if (app.empty() || app.find_first_of("\\/:*?\"<>|%$") != std::string::npos) app = "My Application";
    // This makes the target folder as well, since it is the parent of "app".
    fs::create_directories(dir / "app", ec);
    if (ec) throw PkgError("cannot create " + DisplayPath(dir / "app") + ": " + ec.message());
    auto write = [](const fs::path& path, std::string_view text) {
        WriteWholeFile(path, std::vector<uint8_t>(text.begin(), text.end()));
    };
    if (!fs::exists(dir / "english.toml", ec)) write(dir / "english.toml", StarterEnglish());
    if (!fs::exists(dir / "app" / "readme.txt", ec)) {
        write(dir / "app" / "readme.txt", "Thank you for installing " + app + ".\r\n");
    }
    // The manifest is written last. If an earlier write fails, no setup.toml exists yet and the
    // command can simply be run again.
    write(manifest, StarterManifest(app));
    std::printf("wrote %s, english.toml and app/readme.txt; build with: pkgtool build %s OUTDIR\n",
                DisplayPath(manifest).c_str(), DisplayPath(manifest).c_str());
    return 0;
}

}  // namespace

// Declares the subcommands, parses, then hands over to one Run function. Parsing has its own try
// block because its failures mean status 2, while failures of the work itself mean 1.
int main(int argc, char** argv) {
    CLI::App app{"pkgtool: builds, inspects and verifies setup packages"};
    // Without a subcommand the parse fails, which gives the usage error and status 2.
    app.require_subcommand(1);

    // The options below are bound to these variables by reference and filled during parse, so they
    // must live until then and hold nothing useful before.
    std::string manifest, outDir, file, dir;
    BuildArgs b;
    bool json = false;
    bool markdown = false;
    std::string optionName, newDir, newName;

    CLI::App* build = app.add_subcommand("build", "build a package folder from a manifest");
    build->add_option("MANIFEST", manifest, "the package manifest (TOML)")->required();
    build->add_option("OUTDIR", outDir, "the package folder to write (replaced only when the build succeeds)")
        ->required();
    build->add_option("-D,--define", b.Defines, "NAME=VALUE: sets ${NAME} in the manifest's texts");
    build->add_option("--setup-exe", b.SetupExe,
                      "the runtime to put into the package (default: the build tree's SETUP.EXE of the package's "
                      "architecture)");
    build->add_option("--uninstaller", b.Uninstaller,
                      "the PNUNS20.EXE a package that registers it carries when the manifest names none "
                      "(default: the build tree's, of the package's architecture)");
    build->add_option("--architecture", b.Architecture,
                      "x86 (the 32-bit runtime, for every Windows) or x64 (the 64-bit one): over the manifest's "
                      "[build] architecture, which is x86 by default")
        ->check(CLI::IsMember({"x86", "x64"}));
    build->add_flag("--werror", b.Werror, "treat warnings as errors");
    build->add_option("--single-file", b.SingleFile, "also write OUT.exe: the package's SETUP.EXE with the package");
    build->add_flag("--no-sign", b.NoSign, "do not run the manifest's [build] sign command");
    build->add_flag("--follow-links", b.FollowLinks,
                    "pack the files that symbolic links in the payload folders lead to outside them");
    build->add_flag("--untrusted", b.Untrusted,
                    "the manifest comes from elsewhere: run no sign command, follow no link out of a payload "
                    "folder, read nothing outside the manifest's own folder");
    build->add_option("--jobs", b.Jobs,
                      "threads that deflate the archive and the single file (default: one for each core); the "
                      "package is the same whatever the number")
        ->check(CLI::Range(1u, kMaxDeflateJobs));

    CLI::App* inspect = app.add_subcommand("inspect", "show a package file, language file or uninstall log");
    inspect->add_option("FILE", file, "the file to show")->required();
    inspect->add_flag("--json", json, "print JSON instead of text");

    CLI::App* verify = app.add_subcommand("verify", "check a package folder or a single-file installer");
    verify->add_option("DIR", dir, "the package folder, or a single-file installer")->required();

    CLI::App* options = app.add_subcommand("options", "describe the manifest's options, tables and variables");
    options->add_option("NAME", optionName, "one option, table or variable (AppName, [[registry]], SEL_DESTPATH)");
    options->add_flag("--markdown", markdown, "print the whole reference in Markdown (docs/manifest.md)");

    CLI::App* create = app.add_subcommand("new", "write a starter manifest that builds a normal installer");
    create->add_option("DIR", newDir, "the folder to write it into")->required();
    create->add_option("--name", newName, "the product name (default: the folder's name)");

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // exit prints the help or the error text. It returns 0 for a help request; its other codes
        // are folded into 2, the status for a wrong command line.
        int code = app.exit(e);
        return code == 0 ? 0 : 2;
    }

    try {
        if (build->parsed()) {
            // The order matters: the single file is made from the finished package folder, so it
            // is skipped when the build returned something other than 0.
            const int built = RunBuild(manifest, outDir, b);
            // The package folder holds the SETUP.EXE the build put there.
            BuildInputs threads;
            // This BuildInputs just carries the job count to DeflateJobs, so that the single file
            // uses the same number of threads as the build.
            threads.Jobs = b.Jobs;
            return built != 0 || b.SingleFile.empty() ? built
                                                      : RunSingleFile(outDir, "", b.SingleFile, DeflateJobs(threads));
        }
        if (options->parsed()) return RunOptions(optionName, markdown);
        if (create->parsed()) return RunNew(newDir, newName);
        if (inspect->parsed()) return RunInspect(file, json);
        if (verify->parsed()) return RunVerify(dir);
    } catch (const PkgError& e) {
        // A PkgError is an expected failure and its text is printed as it is. Other exceptions are
        // marked as unexpected; both give status 1.
        std::fprintf(stderr, "pkgtool: %s\n", e.what());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "pkgtool: unexpected failure: %s\n", e.what());
        return 1;
    }
    return 2;
}
