/*
 * Turns resource paths into the locations they load from, classifies files by extension, and wraps
 * the file system calls for creating, writing, copying and deleting. The process-wide load mode
 * selects how FullPathForFile builds its result: a plain path, a URL in the local or package
 * folder, or one below the remote root. Init has to fill the local and package roots before bundle
 * mode is used, and SetRemoteResRootPath has to run before remote mode. Most file operations throw
 * on failure, while DeleteDirectory logs and carries on.
 */
#include "resources/file_utils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "engine/application.h"
#include "engine/file_io.h"
#include "resources/version_mgr.h"

namespace fs = std::filesystem;

namespace Framework {

namespace {

// Atomic, so the mode can be read and switched from different threads without a lock.
std::atomic<int> g_loadMode{static_cast<int>(ResourceLoadMode::Direct)};

// The OS folder below every root: the running system's name.
const std::string& OsFolder() { return engine::Application::platformName(); }

bool EndsWith(std::string_view text, std::string_view tail) {
    // The size test comes first because the subtraction is unsigned and would wrap for a text
    // shorter than the tail.
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // std::tolower is undefined for negative values other than EOF, so each char is made
        // unsigned first.
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

bool AnyEqualsIgnoreCase(const std::vector<std::string>& list, std::string_view ext) {
    return std::any_of(list.begin(), list.end(), [&](const std::string& e) { return EqualsIgnoreCase(e, ext); });
}

[[noreturn]] void ThrowErrno(const std::string& what, const std::string& path) {
    // Read before anything else can overwrite errno. A zero errno becomes EIO, so the exception
    // never carries a code that means success.
    const int code = errno ? errno : EIO;
    throw fs::filesystem_error(what, path, std::error_code(code, std::generic_category()));
}

void WriteAll(int fd, std::span<const uint8_t> bytes, const std::string& path) {
    size_t done = 0;
    while (done < bytes.size()) {
        // write may take fewer bytes than asked: if 4 of 10 go out, the next round sends 6 from
        // offset 4. A signal that interrupts it before any byte is written just causes a retry.
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            ThrowErrno("FileUtils::WriteFile: write failed", path);
        }
        done += static_cast<size_t>(n);
    }
}

// Closes the descriptor on every path out of a write.
struct FdGuard {
    int fd;
    ~FdGuard() {
        // A negative value means that open failed or that Release already handed the descriptor
        // over.
        if (fd >= 0) ::close(fd);
    }
    int Release() { return std::exchange(fd, -1); }
};

}  // namespace

void FileUtils::SetResourceLoadMode(ResourceLoadMode mode) { g_loadMode.store(static_cast<int>(mode)); }

ResourceLoadMode FileUtils::resourceLoadMode() { return static_cast<ResourceLoadMode>(g_loadMode.load()); }

// Every root ends in a slash, because paths are appended directly. With a data path of
// "/data/app/base.apk" and the platform name "Android", the package root is
// "/data/app/base.apk!/assets/Android/". Later roots are built from earlier ones, so the order
// matters.
void FileUtils::Init() {
    StreamingAssetsPath = engine::Application::dataPath() + "!/assets/";
    FILE_SYMBOL = "jar:file://";
    OUTER_FILE_SYMBOL = "file://";
    PackageResRootPath = StreamingAssetsPath + OsFolder() + "/";
    LocalResRootPath = engine::Application::persistentDataPath() + "/StreamingAssets/" + OsFolder() + "/";
    LocalTempResRootPath = LocalResRootPath + "Temp/";
    LocalTempResRootPath2 = LocalResRootPath + "Temp2/";
}

// Adds the missing slash and the platform folder: "files/res" and "files/res/" both become
// "files/res/Android/" when the platform name is "Android".
void FileUtils::SetRemoteResRootPath(const std::string& root) {
    std::string path = root;
    if (!EndsWith(path, "/")) path += '/';
    path += OsFolder();
    path += '/';
    RemoteResRootPath = std::move(path);
}

// The path is checked before the mode is looked at, so a refused path throws in every mode. The
// mode is read once, so a switch during the call cannot mix two forms.
std::string FileUtils::FullPathForFile(const std::string& resPath, int resType) const {
    CheckSafeRelativePath(resPath, "resource path");
    const ResourceLoadMode mode = resourceLoadMode();
    // Direct mode ignores the resource type and adds no bundle extension.
    if (mode == ResourceLoadMode::Direct) return DirectRootPath + resPath;

    // A bundle path that already ends in the extension is left as it is, so both spellings lead to
    // the same file.
    const bool addExtension = resType == ResourceType::ASSET_BUNDLE && !EndsWith(resPath, ASSET_BUNDLE_EXTENSION);
    const size_t pathLength = resPath.size() + (addExtension ? ASSET_BUNDLE_EXTENSION.size() : 0);

    if (mode == ResourceLoadMode::AssetBundle) {
        // Built in place: the local form first, so the version state can be asked about the tail without
        // a second string, then the prefix swapped for the package form when the file is not hot-updated.
        const size_t localPrefix = OUTER_FILE_SYMBOL.size() + LocalResRootPath.size();
        const size_t packagePrefix = FILE_SYMBOL.size() + PackageResRootPath.size();
        std::string result;
        // Reserves for the longer prefix, so swapping the prefix later needs no new allocation.
        result.reserve(std::max(localPrefix, packagePrefix) + pathLength);
        result.append(OUTER_FILE_SYMBOL).append(LocalResRootPath).append(resPath);
        if (addExtension) result.append(ASSET_BUNDLE_EXTENSION);
        // This view points into result, so it must not be used once the replace below has changed
        // the string.
        const std::string_view name = std::string_view(result).substr(localPrefix);
        if (!VersionMgr::Instance().IsLocalCacheFile(name)) {
            result.replace(0, localPrefix, FILE_SYMBOL);
            result.insert(FILE_SYMBOL.size(), PackageResRootPath);
        }
        return result;
    }

    if (mode == ResourceLoadMode::RemoteAssetBundle) {
        if (RemoteResRootPath.empty())
            throw std::logic_error("FileUtils::FullPathForFile: RemoteResRootPath is not set; call "
                                   "SetRemoteResRootPath before requesting \"" + resPath + "\" in the remote mode");
        // The prefix test also covers https. Any other root is taken as a file path and gets the
        // file symbol.
        const bool http = RemoteResRootPath.starts_with("http");
        std::string result;
        result.reserve((http ? 0 : OUTER_FILE_SYMBOL.size()) + RemoteResRootPath.size() + pathLength);
        if (!http) result.append(OUTER_FILE_SYMBOL);
        result.append(RemoteResRootPath).append(resPath);
        if (addExtension) result.append(ASSET_BUNDLE_EXTENSION);
        return result;
    }

    // Reached only when the stored integer matches none of the three modes handled above.
    throw std::invalid_argument("FileUtils::FullPathForFile: unknown load mode " +
                                std::to_string(static_cast<int>(mode)));
}

std::string FileUtils::GetAssetNameInBundle(const std::string& resPath) const { return AssetRootInBundle + resPath; }

EngineAssetType FileUtils::GetAssetTypeByExtension(std::string_view file) const {
    const size_t dot = file.rfind('.');
    if (dot == std::string_view::npos) return EngineAssetType::None;
    // The extension keeps its dot, so the entries in the lists need one too. Case does not matter:
    // ".PNG" matches ".png". The lists are tried in order and the first match wins.
    const std::string_view ext = file.substr(dot);
    if (AnyEqualsIgnoreCase(Extension_SceneObject, ext)) return EngineAssetType::SceneObject;
    if (AnyEqualsIgnoreCase(Extension_Material, ext)) return EngineAssetType::Material;
    if (AnyEqualsIgnoreCase(Extension_Texture, ext)) return EngineAssetType::Texture2D;
    if (AnyEqualsIgnoreCase(Extension_Text, ext)) return EngineAssetType::TextAsset;
    if (EqualsIgnoreCase(Extension_Animator, ext)) return EngineAssetType::AnimatorController;
    return EngineAssetType::None;
}

std::string FileUtils::GetFileExtention(std::string_view file) const {
    // Searches from the end and keeps the dot: "a.tar.gz" gives ".gz", and a name without a dot
    // gives an empty string.
    const size_t dot = file.rfind('.');
    return dot == std::string_view::npos ? std::string() : std::string(file.substr(dot));
}

std::string FileUtils::UnifyPath(std::string path) const {
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
}

void FileUtils::SetLocalNew(const std::string& resPath) { _localNewFlags.insert(resPath); }

// Compares the exact string, so a path flagged with forward slashes is not found under its
// backslash spelling.
bool FileUtils::IsLocalNew(const std::string& resPath) const { return _localNewFlags.contains(resPath); }

bool FileUtils::IsSafeRelativePath(std::string_view path) {
    // A NUL ends the name the file system sees, so "..\0x" would open "<root>/..".
    if (path.find('\0') != std::string_view::npos) return false;
    if (!path.empty() && (path.front() == '/' || path.front() == '\\')) return false;
    // Refuses a drive prefix such as "C:", which is not relative on systems that use drive
    // letters.
    if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]))) return false;
    size_t start = 0;
    // Compares whole components, split at either slash: "a/../b" is refused at its second one,
    // while "a..b/c" passes. The <= lets the component after the last slash be checked too, and an
    // empty path passes.
    while (start <= path.size()) {
        size_t end = path.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = path.size();
        if (path.substr(start, end - start) == "..") return false;
        start = end + 1;
    }
    return true;
}

