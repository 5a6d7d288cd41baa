// pkgtool: builds setup packages and shows what package files hold.
//
//   pkgtool build MANIFEST OUTDIR [-D NAME=VALUE]... [--setup-exe PATH] [--uninstaller PATH]
//   pkgtool inspect FILE [--json]
//   pkgtool verify DIR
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
#include "inspect.h"
#include "pkg_error.h"
#include "verify.h"

namespace fs = std::filesystem;

namespace {

fs::path ArgPath(const std::string& arg) {
    return fs::path(std::u8string(arg.begin(), arg.end()));
}

int RunBuild(const std::string& manifest, const std::string& outDir, const std::vector<std::string>& defines,
             const std::string& setupExe, const std::string& uninstaller) {
    std::map<std::string, std::string> vars;
    for (const std::string& d : defines) {
        size_t eq = d.find('=');
        if (eq == 0 || eq == std::string::npos) {
            std::fprintf(stderr, "pkgtool: --define needs NAME=VALUE, got \"%s\"\n", d.c_str());
            return 2;
        }
        vars[d.substr(0, eq)] = d.substr(eq + 1);
    }
    BuildInputs inputs = DefaultBuildInputs();
    inputs.Defines = vars;
    if (!setupExe.empty()) inputs.SetupExe = ArgPath(setupExe);
    if (!uninstaller.empty()) inputs.Uninstaller = ArgPath(uninstaller);
    BuildResult r = BuildPackage(ArgPath(manifest), ArgPath(outDir), inputs);
    for (const auto& n : r.Notes) std::fprintf(stderr, "%s\n", n.c_str());
    std::printf("built %s:", outDir.c_str());
    for (const auto& f : r.Files) std::printf(" %s", f.c_str());
    std::printf("\n");
    return 0;
}

int RunInspect(const std::string& file, bool json) {
    bool damaged = false;
    std::string out = InspectFile(ArgPath(file), json, &damaged);
    std::fwrite(out.data(), 1, out.size(), stdout);
    // The dump goes as far as the file does; a script still learns that it
    // is damaged.
    if (damaged) std::fprintf(stderr, "pkgtool: %s is damaged (see Error above)\n", file.c_str());
    return damaged ? 1 : 0;
}

int RunVerify(const std::string& dir) {
    VerifyReport r = VerifyPackage(ArgPath(dir));
    for (const auto& c : r.Checked) std::printf("ok: %s\n", c.c_str());
    for (const auto& p : r.Problems) std::printf("error: %s\n", p.c_str());
    if (!r.Problems.empty()) {
        std::printf("%s: %zu problem%s\n", dir.c_str(), r.Problems.size(), r.Problems.size() == 1 ? "" : "s");
        return 1;
    }
    std::printf("%s: package is complete\n", dir.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"pkgtool: builds, inspects and verifies setup packages"};
    app.require_subcommand(1);

    std::string manifest, outDir, file, dir, setupExe, uninstaller;
    std::vector<std::string> defines;
    bool json = false;

    CLI::App* build = app.add_subcommand("build", "build a package folder from a manifest");
    build->add_option("MANIFEST", manifest, "the package manifest (TOML)")->required();
    build->add_option("OUTDIR", outDir, "the package folder to write (replaced only when the build succeeds)")
        ->required();
    build->add_option("-D,--define", defines, "NAME=VALUE: sets ${NAME} in the manifest's paths");
    build->add_option("--setup-exe", setupExe, "the runtime to put into the package (default: the build tree's SETUP.EXE)");
    build->add_option("--uninstaller", uninstaller,
                      "the PNUNS20.EXE a package that registers it carries when the manifest names none "
                      "(default: the build tree's)");

    CLI::App* inspect = app.add_subcommand("inspect", "show a package file, language file or uninstall log");
    inspect->add_option("FILE", file, "the file to show")->required();
    inspect->add_flag("--json", json, "print JSON instead of text");

    CLI::App* verify = app.add_subcommand("verify", "check a package folder");
    verify->add_option("DIR", dir, "the package folder")->required();

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        int code = app.exit(e);
        return code == 0 ? 0 : 2;
    }

    try {
        if (build->parsed()) return RunBuild(manifest, outDir, defines, setupExe, uninstaller);
        if (inspect->parsed()) return RunInspect(file, json);
        if (verify->parsed()) return RunVerify(dir);
    } catch (const PkgError& e) {
        std::fprintf(stderr, "pkgtool: %s\n", e.what());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "pkgtool: unexpected failure: %s\n", e.what());
        return 1;
    }
    return 2;
}
