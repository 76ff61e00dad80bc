/*
 * Compares two package folders by relative path and content, and turns the difference into patch
 * files plus the manifests that describe them. BuildPatchSet drives the work: ListFiles maps both
 * folders, the changed names go to WriteZip or are copied one by one, and Describe records each
 * result in the project manifest. A patch file must be complete before it is described, because
 * its hash and size are read from disk. The manifests are written last, so a failure while making
 * patch files leaves the manifests untouched.
 */
#include "tools/patch-set-builder/patch_set_builder.h"

#include <zip.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>

#include "core/md5_hash.h"

namespace selvane::tools {

namespace {

namespace fs = std::filesystem;

// Keys are relative paths with forward slashes, so the same file has the same key in both folders
// and the key can serve as archive entry name. The map's order is what keeps changedFiles sorted.
// An empty or absent folder gives an empty map.
std::map<std::string, fs::path> ListFiles(const std::string& dir) {
    std::map<std::string, fs::path> out;
    if (dir.empty() || !fs::exists(dir)) return out;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        if (!e.is_regular_file()) continue;
        out.emplace(fs::relative(e.path(), dir).generic_string(), e.path());
    }
    return out;
}

std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + p.string());
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteAll(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) throw std::runtime_error("cannot write " + p.string());
}

// Reads the finished file, so the archive must be closed or the copy done first. The md5 is left
// empty when no hash can be had.
Framework::DownloadFileInfo Describe(const fs::path& file, const std::string& relative, int32_t ver) {
    Framework::DownloadFileInfo info;
    info.path = relative;
    info.md5 = Framework::MD5Hash::GetFileMD5_lowercase(file.string()).value_or("");
    info.size = static_cast<int32_t>(fs::file_size(file));
    info.ver = ver;
    return info;
}

void WriteZip(const fs::path& zipPath, const std::vector<std::string>& names, const std::map<std::string, fs::path>& files) {
    fs::create_directories(zipPath.parent_path());
    fs::remove(zipPath);
    int code = 0;
    zip_t* z = zip_open(zipPath.string().c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!z) throw std::runtime_error("cannot create " + zipPath.string());
    for (const auto& name : names) {
        // Offset 0 and length -1 take the whole file. libzip reads it only in zip_close, so the
        // file must stay in place until then.
        zip_source_t* src = zip_source_file(z, files.at(name).string().c_str(), 0, -1);
        if (!src || zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) < 0) {
            // A successful zip_file_add takes over the source; after a failure it still belongs to
            // the caller and is freed here. The error text is copied before zip_discard frees the
            // archive that holds it.
            if (src) zip_source_free(src);
            const std::string error = zip_strerror(z);
            zip_discard(z);
            throw std::runtime_error("cannot add " + name + ": " + error);
        }
    }
    // The archive is really written here, so unreadable inputs and a full disk show up at this
    // point. A failed close leaves the handle open, hence the discard.
    if (zip_close(z) != 0) {
        const std::string error = zip_strerror(z);
        zip_discard(z);
        throw std::runtime_error("cannot write " + zipPath.string() + ": " + error);
    }
}

}  // namespace

PatchSet BuildPatchSet(const PatchSetOptions& o) {
    if (o.newDir.empty() || !fs::is_directory(o.newDir)) throw std::runtime_error("no newer package folder: " + o.newDir);
    if (o.outDir.empty()) throw std::runtime_error("no output folder");
    const auto oldFiles = ListFiles(o.oldDir);
    const auto newFiles = ListFiles(o.newDir);

    PatchSet set;
    for (const auto& [name, path] : newFiles) {
        auto it = oldFiles.find(name);
        // Cheapest test first: a new name or a different size settles it, and only files of equal
        // size are read whole. The order also keeps it from being used when it is the end
        // iterator.
        if (it == oldFiles.end() || fs::file_size(it->second) != fs::file_size(path) || ReadAll(it->second) != ReadAll(path))
            set.changedFiles.push_back(name);
    }

    const fs::path out(o.outDir);
    const std::string patchFolder = "patches/" + o.version;
    auto& project = set.projectManifest;
    // With no changes there is no patch file and the asset list stays empty, but the manifests are
    // still written.
    if (!set.changedFiles.empty()) {
        if (o.zip) {
            const std::string zipName = "patch_" + o.version + ".zip";
            const fs::path zipPath = out / patchFolder / zipName;
            WriteZip(zipPath, set.changedFiles, newFiles);
            // The path is relative to packageUrl: for version 1.0.1 the asset is "patch_1.0.1.zip"
            // under "patches/1.0.1".
            project.assets.push_back(Describe(zipPath, zipName, o.ver));
        } else {
            for (const auto& name : set.changedFiles) {
                const fs::path dest = out / patchFolder / name;
                fs::create_directories(dest.parent_path());
                fs::copy_file(newFiles.at(name), dest, fs::copy_options::overwrite_existing);
                project.assets.push_back(Describe(dest, name, o.ver));
            }
        }
    }
    // Trailing slashes are dropped because each address below adds its own: "host//" becomes
    // "host", then "host/patches/1.0.1".
    std::string domain = o.domain;
    while (!domain.empty() && domain.back() == '/') domain.pop_back();
    project.appUrl = o.appUrl.empty() ? domain + "/package" : o.appUrl;
    project.packageUrl = domain + "/" + patchFolder;
    project.packageUrl_backup = project.packageUrl;
    project.remoteManifestUrl = domain + "/manifest/" + o.appCode + "/project_v3.manifest";
    project.remoteVersionUrl = domain + "/manifest/" + o.appCode + "/version_v3.manifest";
    project.version = o.version;
    project.versionName = o.version;
    set.versionManifest.version = o.version;

    const fs::path manifests = out / "manifest" / o.appCode;
    const std::string versionJson = set.versionManifest.ToJson();
    const std::string projectJson = project.ToJson();
    // Each manifest is stored under two names with identical text, so clients asking for either
    // name get the same content.
    WriteAll(manifests / "version_v3.manifest", versionJson);
    WriteAll(manifests / "version.manifest", versionJson);
    WriteAll(manifests / "project_v3.manifest", projectJson);
    WriteAll(manifests / "project_v2.manifest", projectJson);
    return set;
}

}  // namespace selvane::tools