void FileUtils::CheckSafeRelativePath(std::string_view path, std::string_view what) {
    if (IsSafeRelativePath(path)) return;
    throw std::invalid_argument(std::string(what) + " \"" + std::string(path) +
                                "\" is refused: it must be relative and must not contain \"..\" or NUL");
}

void FileUtils::CheckDirExists(const std::string& dir) {
    // create_directories also makes missing parents, and throws when it cannot.
    if (!fs::exists(dir)) fs::create_directories(dir);
}

void FileUtils::CheckDirExistsForFile(const std::string& file) {
    const size_t slash = file.rfind('/');
    // A bare file name or a file directly under the root has no folder to create. Only forward
    // slashes count here, so a path with backslashes has to go through UnifyPath first.
    if (slash == std::string::npos || slash == 0) return;
    CheckDirExists(file.substr(0, slash));
}

// A missing folder is no error, but a failed removal throws, unlike in DeleteDirectory.
void FileUtils::DeleteDir(const std::string& dir) {
    if (fs::exists(dir)) fs::remove_all(dir);
}

void FileUtils::DeleteDirectory(const std::string& dir) {
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return;
    // Files are collected before any is removed, so the walk does not run over folders that are
    // changing under it.
    std::vector<fs::path> files;
    // increment(ec) reports an error where ++ would throw. An error ends the walk, and the files
    // found so far are still deleted.
    for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeEc;
        // A link to a folder counts as a directory here and is left to remove_all, which removes
        // the link and not its target.
        if (!it->is_directory(typeEc)) files.push_back(it->path());
    }
    if (ec) engine::Debug::LogError("FileUtils::DeleteDirectory: " + dir + ": " + ec.message());
    for (const fs::path& file : files) {
        std::error_code removeEc;
        // Removed one by one, so each failure is logged with its own path and the remaining files
        // are still tried.
        fs::remove(file, removeEc);
        if (removeEc) engine::Debug::LogError("FileUtils::DeleteDirectory: " + file.string() + ": " + removeEc.message());
    }
    std::error_code dirEc;
    // Clears the folders left behind, and tries again on anything the loop could not remove.
    fs::remove_all(dir, dirEc);
    if (dirEc) engine::Debug::LogError("FileUtils::DeleteDirectory: " + dir + ": " + dirEc.message());
}

