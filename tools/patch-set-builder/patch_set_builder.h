#pragma once
// Builds what a content server publishes for a hot update, from two package versions (folders): the
// version manifest, the project manifest and the patch files of every file that is new or changed in
// the newer package.
//
//   PatchSetOptions o;
//   o.oldDir = "pkg-1.0.0"; o.newDir = "pkg-1.0.1"; o.outDir = "site"; o.version = "1.0.1";
//   o.domain = "http://127.0.0.1:8080"; o.appCode = "demo";
//   PatchSet set = BuildPatchSet(o);
//
// Layout under outDir, matching the manifest address templates (their query is not part of the path):
//   manifest/<appCode>/version_v3.manifest, version.manifest        the version manifest
//   manifest/<appCode>/project_v3.manifest, project_v2.manifest     the project manifest
//   patches/<version>/<patch files>                                 packageUrl = domain/patches/<version>
// Files only in the older package are not removed by a hot update and are left out.

#include <cstdint>
#include <string>
#include <vector>

#include "resources/manifests.h"

namespace selvane::tools {

struct PatchSetOptions {
    std::string oldDir;
    std::string newDir;
    std::string outDir;
    std::string version;       // the newer package's version text
    std::string domain;        // where the set is served, for packageUrl
    std::string appCode = "app";
    std::string appUrl;        // the new package's address for clients of an older major
    int32_t ver = 1;           // order of application of this set's patch files
    bool zip = true;           // one archive of the changed files, or each changed file as it is
};

struct PatchSet {
    Framework::ResponseVersionManifestData versionManifest;
    Framework::ResponseProjectManifestData projectManifest;
    std::vector<std::string> changedFiles;  // relative paths, sorted
};

// Throws std::runtime_error (or std::filesystem::filesystem_error) when a folder cannot be read or the
// output cannot be written.
PatchSet BuildPatchSet(const PatchSetOptions& options);

}  // namespace selvane::tools
