// bundle-build: builds bundles and the main manifest from a description file.
//
//   bundle-build DESCRIPTION.json OUTPUT_DIR
#include "tools/bundle_builder.h"

#include <cstdio>
#include <exception>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s DESCRIPTION.json OUTPUT_DIR\n", argc > 0 ? argv[0] : "bundle-build");
        return 2;
    }
    try {
        auto build = tools::LoadDescription(argv[1]);
        for (auto& path : tools::WriteBuild(build, argv[2])) std::printf("%s\n", path.string().c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bundle-build: %s\n", e.what());
        return 1;
    }
    return 0;
}