void FileUtils::DeleteFile(const std::string& file) {
    if (fs::exists(file)) fs::remove(file);
}

int64_t FileUtils::GetFileLength(const std::string& fullPath) {
    // A missing file gives 0, the same as an empty one, so callers that care must check for
    // existence themselves.
    if (!fs::exists(fullPath)) return 0;
    return static_cast<int64_t>(fs::file_size(fullPath));
}

void FileUtils::WriteFile(std::string_view text, const std::string& fullPath, bool isAppend) {
    // The characters are written as they are, with no terminator or line break added.
    WriteFile(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()), fullPath,
              isAppend);
}

void FileUtils::WriteFile(std::span<const uint8_t> bytes, const std::string& fullPath, bool isAppend) {
    CheckDirExistsForFile(fullPath);
    if (isAppend) {
        // O_APPEND puts each write at the current end of the file, even if another writer has
        // extended it. The mode 0644, reduced by the umask, applies only when the file is created.
        FdGuard file{::open(fullPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644)};
        if (file.fd < 0) ThrowErrno("FileUtils::WriteFile: cannot open", fullPath);
        WriteAll(file.fd, bytes, fullPath);
        // Closed by hand because close can report a late write error, which the guard's destructor
        // would drop. Release comes first, so the descriptor is not closed twice if this throws.
        if (::close(file.Release()) != 0) ThrowErrno("FileUtils::WriteFile: close failed", fullPath);
        return;
    }
    // Renamed over the target whole: writers that overlap never share a half-written file, and readers
    // see the old or the new content.
    engine::ReplaceFile(fullPath, bytes);
}

void FileUtils::CopyDirectory(const std::string& srcDir, const std::string& destDir) {
    CheckDirExists(destDir);
    std::vector<fs::path> files;
    std::vector<fs::path> folders;
    for (const fs::directory_entry& entry : fs::directory_iterator(srcDir)) {
        if (entry.is_directory())
            folders.push_back(entry.path());
        else
            files.push_back(entry.path());
    }
    // Directory iteration has no fixed order; sorting makes the copy order the same on every run.
    std::sort(files.begin(), files.end());
    std::sort(folders.begin(), folders.end());
    const fs::path dest(destDir);
    // With copy_options::none an existing target file is an error and throws, and whatever was
    // copied before it stays in place.
    for (const fs::path& file : files) fs::copy_file(file, dest / file.filename(), fs::copy_options::none);
    // Each level's files are copied before its subfolders, and each call creates its own
    // destination folder, so empty folders are copied too.
    for (const fs::path& folder : folders) CopyDirectory(folder.string(), (dest / folder.filename()).string());
}

}  // namespace Framework
