/*
 * Reads zip archives through libzip to count entries, add up declared sizes and extract files
 * below a folder. Extraction makes two passes over one open handle: the first checks names and
 * attributes, the second creates folders and streams entry data to disk. Failures travel as
 * ExtractError with an errno. UnZip catches them, logs, empties the name list and turns the errno
 * into a status, while the two query functions let them reach the caller. Handles sit in owners
 * with destructors, so a throw or early return still closes them.
 */
#include "resources/zip_util.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <system_error>

#include "core/clogger.h"
#include "resources/download_mgr.h"

namespace Framework {

namespace {

namespace fs = std::filesystem;

struct ZipCloser {
    void operator()(zip_t* z) const {
        if (z) zip_discard(z);  // opened read-only: nothing to write back
    }
};
using ZipPtr = std::unique_ptr<zip_t, ZipCloser>;

// An entry handle belongs to its archive, so its owner must be declared after the ZipPtr and thus
// be destroyed before it.
struct EntryCloser {
    void operator()(zip_file_t* f) const {
        if (f) zip_fclose(f);
    }
};

// A failure while extracting, with the errno that decides between DiskFull and Exception (0: none).
struct ExtractError : std::runtime_error {
    ExtractError(const std::string& what, int e) : std::runtime_error(what), err(e) {}
    int err;
};

// Throws instead of returning null, so callers use the handle unchecked. The code from zip_open is
// libzip's own and not an errno, hence the 0 given to ExtractError: an unreadable archive must not
// be taken for a full disk.
ZipPtr OpenArchive(const std::string& file) {
    int code = 0;
    zip_t* z = zip_open(file.c_str(), ZIP_RDONLY, &code);
    if (!z) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        std::string message = "cannot open archive " + file + ": " + zip_error_strerror(&error);
        // The message is already copied into a std::string here, because the text belongs to the
        // error object being released.
        zip_error_fini(&error);
        throw ExtractError(message, 0);
    }
    return ZipPtr(z);
}

bool IsSymlinkEntry(zip_t* z, zip_uint64_t index) {
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(z, index, 0, &opsys, &attributes) != 0) return false;
    // The upper 16 bits hold a Unix mode only when the entry was made on a Unix host. Attributes
    // 0xA1FF0000 give mode 0xA1FF, whose type bits 0xA000 are S_IFLNK.
    return opsys == ZIP_OPSYS_UNIX && ((attributes >> 16) & S_IFMT) == S_IFLNK;
}

// The name with its folder marker removed, for the safety check.
std::string_view WithoutTrailingSlash(std::string_view name) {
    while (!name.empty() && name.back() == '/') name.remove_suffix(1);
    return name;
}

// The uncompressed size the archive declares for an entry.
int64_t DeclaredSize(zip_t* z, zip_uint64_t index) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(z, index, 0, &st) != 0)
        throw ExtractError(std::string("cannot stat entry: ") + zip_strerror(z), 0);
    // libzip sets a bit in valid for each field it filled; without this one, size means nothing.
    if (!(st.valid & ZIP_STAT_SIZE)) throw ExtractError("entry " + std::to_string(index) + " declares no size", 0);
    return static_cast<int64_t>(st.size);
}

void CreateFolders(const std::string& dir) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    // The errno goes along so that a folder which fails for lack of space ends as DiskFull.
    if (ec) throw ExtractError("cannot create folder " + dir + ": " + ec.message(), ec.value());
}

}  // namespace

int32_t ZipUtil::GetZipEntryCount(const std::string& zipFile) {
    ZipPtr z = OpenArchive(zipFile);
    // Folder entries count too, so this can exceed the number of names UnZip lists.
    return static_cast<int32_t>(zip_get_num_entries(z.get(), 0));
}

int64_t ZipUtil::GetUnpackedSize(const std::string& zipFile) {
    ZipPtr z = OpenArchive(zipFile);
    const zip_int64_t count = zip_get_num_entries(z.get(), 0);
    int64_t total = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        const int64_t size = DeclaredSize(z.get(), static_cast<zip_uint64_t>(i));
        // Saturates instead of overflowing: with total at INT64_MAX - 10, a size of 20 is more
        // than the 10 left, so the sum stops at INT64_MAX and stays there.
        total = size > INT64_MAX - total ? INT64_MAX : total + size;
    }
    return total;
}

UnzipStatus ZipUtil::UnZip(const std::string& fileToUnZip, const std::string& zipedFolder, const std::string&,
                           std::vector<std::string>& extractFileNames, const ProgressHandler& extractProgress,
                           std::stop_token stop) {
    return UnZip(fileToUnZip, zipedFolder, extractFileNames, extractProgress, std::move(stop));
}

