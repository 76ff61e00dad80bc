// patch-set-build: writes the manifests and patch files of a hot update from two package folders.
//
//   patch-set-build --old DIR --new DIR --out DIR --version X.Y.Z --domain URL [--app CODE]
//                   [--app-url URL] [--ver N] [--plain]

#include <iostream>
#include <string>

#include "tools/patch-set-builder/patch_set_builder.h"

int main(int argc, char** argv) {
    selvane::tools::PatchSetOptions o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Advances i past the value it returns. The lambda throws instead of exiting, so a missing
        // value takes the same path as an unknown option: the catch below prints the usage.
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) throw std::invalid_argument("missing value for " + a);
            return argv[++i];
        };
        // Also catches std::stoi, which throws for text that does not start with a number or does
        // not fit an int; "--ver abc" therefore ends with status 2.
        try {
            if (a == "--old") o.oldDir = next();
            else if (a == "--new") o.newDir = next();
            else if (a == "--out") o.outDir = next();
            else if (a == "--version") o.version = next();
            else if (a == "--domain") o.domain = next();
            else if (a == "--app") o.appCode = next();
            else if (a == "--app-url") o.appUrl = next();
            else if (a == "--ver") o.ver = std::stoi(next());
            else if (a == "--plain") o.zip = false;
            else throw std::invalid_argument("unknown option " + a);
        } catch (const std::exception& e) {
            std::cerr << "patch-set-build: " << e.what() << "\nusage: patch-set-build --old DIR --new DIR --out DIR"
                      << " --version X.Y.Z --domain URL [--app CODE] [--app-url URL] [--ver N] [--plain]\n";
            return 2;
        }
    }
    // The --old folder is not required: without it, each file of the new package counts as
    // changed.
    if (o.version.empty() || o.outDir.empty() || o.newDir.empty()) {
        std::cerr << "patch-set-build: --new, --out and --version are required\n";
        return 2;
    }
    // A failed build returns 1, which lets a calling script tell it from the 2 of a wrong command
    // line.
    try {
        const auto set = selvane::tools::BuildPatchSet(o);
        // The two counts differ by mode: twelve changed files give one patch file as an archive,
        // but twelve with --plain.
        std::cout << "patch-set-build: " << set.changedFiles.size() << " changed files, "
                  << set.projectManifest.assets.size() << " patch files in " << o.outDir << "\n";
    } catch (const std::exception& e) {
        std::cerr << "patch-set-build: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
