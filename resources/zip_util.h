#pragma once
// Patch archives: counting and extracting the entries of a zip file, entry by entry, with progress.
//
//   std::vector<std::string> names;
//   UnzipStatus s = ZipUtil::UnZip(tempRoot + "p1.zip", FileUtils::LocalResRootPath, names,
//                                  [](int64_t done, int64_t total) { ... });
//
// An archive is checked whole before anything is written: an entry whose name could leave the target
// folder (absolute, "..", a backslash, a NUL) or a symbolic-link entry refuses the archive with
// `Exception`, so a bad archive never writes a single file.

#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

namespace Framework {

enum class UnzipStatus { Init = 1, Processing = 2, Success = 3, DiskFull = 4, ThreadAbort = 5, Exception = 6, NotFound = 7 };

class ZipUtil {
public:
    ZipUtil() = delete;
    // For the entry being extracted: bytes written so far and its size.
    using ProgressHandler = std::function<void(int64_t transferred, int64_t total)>;

    // Entries of the archive; std::runtime_error when it cannot be opened.
    static int32_t GetZipEntryCount(const std::string& zipFile);
    // The sum of the sizes the archive declares for its entries; std::runtime_error when it cannot be
    // opened or an entry declares none.
    static int64_t GetUnpackedSize(const std::string& zipFile);
    // Extracts every entry below zipedFolder. extractFileNames gets the relative name of every file
    // written, in archive order ("/"-separated, as joined to the folder); it is emptied on failure. A stop
    // requested through `stop` is seen before each entry and between the reads of one (ThreadAbort). An
    // entry writes at most the size it declares: one holding more fails the archive (Exception). The
    // password is not used.
    static UnzipStatus UnZip(const std::string& fileToUnZip, const std::string& zipedFolder, const std::string& password,
                             std::vector<std::string>& extractFileNames, const ProgressHandler& extractProgress,
                             std::stop_token stop = {});
    static UnzipStatus UnZip(const std::string& fileToUnZip, const std::string& zipedFolder,
                             std::vector<std::string>& extractFileNames, const ProgressHandler& extractProgress,
                             std::stop_token stop = {});
};

// Nothing to set up; kept for callers that initialise the compression layer explicitly.
class ZlibUtil {
public:
    static void init() {}
};

}  // namespace Framework