UnzipStatus ZipUtil::UnZip(const std::string& fileToUnZip, const std::string& zipedFolder,
                           std::vector<std::string>& extractFileNames, const ProgressHandler& extractProgress,
                           std::stop_token stop) {
    // Emptied ahead of the early returns, so names from a previous call do not survive even a
    // NotFound.
    extractFileNames.clear();
    std::string folder = zipedFolder;
    // One trailing separator goes because the entry path adds its own: "/data/res/" and "a.txt"
    // become "/data/res/a.txt".
    if (!folder.empty() && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
    std::error_code ec;
    // The error_code overload does not throw; a lookup that fails also gives false and ends as
    // NotFound.
    if (!fs::exists(fileToUnZip, ec)) return UnzipStatus::NotFound;

    std::string current;  // the entry being extracted, for the failure line
    try {
        // The target folder is made before the archive is opened, so it exists even after an empty
        // or refused archive.
        CreateFolders(folder);
        ZipPtr z = OpenArchive(fileToUnZip);
        const zip_int64_t count = zip_get_num_entries(z.get(), 0);
        if (count <= 0) return UnzipStatus::Success;

        // Check the whole archive first: one bad entry refuses it before anything is written.
        for (zip_int64_t i = 0; i < count; ++i) {
            const char* raw = zip_get_name(z.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
            if (!raw) throw ExtractError("cannot read the name of entry " + std::to_string(i), 0);
            std::string_view name(raw);
            if (name.empty()) continue;
            if (IsSymlinkEntry(z.get(), static_cast<zip_uint64_t>(i)))
                throw ExtractError("archive holds a symbolic link: " + std::string(name), 0);
            // The joined path is dropped: the call is made for its check, which refuses a bad name
            // by throwing.
            JoinUnderRoot(folder, WithoutTrailingSlash(name), "archive entry");
        }

        std::vector<char> buffer(256 * 1024);
        for (zip_int64_t i = 0; i < count; ++i) {
            if (stop.stop_requested()) {
                CLogger::Log("unzip abort:->the thread is abored");
                extractFileNames.clear();
                return UnzipStatus::ThreadAbort;
            }
            const auto index = static_cast<zip_uint64_t>(i);
            // Written and recorded under one spelling ("a/./b" and "a//b" are "a/b").
            const std::string name = NormalPatchPath(zip_get_name(z.get(), index, ZIP_FL_ENC_RAW));
            if (name.empty()) continue;
            const std::string path = folder + "/" + name;
            current = path;
            // A trailing slash marks a folder entry, which has no data to write and gets no place
            // in extractFileNames.
            if (path.back() == '/') {
                CreateFolders(path);
                continue;
            }
            // An archive may hold "a/b.txt" without an entry for "a/". The slash is always found,
            // since path was built with one.
            CreateFolders(path.substr(0, path.rfind('/')));
            // The declared size is all an entry may write: one that inflates past it fails rather than
            // filling the storage.
            const int64_t total = DeclaredSize(z.get(), index);

            std::unique_ptr<zip_file_t, EntryCloser> entry(zip_fopen_index(z.get(), index, 0));
            if (!entry) throw ExtractError(std::string("cannot open entry: ") + zip_strerror(z.get()), 0);
            // Replace whatever is there (a file or a link) rather than writing through it.
            ::unlink(path.c_str());
            // O_EXCL makes the open fail if something is still at the path, which also covers an
            // unlink that did not succeed.
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
            if (fd < 0) throw ExtractError("cannot create " + path + ": " + std::strerror(errno), errno);
            struct FdCloser {
                int fd;
                ~FdCloser() { ::close(fd); }
            } closer{fd};
            // Recorded before its data is written; a later stop or failure empties the whole list,
            // so no half-written name is reported.
            extractFileNames.push_back(name);
            int64_t written = 0;
            for (;;) {
                // A stop is also seen inside a large entry, so a quit never waits for the whole entry.
                if (stop.stop_requested()) {
                    CLogger::Log("unzip abort:->the thread is abored");
                    extractFileNames.clear();
                    return UnzipStatus::ThreadAbort;
                }
                const zip_int64_t n = zip_fread(entry.get(), buffer.data(), buffer.size());
                if (n < 0) throw ExtractError(std::string("cannot read entry: ") + zip_file_strerror(entry.get()), 0);
                if (n == 0) break;
                // Tested before the write, so the file never grows past total. With total 100 and
                // 60 written, a read of 41 exceeds the remaining 40 and fails.
                if (n > total - written)
                    throw ExtractError("entry " + name + " holds more than its declared " + std::to_string(total) +
                                           " bytes",
                                       0);
                zip_int64_t done = 0;
                // write may take fewer bytes than asked, so the rest of the block is offered again
                // from done.
                while (done < n) {
                    const ssize_t w = ::write(fd, buffer.data() + done, static_cast<size_t>(n - done));
                    if (w < 0) {
                        // Interrupted before writing anything: done is unchanged and the same
                        // bytes are retried.
                        if (errno == EINTR) continue;
                        throw ExtractError("cannot write " + path + ": " + std::strerror(errno), errno);
                    }
                    done += w;
                }
                written += n;
                if (extractProgress) extractProgress(written, total);
            }
            // An empty entry never reaches the call inside the loop, so it gets its single
            // progress report here.
            if (written == 0 && extractProgress) extractProgress(0, total);
        }
        return UnzipStatus::Success;
    } catch (const std::exception& e) {
        // Stays 0 for exceptions that carry no code, which then end as Exception rather than
        // DiskFull.
        int err = 0;
        if (auto* x = dynamic_cast<const ExtractError*>(&e)) err = x->err;
        else if (auto* se = dynamic_cast<const std::system_error*>(&e)) err = se->code().value();
        CLogger::LogError(std::string(e.what()) + "\n");
        // current is still empty when the failure came from opening or checking the archive.
        CLogger::LogError("unzip faild-->zipFile:" + fileToUnZip + "\n unzip progress:" + current);
        extractFileNames.clear();
        return (err == ENOSPC || err == EDQUOT) ? UnzipStatus::DiskFull : UnzipStatus::Exception;
    }
}

}  // namespace Framework
