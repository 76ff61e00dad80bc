/*
 * Downloads a list of patch files over HTTP(S) on one worker thread, resuming each from its length
 * on disk, and delivers the results in a scheduler tick. BreakpointTransferMgr keeps one record
 * per file and mirrors the set to a JSON file; DownloadThread takes tasks from the pending queue,
 * writes and checks the files and fills the finished queue, which DownloadMgr empties in Tick.
 * StartContinueTransfer has to come before AsyncDownloadList, because a task without a record is
 * reported as failed. The two queues and the records have a lock each, and finish handlers run
 * with none of them held by Tick.
 */
#include "resources/download_mgr.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <limits>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include <nlohmann/json.hpp>

#include "core/clogger.h"
#include "engine/file_io.h"
#include "core/native_mgr.h"
#include "core/scheduler.h"
#include "resources/file_utils.h"
#include "core/md5_hash.h"

namespace Framework {

namespace fs = std::filesystem;

// The test for paths that come from a manifest or a record file. Backslashes are refused and not
// converted, and a NUL is refused because c_str() would end the path there. "a/b.bin" goes on to
// the relative-path check, while "/a/b.bin", "a\b.bin" and an empty path fail before it.
bool IsSafePatchPath(std::string_view path) {
    if (path.empty()) return false;
    if (path.find('\\') != std::string_view::npos || path.find('\0') != std::string_view::npos) return false;
    if (path.front() == '/') return false;
    return FileUtils::IsSafeRelativePath(path);
}

// Asks the platform for its free internal storage and compares it with what is still to download
// plus the reserve. For 100,000,000 bytes remaining, 152,428,800 must be free.
bool HasStorageFor(int64_t remaining, std::string_view who) {
    constexpr int64_t kReserveBytes = 52428800;  // 50 MiB beyond what is still to download
    int64_t freeBytes = -1;
    if (auto* native = NativeMgr::Instance()) {
        try {
            freeBytes = native->CallStaticLongDefault("com.morvect.wrap.StorageWrap", "getAvailableInternalSize", "{}", -1);
        } catch (const std::exception& e) {
            CLogger::LogError(std::string(who) + " - free storage unknown: " + e.what());
            freeBytes = -1;
        }
    }
    // -1 stands for "unknown": no native bridge, a failed call, or the call's own default. An
    // unknown amount lets the download go on, and a disk that is really full then shows up as a
    // write error.
    if (freeBytes == -1 || freeBytes >= remaining + kReserveBytes) return true;
    CLogger::LogWarn(std::string(who) + " - 磁盘空间必须至少是补丁包解压后大小+50MB, diskLeftSpace:" +
                     std::to_string(freeBytes) + ", 补丁包大小:" + std::to_string(remaining));
    return false;
}

// Works on the text alone and doesn't look at the disk: "a//b/./c.bin" becomes "a/b/c.bin". A path
// that reduces to nothing comes out as "." and is returned empty.
std::string NormalPatchPath(std::string_view path) {
    std::string out = fs::path(path).lexically_normal().generic_string();
    return out == "." ? std::string() : out;
}

// Builds the file name a download is written to. The root is kept as the caller spelled it and
// only the path is normalised: root "tmp/p" with "a/./b" gives "tmp/p/a/b". Throws
// std::invalid_argument, with what as the prefix, when the path is refused.
std::string JoinUnderRoot(const std::string& root, std::string_view path, std::string_view what) {
    if (!IsSafePatchPath(path))
        throw std::invalid_argument(std::string(what) + ": unsafe path \"" + std::string(path) + "\"");
    std::string joined = root;
    if (!joined.empty() && joined.back() != '/') joined += '/';
    joined += NormalPatchPath(path);
    // The lexical form must stay below the root ("a/./b" is fine, nothing climbs out).
    const fs::path base = fs::path(root.empty() ? "." : root).lexically_normal();
    const fs::path full = fs::path(joined).lexically_normal();
    // The result seen from the root: "tmp/p/a" below "tmp/p" gives "a", while "tmp/q" gives "../q"
    // and is refused. An empty result means that the two can't be related at all.
    auto rel = full.lexically_relative(base);
    if (rel.empty() || *rel.begin() == "..")
        throw std::invalid_argument(std::string(what) + ": path leaves its folder \"" + std::string(path) + "\"");
    return joined;
}

std::string DownloadErrorName(DownloadError code) {
    switch (code) {
        case DownloadError::NetworkDisconnect: return "NetworkDisconnect";
        case DownloadError::NotFound: return "NotFound";
        case DownloadError::ServerMaintenance: return "ServerMaintenance";
        case DownloadError::DiskFull: return "DiskFull";
        case DownloadError::Timeout: return "Timeout";
        case DownloadError::Unknown: return "Unknown";
        // A value outside the named codes is printed as its number, so a log line still identifies
        // it.
        default: return std::to_string(static_cast<int>(code));
    }
}

// ---------------------------------------------------------------------------------------------------
// Record set

BreakpointTransferInfo::BreakpointTransferInfo(const std::vector<DownloadFileInfo>& files) {
    allFiles.reserve(files.size());
    for (const auto& f : files) allFiles.emplace_back(f);
}

namespace {

// A whole number in [lo, hi]; anything else (a fraction, a number beyond the range, another kind) makes
// the record unreadable instead of being cut or converted with undefined behaviour.
template <class T>
T WholeNumber(const nlohmann::json& v, const char* key) {
    // The limits come from the target type, so for int32_t the number 2147483648 is refused and
    // 2147483647 passes.
    constexpr auto lo = std::numeric_limits<T>::min();
    constexpr auto hi = std::numeric_limits<T>::max();
    // The unsigned test has to come first, because is_number_integer is also true for unsigned
    // values. Above the signed 64-bit maximum these would turn negative when read as int64_t and
    // could slip past the range test.
    if (v.is_number_unsigned()) {
        const auto u = v.get<uint64_t>();
        if (u <= static_cast<uint64_t>(hi)) return static_cast<T>(u);
    } else if (v.is_number_integer()) {
        const auto i = v.get<int64_t>();
        if (i >= static_cast<int64_t>(lo) && i <= static_cast<int64_t>(hi)) return static_cast<T>(i);
    }
    throw std::invalid_argument(std::string("transfer info: \"") + key + "\" is not a whole number in range");
}

}  // namespace

// Reads the whole set or throws; a single bad record fails all of them. ReadTransferProgress
// catches this and goes on with an empty set.
BreakpointTransferInfo BreakpointTransferInfo::FromJson(std::string_view json) {
    const nlohmann::json j = nlohmann::json::parse(json);
    if (!j.is_object()) throw std::invalid_argument("transfer info is not an object");
    BreakpointTransferInfo info;
    auto it = j.find("allFiles");
    // A missing or null list counts as an empty set, not as damage.
    if (it == j.end() || it->is_null()) return info;
    if (!it->is_array()) throw std::invalid_argument("transfer info: allFiles is not an array");
    for (const auto& e : *it) {
        if (!e.is_object()) throw std::invalid_argument("transfer info: a record is not an object");
        DownloadFileTransferInfo r;
        // A missing or null field keeps the record's default. A value of the wrong kind makes get
        // throw, which rejects the file like any other damage.
        if (e.contains("path") && !e["path"].is_null()) r.path = e["path"].get<std::string>();
        if (e.contains("md5") && !e["md5"].is_null()) r.md5 = e["md5"].get<std::string>();
        if (e.contains("size") && !e["size"].is_null()) r.size = WholeNumber<int32_t>(e["size"], "size");
        if (e.contains("ver") && !e["ver"].is_null()) r.ver = WholeNumber<int32_t>(e["ver"], "ver");
        if (e.contains("receivedSize") && !e["receivedSize"].is_null())
            r.receivedSize = WholeNumber<int64_t>(e["receivedSize"], "receivedSize");
        // The path is later joined to the temp folder and may be deleted there, so it is checked
        // when read and not first at its use.
        if (!IsSafePatchPath(r.path)) throw std::invalid_argument("transfer info: unsafe path \"" + r.path + "\"");
        info.allFiles.push_back(r);
    }
    return info;
}

// The ordered JSON type writes the fields in the order they are added here. receivedSize is loaded
// one record at a time, so a save during a transfer shows the count at that moment.
std::string BreakpointTransferInfo::ToJson() const {
    nlohmann::ordered_json files = nlohmann::ordered_json::array();
    for (const auto& r : allFiles) {
        nlohmann::ordered_json e;
        e["path"] = r.path;
        e["md5"] = r.md5;
        e["size"] = r.size;
        e["ver"] = r.ver;
        e["receivedSize"] = r.receivedSize.load();
        files.push_back(std::move(e));
    }
    nlohmann::ordered_json j;
    j["allFiles"] = std::move(files);
    return j.dump();
}

// ---------------------------------------------------------------------------------------------------
// Resume state

namespace {

// The transfer-info file is rewritten after every attempt on every file. It is written beside its
// target and renamed over it, so a process that ends at any point leaves the old or the new record
// whole. It is not forced to the device: the data files it describes are not either, and preparation
// measures those on disk, so after a power cut an older or missing record costs at most a download,
// while waiting for the device after every file slowed the worker most when the disk was busy.
void WriteRecordFile(const std::string& text, const std::string& path) {
    engine::ReplaceFile(path, text, engine::FileDurability::NoFlush);
}

}  // namespace

// The two texts are joined without a separator, so the root has to end with a slash.
// _transferInfoFilePath must also stay declared ahead of _tempResRootPath: members are initialised
// in declaration order, and the second one moves the root text away.
BreakpointTransferMgr::BreakpointTransferMgr(std::string tempResRootPath, const std::string& transferInfoFileName)
    : _transferInfoFilePath(tempResRootPath + transferInfoFileName), _tempResRootPath(std::move(tempResRootPath)) {}

// Replaces the records in memory with those on disk. _locker covers the file and _recordsLock the
// set; where both are held, _locker is taken first, here as in SaveTransferProgress. Reversing the
// order in one place could deadlock.
void BreakpointTransferMgr::ReadTransferProgress() {
    std::lock_guard<std::mutex> fileGuard(_locker);
    std::error_code ec;
    if (!fs::exists(_transferInfoFilePath, ec)) return;  // the set in memory (if any) stays
    std::ifstream in(_transferInfoFilePath, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::shared_ptr<DownloadFileTransferInfo>> records;
    try {
        BreakpointTransferInfo info = BreakpointTransferInfo::FromJson(text);
        for (auto& r : info.allFiles) records.push_back(std::make_shared<DownloadFileTransferInfo>(r));
    } catch (const std::exception&) {
        // A write cut short or a damaged file: nothing recorded can be trusted, so the set starts afresh.
        CLogger::LogError("解析本地断点续传记录json文件失败,json string=" + text);
        records.clear();
    }
    // Parsing happened without this lock, so the worker's look-ups wait just for the exchange of
    // the two lists.
    std::lock_guard<std::mutex> guard(_recordsLock);
    _transferInfo = std::move(records);
    _hasTransferInfo = true;
}

// Prepares a download run: checks the list, matches it against stored records and the files on
// disk, rebuilds the record set and totals, and returns the paths still to fetch. Records of files
// that are no longer listed are dropped. A bad list throws before anything has changed.
std::vector<std::string> BreakpointTransferMgr::StartContinueTransfer(const std::vector<DownloadFileInfo>& downloadList) {
    // Refuse the whole list before anything changes: a path that is not safe or is listed twice.
    std::set<std::string, std::less<>> seen;
    for (const auto& f : downloadList) {
        if (!IsSafePatchPath(f.path)) throw std::invalid_argument("unsafe path in the download list: \"" + f.path + "\"");
        // "a/b.bin" and "a//b.bin" are one file on disk: compared in the form they are written under.
        if (!seen.insert(NormalPatchPath(f.path)).second)
            throw std::invalid_argument("An item with the same key has already been added. Key: " + f.path);
    }

    ReadTransferProgress();

    std::vector<std::shared_ptr<DownloadFileTransferInfo>> stored;
    {
        std::lock_guard<std::mutex> guard(_recordsLock);
        // Copies the pointers, so the matching below, with its disk access, runs without the lock.
        stored = _transferInfo;
    }
    std::vector<std::shared_ptr<DownloadFileTransferInfo>> merged;
    merged.reserve(downloadList.size());
    for (const auto& f : downloadList) {
        std::shared_ptr<DownloadFileTransferInfo> found;
        for (const auto& r : stored)
            if (r->path == f.path) {
                found = r;
                break;
            }
        const std::string local = _tempResRootPath + f.path;
        // The digest has to match as well as the path. A patch that ships new contents under an
        // old name would otherwise be appended to the old bytes.
        if (found && found->md5 == f.md5) {
            auto record = std::make_shared<DownloadFileTransferInfo>(f);
            // The record is only as good as the disk: a missing, shorter or longer file wins over it.
            std::error_code ec;
            const bool exists = fs::is_regular_file(local, ec);
            const int64_t onDisk = exists ? FileUtils::GetFileLength(local) : 0;
            // For a listed size of 1000: 400 bytes on disk resume at 400, 1000 count as complete,
            // and a missing file starts at 0. 1200 bytes can't be a beginning of this file, so it
            // is deleted and starts at 0.
            if (onDisk > f.size) {
                DeleteTempFile(f.path);
                record->receivedSize = 0;
            } else {
                record->receivedSize = onDisk;
            }
            merged.push_back(std::move(record));
        } else {
            // A file we hold no record for (or one for other contents) cannot be trusted: start from zero.
            DeleteTempFile(f.path);
            merged.push_back(std::make_shared<DownloadFileTransferInfo>(f));
        }
    }

    std::vector<std::string> result;
    int64_t total = 0;
    int64_t received = 0;
    {
        std::lock_guard<std::mutex> guard(_recordsLock);
        _downloadList = downloadList;
        _transferInfo = merged;
        _hasTransferInfo = true;
        _downloadFileInfoDict.clear();
        // The dictionary and the list share the same record objects, so progress the worker writes
        // through a look-up is also what SaveTransferProgress copies out.
        for (const auto& r : merged) _downloadFileInfoDict.emplace(r->path, r);
        for (const auto& r : merged) {
            total += r->size;
            received += r->receivedSize.load();
            // Complete files are left out of the result, but their bytes stay in both totals, so
            // the progress of a resumed run starts where the last one stood.
            if (r->receivedSize.load() != r->size) result.push_back(r->path);
        }
    }
    _totalBytesToReceive = total;
    _totalReceivedBytes = received;
    // With every file complete, one path is still returned. Its task finds nothing left to
    // receive, goes straight to the MD5 check and reports a result, so the caller gets a finish
    // call instead of waiting for one that can't come.
    if (result.empty() && !merged.empty()) result.push_back(merged.front()->path);
    // Every file has its record on disk before its first byte arrives: a process that ends during a
    // file's first attempt leaves a record, so the next preparation keeps the bytes already received.
    if (!merged.empty()) SaveTransferProgress("");
    return result;
}

// Returns null for an unknown path. The shared pointer keeps the record alive for a running
// transfer even if Dispose or a new preparation drops it from the set.
std::shared_ptr<DownloadFileTransferInfo> BreakpointTransferMgr::GetDownloadFileInfo(const std::string& filePath) const {
    std::lock_guard<std::mutex> guard(_recordsLock);
    auto it = _downloadFileInfoDict.find(filePath);
    return it == _downloadFileInfoDict.end() ? nullptr : it->second;
}

// Copies the records under _recordsLock and writes them with just _locker held, so look-ups don't
// wait for the disk. A failed write is logged and goes no further: the download continues, and the
// next preparation measures the files anyway. The text argument has no effect.
void BreakpointTransferMgr::SaveTransferProgress(const std::string&) {
    std::lock_guard<std::mutex> fileGuard(_locker);
    CLogger::Log("BreakpointTransferMgr::SaveTransferProgress() - Save Transfer Progress file path: " +
                 _transferInfoFilePath);
    BreakpointTransferInfo info;
    {
        std::lock_guard<std::mutex> guard(_recordsLock);
        for (const auto& r : _transferInfo) info.allFiles.push_back(*r);
    }
    const std::string text = info.ToJson();
    if (text.empty()) return;
    try {
        WriteRecordFile(text, _transferInfoFilePath);
    } catch (const std::exception& e) {
        CLogger::LogError(std::string("BreakpointTransferMgr::SaveTransferProgress() - ") + e.what());
    }
}

// The path is relative to the temp folder, and StartContinueTransfer has checked it before
// calling. Errors are dropped.
void BreakpointTransferMgr::DeleteTempFile(const std::string& tempPath) {
    std::error_code ec;
    const std::string full = _tempResRootPath + tempPath;
    if (fs::exists(full, ec)) fs::remove(full, ec);
}

// Keeps the grand total in step by adding the difference: a record going from 400 to 1000 adds
// 600, and a reset from 1000 to 0 takes 1000 away. The exchange returns the old value and sets the
// new one in a single step, so no change is counted twice.
void BreakpointTransferMgr::UpdateFileTransferProgress(DownloadFileTransferInfo& record, int64_t receivedSize) {
    const int64_t before = record.receivedSize.exchange(receivedSize);
    _totalReceivedBytes += receivedSize - before;
}

// The form by path; a file without a record is ignored.
void BreakpointTransferMgr::UpdateFileTransferProgress(const std::string& filePath, int64_t receivedSize) {
    if (auto record = GetDownloadFileInfo(filePath)) UpdateFileTransferProgress(*record, receivedSize);
}

float BreakpointTransferMgr::GetTotalTransferProgress() const {
    const int64_t total = _totalBytesToReceive.load();
    // An empty list has a total of 0 and reports 0 instead of dividing by it. The division is done
    // in double, as a float can't hold large byte counts exactly; 750 of 1000 gives 0.75.
    return total > 0 ? static_cast<float>(static_cast<double>(_totalReceivedBytes.load()) / total) : 0.0f;
}

// Returns copies, so the caller can read them without a lock while the worker goes on.
std::vector<DownloadFileTransferInfo> BreakpointTransferMgr::AllFiles() const {
    std::lock_guard<std::mutex> guard(_recordsLock);
    std::vector<DownloadFileTransferInfo> out;
    out.reserve(_transferInfo.size());
    for (const auto& r : _transferInfo) out.push_back(*r);
    return out;
}

// Clears what is in memory. The record file, the downloaded files and the two byte totals stay,
// and a record the worker still holds lives on through its shared pointer.
void BreakpointTransferMgr::Dispose() {
    std::lock_guard<std::mutex> guard(_recordsLock);
    _transferInfo.clear();
    _hasTransferInfo = false;
    _downloadList.clear();
    _downloadFileInfoDict.clear();
}

// ---------------------------------------------------------------------------------------------------
// Worker

namespace {

void GlobalCurlInit() {
    // curl_global_init has to run before other libcurl use, and not every build of the library
    // lets threads call it at the same time, so it is run once per process.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// A used-up quota counts as a full disk, since the user has to free space in both cases.
bool IsDiskFullErrno(int e) { return e == ENOSPC || e == EDQUOT; }

// Takes the error number as an argument, so callers pass errno straight after the failed call. The
// busy flag is what lets OnDownloadFinished try again instead of reporting.
DownloadThread::Failure FileFailure(int e, const std::string& what) {
    DownloadThread::Failure f;
    f.code = IsDiskFullErrno(e) ? DownloadError::DiskFull : DownloadError::Unknown;
    f.message = what + ": " + std::strerror(e);
    f.busy = (e == EBUSY || e == ETXTBSY);
    return f;
}

// Sorts libcurl's codes into the few the user interface knows. detail is the handle's error
// buffer, which can be empty, and then just the general text is used.
DownloadThread::Failure CurlFailure(CURLcode code, const char* detail) {
    DownloadThread::Failure f;
    f.message = std::string(curl_easy_strerror(code)) + (detail && *detail ? std::string(" (") + detail + ")" : "");
    switch (code) {
        // No connection at all, or a name that can't be resolved, is shown as server maintenance;
        // a connection that breaks during the transfer is a network disconnect below.
        case CURLE_COULDNT_CONNECT:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            f.code = DownloadError::ServerMaintenance;
            break;
        case CURLE_OPERATION_TIMEDOUT:
            f.code = DownloadError::Timeout;
            break;
        case CURLE_PARTIAL_FILE:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_GOT_NOTHING:
            f.code = DownloadError::NetworkDisconnect;
            break;
        case CURLE_URL_MALFORMAT:
        case CURLE_UNSUPPORTED_PROTOCOL:
        default:
            f.code = DownloadError::Unknown;
            break;
    }
    return f;
}

DownloadThread::Failure HttpFailure(long status) {
    DownloadThread::Failure f;
    f.message = "The remote server returned an error: (" + std::to_string(status) + ")";
    // 403 is treated as maintenance and 404 as a missing file; other answers, such as 500, become
    // Unknown.
    if (status == 404) f.code = DownloadError::NotFound;
    else if (status == 403) f.code = DownloadError::ServerMaintenance;
    else f.code = DownloadError::Unknown;
    return f;
}

// One attempt's transfer state, shared with libcurl's callbacks.
struct Transfer {
    // The pointers are borrowed from DownloadFromBreakPoint, whose shared pointers and locals
    // outlive the curl_easy_perform call that uses them.
    DownloadTask* task = nullptr;
    DownloadFileTransferInfo* record = nullptr;
    BreakpointTransferMgr* transferMgr = nullptr;
    std::atomic<int64_t>* currentReceived = nullptr;
    CURL* curl = nullptr;
    // Closed by the FdCloser in DownloadFromBreakPoint, not by this struct.
    int fd = -1;
    // The offset asked for. It stays fixed while the task's receivedLength moves on, so the answer
    // can be compared with it.
    int64_t from = 0;
    bool answered = false;  // status checked, body accepted
    std::string contentRange;
    // Set by a callback that ends the transfer itself. libcurl then reports just a general write
    // error, so this reason takes precedence.
    std::optional<DownloadThread::Failure> failure;
    const std::stop_token* stop = nullptr;
    const std::atomic<bool>* isStop = nullptr;
    bool Stopped() const { return isStop->load() || stop->stop_requested(); }
};

// Called by libcurl for each header line, which isn't NUL-terminated, so the length is passed to
// the string. It keeps Content-Range for AcceptAnswer: "Content-Range: bytes 400-999/1000" with
// its line end is stored as "bytes 400-999/1000".
size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    std::string line(data, size * count);
    if (line.rfind("HTTP/", 0) == 0) t->contentRange.clear();  // a new response (after a 100 or a redirect)
    constexpr std::string_view key = "content-range:";
    if (line.size() > key.size()) {
        std::string head = line.substr(0, key.size());
        // Header names are case-insensitive, and HTTP/2 sends them in lower case, so the name is
        // lowered before it is compared.
        for (auto& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (head == key) {
            std::string value = line.substr(key.size());
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.erase(0, 1);
            while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' '))
                value.pop_back();
            t->contentRange = value;
        }
    }
    // Any other return value would make libcurl end the transfer.
    return size * count;
}

// The start offset of a "bytes A-B/T" answer, or -1.
int64_t RangeStart(const std::string& contentRange) {
    constexpr std::string_view unit = "bytes ";
    if (contentRange.rfind(unit, 0) != 0) return -1;
    try {
        size_t used = 0;
        const long long start = std::stoll(contentRange.substr(unit.size()), &used);
        if (contentRange.size() <= unit.size() + used || contentRange[unit.size() + used] != '-') return -1;
        return start;
    } catch (const std::exception&) {
        return -1;
    }
}

// Decides once per attempt whether the body may be written. OnBody calls it on the first chunk,
// and DownloadFromBreakPoint after the transfer if no body came. On false, failure holds the
// reason.
bool AcceptAnswer(Transfer& t) {
    long status = 0;
    curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &status);
    // Only the whole file (200) or exactly the range asked for (206 from the resume offset) is file data;
    // any other answer (an error, an empty 204, a redirect past the limit) writes nothing.
    if (status != 200 && status != 206) {
        t.failure = HttpFailure(status);
        return false;
    }
    if (status == 206) {
        // Bytes from another offset would be written at the wrong place, so the start has to equal
        // the request. A missing or unreadable header gives -1 and fails here too, as from isn't
        // negative.
        if (RangeStart(t.contentRange) != t.from) {
            t.failure = DownloadThread::Failure{DownloadError::Unknown,
                                                "range answer does not match the request: \"" + t.contentRange +
                                                    "\" for offset " + std::to_string(t.from)};
            return false;
        }
    } else if (t.from > 0) {
        // The server ignored the range and sends the whole file: start it over from the first byte.
        if (::ftruncate(t.fd, 0) != 0) {
            t.failure = FileFailure(errno, "truncate " + t.task->storagePath);
            return false;
        }
        // The write position, the displayed count and the record all go back to 0 together.
        // receivedLength matters most, because OnBody writes at that offset.
        t.task->receivedLength = 0;
        t.currentReceived->store(0);
        t.transferMgr->UpdateFileTransferProgress(*t.record, 0);
    }
    t.answered = true;
    return true;
}

// Writes one chunk to the file. On the error return libcurl stops, and the reason is either in
// failure or a stop request, which isn't a failure.
size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    if (t->Stopped()) return CURL_WRITEFUNC_ERROR;
    if (!t->answered && !AcceptAnswer(*t)) return CURL_WRITEFUNC_ERROR;
    // Tested before writing, so the file can't grow past its listed size: with 900 of 1000
    // received, a chunk of 200 would make 1100 and ends the attempt.
    if (t->task->receivedLength + static_cast<int64_t>(n) > t->task->fileLength) {
        t->failure = DownloadThread::Failure{
            DownloadError::NetworkDisconnect,
            "DownloadThread::ReadBytesFromResponse() - Download length not fit Error:" +
                std::to_string(t->task->receivedLength + static_cast<int64_t>(n)) + "/" +
                std::to_string(t->task->fileLength)};
        return CURL_WRITEFUNC_ERROR;
    }
    size_t done = 0;
    while (done < n) {
        // The offset is given with each write, so there is no file position to keep in step after
        // a resume or a truncation. A write may take fewer bytes than offered; the loop then goes
        // on from the new offset.
        const ssize_t w = ::pwrite(t->fd, data + done, n - done, static_cast<off_t>(t->task->receivedLength));
        if (w < 0) {
            // A signal interrupted the call before anything was written, so the same write is
            // repeated.
            if (errno == EINTR) continue;
            t->failure = FileFailure(errno, "write " + t->task->storagePath);
            return CURL_WRITEFUNC_ERROR;
        }
        done += static_cast<size_t>(w);
        t->task->receivedLength += w;
    }
    // The visible counters move once per chunk, after all of it is in the file. If a write fails
    // halfway they lag behind, and the next attempt measures the file instead.
    t->currentReceived->store(t->task->receivedLength);
    t->transferMgr->UpdateFileTransferProgress(*t->record, t->task->receivedLength);
    return n;
}

int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    // A stop request abandons the transfer here, also while the server is silent.
    return static_cast<Transfer*>(user)->Stopped() ? 1 : 0;
}

}  // namespace

DownloadThread::DownloadThread(BreakpointTransferMgr& transferMgr, DownloadQueues& queues)
    : _transferMgr(transferMgr), _queues(queues) {
    // Done here so that libcurl is ready before the worker creates its handle.
    GlobalCurlInit();
}

DownloadThread::~DownloadThread() {
    // Quietly: an owner destroyed at process exit may outlive the logger.
    _quiet = true;
    Halt();
}

// Ends the worker and waits for it. It must not be called from the worker itself, which would be
// joining its own thread. Without a worker it just sets the flag.
void DownloadThread::Halt() {
    _isStop = true;
    if (!_thread.joinable()) return;
    _thread.request_stop();
    {
        // The stop flags are set before this lock is taken. The worker tests them under the same
        // lock before it waits, so it either sees the stop or is already waiting when the pulse
        // comes.
        std::lock_guard<std::mutex> guard(_queues.pendingLock);
        _queues.pendingPulse.notify_all();
    }
    // The worker abandons its transfer at the next read and saves; waiting here keeps one worker at a
    // time and makes the final save happen before anyone restarts the service.
    _thread.join();
    _thread = std::jthread();
}

// Runs inside the thread's last catch blocks, where a further exception would end the process, so
// a failure of the logger is swallowed.
void DownloadThread::LogWorkerEnd(const char* why) noexcept {
    if (_quiet.load()) return;
    try {
        CLogger::LogError(std::string("DownloadThread::RunDownloading() - the worker ended on a failure: ") + why);
    } catch (...) {
    }
}

std::string DownloadThread::ThreadId() const {
    if (!_thread.joinable()) return "null";
    std::ostringstream os;
    os << _thread.get_id();
    return os.str();
}

std::string DownloadThread::CurrentTaskFileName() const {
    // The worker replaces this string at the start of each attempt while other threads may read
    // it.
    std::lock_guard<std::mutex> guard(_nameLock);
    return _currentTaskFileName;
}

// Starts a worker if none exists. A worker that ended on a failure stays joinable, so Stop has to
// join it before Start creates another.
void DownloadThread::Start() {
    if (_isStop.load() && !_thread.joinable()) {
        // Cleared before the thread exists, or the new worker could see the old stop and leave at
        // once.
        _isStop = false;
        _thread = std::jthread([this](std::stop_token stop) {
            // Nothing may leave the worker: a failure the loop could not report ends the worker only.
            try {
                RunDownloading(stop);
            } catch (const std::exception& e) {
                LogWorkerEnd(e.what());
            } catch (...) {
                LogWorkerEnd("unknown failure");
            }
        });
        CLogger::Log("DownloadThread::Start() - Create Download Thread:" + ThreadId());
    } else {
        CLogger::Log(std::string("DownloadThread::Start() - Download Thread Already Started:") +
                     (!_isStop.load() ? "True" : "False") + "#thread:" + ThreadId());
    }
}

void DownloadThread::Stop() {
    CLogger::Log(std::string("DownloadThread::Stop() - Stop Download Thread, Status:") +
                 (_isStop.load() ? "True" : "False") + "#thread:" + ThreadId());
    Halt();
}

void DownloadThread::Wait() {
    std::unique_lock<std::mutex> lock(_queues.pendingLock);
    _queues.pendingPulse.wait(lock);
}

void DownloadThread::Notify() {
    std::lock_guard<std::mutex> guard(_queues.pendingLock);
    _queues.pendingPulse.notify_all();
}

// The worker's loop: take a task, attempt it, then move on, wait for the user, or try again.
// _currentTask is a member, so a task cut short by a stop is the first one taken up after the next
// start, ahead of the queue.
void DownloadThread::RunDownloading(std::stop_token stop) {
    // Kept for DownloadFromBreakPoint, which passes it to the libcurl callbacks.
    _stopToken = stop;
    // One handle serves the worker's whole life, so connections can be reused between files. The
    // destructor releases it on every way out of the loop, exceptions included.
    struct Easy {
        DownloadThread& owner;
        CURL* curl = curl_easy_init();
        ~Easy() {
            owner._curl = nullptr;
            curl_easy_cleanup(curl);
        }
    } easy{*this};
    _curl = easy.curl;
    auto stopped = [&] { return _isStop.load() || stop.stop_requested(); };
    while (!stopped()) {
        if (!_currentTask) {
            std::unique_lock<std::mutex> lock(_queues.pendingLock);
            // Tested again after each wake-up, since a condition variable can wake without a pulse
            // and a stop uses the same one.
            while (_queues.pending.empty() && !stopped()) {
                // Changed under pendingLock. The enqueuing methods read it under the same lock, so
                // they can skip the pulse when nobody waits without missing a waiting worker.
                _isWaitting = true;
                _queues.pendingPulse.wait(lock);
                _isWaitting = false;
            }
            if (stopped()) break;
            _currentTask = _queues.pending.front();
            _queues.pending.pop_front();
            // The count of busy attempts belongs to one task and starts afresh with the next.
            _busyAttempts = 0;
        }
        bool done = false;
        try {
            done = DownloadFromBreakPoint(_currentTask);
        } catch (const std::exception& e) {
            // A file-system query or an allocation that fails is this file's failure, reported like any
            // other, so the user can retry; it never ends the process.
            done = OnDownloadFinished(_currentTask, Failure{DownloadError::Unknown, e.what()});
        } catch (...) {
            done = OnDownloadFinished(_currentTask, Failure{DownloadError::Unknown, "unknown failure"});
        }
        // After a stop the task stays current, and its result isn't judged here.
        if (stopped()) break;
        if (done) {
            if (_currentTask->status == DownloadStatus::Complete) {
                _currentTask.reset();
            } else {
                // Reported: the user decides. Wait for the stop; the next start begins with this task.
                std::unique_lock<std::mutex> lock(_queues.pendingLock);
                _isWaitting = true;
                _queues.pendingPulse.wait(lock, [&] { return stopped(); });
                _isWaitting = false;
            }
        } else {
            // A busy file that was not reported: give the file a moment and try again.
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    if (_quiet.load()) return;
    std::ostringstream os;
    os << std::this_thread::get_id();
    CLogger::Log("DownloadThread::RunDownloading() - Download Thread Meet Stop Flag,ThreadId:" + os.str());
}

// Runs one attempt. Returns true once a result has been queued, and false when the loop should try
// again or a stop came in. With a size of 1000 and 400 bytes on disk it asks for the rest from
// offset 400 and writes there.
bool DownloadThread::DownloadFromBreakPoint(const DownloadTaskPtr& task) {
    {
        std::lock_guard<std::mutex> guard(_nameLock);
        _currentTaskFileName = task->file;
    }
    auto record = _transferMgr.GetDownloadFileInfo(task->file);
    if (!record) {
        return OnDownloadFinished(task, Failure{DownloadError::Unknown, "no transfer record for " + task->file});
    }
    const int64_t size = record->size;
    std::error_code ec;
    int64_t from = 0;
    if (fs::is_regular_file(task->storagePath, ec)) {
        // The length on disk decides where to resume; a record that differs is just logged here
        // and corrected once the file is open.
        from = FileUtils::GetFileLength(task->storagePath);
        if (from != record->receivedSize.load()) {
            CLogger::Log("DownloadThread::DownloadFromBreakPoint() - break point save receive size is wrong for file[" +
                         task->file + "], saveSize=" + std::to_string(record->receivedSize.load()) +
                         ", fileSize=" + std::to_string(from));
        }
    }
    // 0 or less means there is nothing to fetch: the transfer is skipped and the MD5 check at the
    // end decides. A file longer than its listed size takes that way too, and is deleted if the
    // digest differs.
    const int64_t remaining = size - from;
    task->fileLength = size;
    task->receivedLength = from;
    _currentTaskReceivedBytes = from;
    _currentTaskTotalBytes = size;

    if (remaining > 0) {
        CLogger::Log("DownloadThread::DownloadFromBreakPoint() - start http download, The request url is [" + task->url +
                     "] with range [" + std::to_string(from) + "," + std::to_string(size) + "]");
        // Reading the body.
        try {
            FileUtils::CheckDirExistsForFile(task->storagePath);
        } catch (const std::exception& e) {
            Failure f{DownloadError::Unknown, e.what()};
            // Creating the folder can also fail for lack of space; the error number inside a
            // system_error shows that, where the message text would not.
            if (auto* se = dynamic_cast<const std::system_error*>(&e))
                if (IsDiskFullErrno(se->code().value())) f.code = DownloadError::DiskFull;
            CLogger::LogError("DownloadThread::DownloadFromBreakPoint() - ex: " + f.message + ",stackTrack:");
            return OnDownloadFinished(task, f);
        }
        // An attempt from zero empties the file, while a resumed one must keep the bytes already
        // there.
        const int flags = O_RDWR | O_CREAT | O_CLOEXEC | (task->receivedLength == 0 ? O_TRUNC : 0);
        int fd = -1;
        // Another process may hold the file for a moment. Up to five opens with 200 ms after each
        // busy one give it about a second; any other error ends the loop at once.
        for (int attempt = 0; attempt < 5; ++attempt) {
            fd = ::open(task->storagePath.c_str(), flags, 0644);
            if (fd >= 0 || (errno != EBUSY && errno != ETXTBSY)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        if (fd < 0) {
            Failure f = FileFailure(errno, "open " + task->storagePath);
            f.busy = false;  // retried above already: report it now
            CLogger::LogError("DownloadThread::DownloadFromBreakPoint() - ex: " + f.message + ",stackTrack:");
            return OnDownloadFinished(task, f);
        }
        // Closes the descriptor on each way out of this block. Close sets fd to -1, so the
        // explicit call below and the destructor don't close the same number twice, which by then
        // could belong to another file.
        struct FdCloser {
            int fd;
            void Close() {
                if (fd >= 0) ::close(fd);
                fd = -1;
            }
            ~FdCloser() { Close(); }
        } closer{fd};
        // Brings the record and the total in line with the disk, so progress during the transfer
        // starts from the real length.
        if (record->receivedSize.load() != task->receivedLength)
            _transferMgr.UpdateFileTransferProgress(*record, task->receivedLength);

        std::stop_token stop = _stopToken;
        Transfer t;
        t.task = task.get();
        t.record = record.get();
        t.transferMgr = &_transferMgr;
        t.currentReceived = &_currentTaskReceivedBytes;
        t.curl = static_cast<CURL*>(_curl);
        t.fd = fd;
        t.from = from;
        t.stop = &stop;
        t.isStop = &_isStop;
        char errbuf[CURL_ERROR_SIZE] = {0};
        const std::string range = std::to_string(from) + "-" + std::to_string(size);
        CURL* curl = t.curl;
        // Clears the options of the previous file, but keeps open connections. All options have to
        // be set again after it.
        curl_easy_reset(curl);
        curl_easy_setopt(curl, CURLOPT_URL, task->url.c_str());
        curl_easy_setopt(curl, CURLOPT_RANGE, range.c_str());
        // The asterisk turns proxies off for every host, including one set through the
        // environment.
        curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
        // A content host may move its files (http to https, another node); redirects stay on HTTP(S).
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
        curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        // The manifest's own address as well: a patch base on file:// or another scheme is refused.
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(curl, CURLOPT_TCP_KEEPALIVE, 1L);
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(kTimeOut));
        // A response or a read that stalls for kTimeOut ends the attempt with a time-out.
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
        // kTimeOut counts milliseconds, while this option takes whole seconds. Together with the
        // limit above it ends a transfer that stays below one byte per second for that long.
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(kTimeOut / 1000));
        // Keeps libcurl from using signals for its time-outs, which doesn't work reliably in a
        // process with several threads.
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
        curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &OnHeader);
        curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &OnBody);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
        // Progress calls are off by default; without this line OnProgress would not run, and a
        // silent server could hold up a stop.
        curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &OnProgress);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
        // The receive buffer: bytes go from it straight to the file at the resume position, so a larger
        // one only means fewer, larger writes (a 10 KiB one costs a third of loopback throughput).
        curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 262144L);
        const CURLcode res = curl_easy_perform(curl);

        // A reason found by a callback goes first, because libcurl's own code would just say that
        // writing failed.
        std::optional<Failure> failure = t.failure;
        if (!failure && !t.Stopped()) {
            if (res != CURLE_OK) {
                failure = CurlFailure(res, errbuf);
            } else if (!t.answered && !AcceptAnswer(t)) {
                failure = t.failure;  // an empty body: the status still decides
            } else if (task->receivedLength != task->fileLength) {
                failure = Failure{DownloadError::NetworkDisconnect,
                                  "DownloadThread::ReadBytesFromResponse() - Download length not fit Error:" +
                                      std::to_string(task->receivedLength) + "/" + std::to_string(task->fileLength)};
            }
        }
        // The transfer-info file is written after every attempt on a file (except while the owner is
        // destroyed: the next preparation measures the file on disk anyway).
        if (!_quiet.load()) _transferMgr.SaveTransferProgress("");
        // Closed before a result is queued, so that no descriptor of this attempt is open when the
        // owner hears of it.
        closer.Close();
        // A stop is neither success nor failure: nothing is reported, and the task remains current
        // for the next start.
        if (t.Stopped()) return false;
        if (failure) {
            CLogger::LogError("DownloadThread::DownloadFromBreakPoint() - ex: " + failure->message + ",stackTrack:");
            return OnDownloadFinished(task, failure);
        }
    }
    // Reached after a complete transfer and also when there was nothing left to receive.
    return OnDownloadFinished(task, std::nullopt);
}

// Turns the outcome of an attempt into a queued result. False means that nothing was queued and
// the loop is to try again.
bool DownloadThread::OnDownloadFinished(const DownloadTaskPtr& task, const std::optional<Failure>& failure) {
    if (failure) {
        // A busy file is tried again by the loop a few times before it is reported.
        if (failure->busy && ++_busyAttempts <= kBusyRetries) return false;
        _busyAttempts = 0;
        CLogger::LogError("DownloadThread::OnDownloadFinished() - download failed: " + task->url +
                          ", error message:" + failure->message);
        NotifyResult(task, DownloadStatus::Fail, failure->code);
        return true;
    }
    _busyAttempts = 0;
    CLogger::Log("DownloadThread::OnDownloadFinished() -" + task->url);
    CheckMD5AfterDownload(task);
    return true;
}

// Hashes the file on disk and not the bytes as they arrive, so the part kept from an earlier run
// is checked as well. The comparison is exact and the digest is in lower case, so the manifest's
// value has to be too.
void DownloadThread::CheckMD5AfterDownload(const DownloadTaskPtr& task) {
    std::optional<std::string> digest;
    try {
        digest = MD5Hash::GetFileMD5_lowercase(task->storagePath);
    } catch (const std::exception& e) {
        CLogger::LogError(std::string("DownloadThread::CheckMD5AfterDownload() - ") + e.what());
    }
    // A file that can't be read has no digest and is treated like one with wrong contents.
    if (!digest || *digest != task->md5) {
        // The record goes to 0, the file is removed and the set is saved before the result is
        // queued, so a retry begins from nothing and not from the bytes that failed.
        _transferMgr.UpdateFileTransferProgress(task->file, 0);
        CLogger::Log("DownloadThread::CheckMD5AfterDownload() - Downloaded file with wrong MD5 value! FilePath=" +
                     task->storagePath);
        std::error_code ec;
        fs::remove(task->storagePath, ec);
        _transferMgr.SaveTransferProgress("");
        NotifyResult(task, DownloadStatus::Fail, task->errorCode);
        return;
    }
    // The code just fills the argument here; for a completed task the status is what counts.
    NotifyResult(task, DownloadStatus::Complete, DownloadError::Unknown);
}

void DownloadThread::NotifyResult(const DownloadTaskPtr& task, DownloadStatus status, DownloadError code) {
    // Status and code are set under the lock that also covers the queue, so the thread that takes
    // the task out in Tick sees both.
    std::lock_guard<std::mutex> guard(_queues.finishedLock);
    task->status = status;
    task->errorCode = code;
    _queues.finished.push_back(task);
}

// ---------------------------------------------------------------------------------------------------
// Service

DownloadMgr::DownloadMgr(const std::string& tempResRootPath, const std::string& transferInfoFileName)
    : _transferMgr(tempResRootPath, transferInfoFileName),
      _downloadThread(std::make_unique<DownloadThread>(_transferMgr, _queues)) {
    // The tick holds a weak pointer to _alive and does nothing once that is gone, so a scheduled
    // call that comes after the manager's end doesn't touch it.
    std::weak_ptr<int> alive = _alive;
    _tick = Delegate<>([this, alive] {
        if (alive.lock()) Tick();
    });
}

DownloadMgr::~DownloadMgr() {
    // The worker uses the queues and the transfer records by reference, so it has to end before
    // these members are destroyed.
    _downloadThread.reset();  // joins the worker
    // Exists is asked first, so that tearing down doesn't call Instance when there is no
    // scheduler.
    if (auto* scheduler = Scheduler::Exists() ? Scheduler::Instance() : nullptr) scheduler->RemoveListener(_tick);
}

// Joins with exactly one slash whatever the two sides bring: "base/" with "/a.bin" and "base" with
// "a.bin" both give "base/a.bin".
std::string DownloadMgr::Combine(const std::string& a, const std::string& b) {
    std::string left = a;
    while (!left.empty() && (left.back() == '/' || left.back() == '\\')) left.pop_back();
    size_t start = 0;
    while (start < b.size() && (b[start] == '/' || b[start] == '\\')) ++start;
    return left + "/" + b.substr(start);
}

std::vector<std::string> DownloadMgr::StartContinueTransfer(const std::vector<DownloadFileInfo>& downloadList) {
    return _transferMgr.StartContinueTransfer(downloadList);
}

// The caller must hold pendingLock. A task equal to one still waiting is dropped together with its
// handler; the task the worker is busy with has left the queue and isn't compared.
void DownloadMgr::Enqueue(DownloadTaskPtr task) {
    for (const auto& queued : _queues.pending)
        if (*queued == *task) return;
    _queues.pending.push_back(std::move(task));
}

void DownloadMgr::AsyncDownloadList(const std::vector<std::string>& list, const std::string& remoteDir,
                                    const std::string& localDir, DownloadFinishHandler onFinish,
                                    const std::vector<std::string>&) {
    // Held for the whole list, so the worker can't take the first task until all are queued. If a
    // path is refused, the exception leaves the earlier ones in the queue.
    std::lock_guard<std::mutex> guard(_queues.pendingLock);
    for (const auto& path : list) {
        auto task = std::make_shared<DownloadTask>();
        // Also the key of the transfer record, so it has to be spelled as in the list given to
        // StartContinueTransfer.
        task->file = path;
        task->storagePath = JoinUnderRoot(localDir, path, "download");
        task->url = Combine(remoteDir, path);
        task->onFinish = onFinish;
        // The expected digest is copied from the record; the check after the download compares
        // with this copy.
        if (auto record = _transferMgr.GetDownloadFileInfo(path)) task->md5 = record->md5;
        Enqueue(std::move(task));
    }
    if (_downloadThread->isWaitting()) _queues.pendingPulse.notify_all();
}

void DownloadMgr::AsyncDownload(const std::string& url, const std::string& localPath, DownloadFinishHandler onFinish) {
    std::lock_guard<std::mutex> guard(_queues.pendingLock);
    auto task = std::make_shared<DownloadTask>();
    // The address doubles as the record key here, and the worker looks the record up under it.
    task->file = url;
    task->url = url;
    task->storagePath = localPath;
    task->onFinish = std::move(onFinish);
    if (auto record = _transferMgr.GetDownloadFileInfo(url)) task->md5 = record->md5;
    Enqueue(std::move(task));
    if (_downloadThread->isWaitting()) _queues.pendingPulse.notify_all();
}

void DownloadMgr::StartService() {
    _downloadThread->Start();
    // Finished tasks are delivered just while this listener is registered; without it they would
    // stay in the queue.
    if (auto* scheduler = Scheduler::Instance()) scheduler->AddListener(_tick, kTickInterval);
}

void DownloadMgr::StopService() {
    // Returns after the worker has ended and saved. Results it queued but no tick has delivered
    // stay there for the next StartService, unless Dispose clears them.
    _downloadThread->Stop();
    if (auto* scheduler = Scheduler::Exists() ? Scheduler::Instance() : nullptr) scheduler->RemoveListener(_tick);
}

void DownloadMgr::SaveTransferProgress(const std::string& msg) { _transferMgr.SaveTransferProgress(msg); }

// Empties both queues, one lock at a time, and then the records. It doesn't stop the worker or
// take away its current task, so StopService belongs before it.
void DownloadMgr::Dispose() {
    {
        std::lock_guard<std::mutex> guard(_queues.pendingLock);
        _queues.pending.clear();
    }
    {
        std::lock_guard<std::mutex> guard(_queues.finishedLock);
        _queues.finished.clear();
    }
    _tempTasks.clear();
    _transferMgr.Dispose();
}

// Counts waiting tasks; the one the worker is handling isn't among them.
size_t DownloadMgr::PendingCount() {
    std::lock_guard<std::mutex> guard(_queues.pendingLock);
    return _queues.pending.size();
}

size_t DownloadMgr::FinishedCount() {
    std::lock_guard<std::mutex> guard(_queues.finishedLock);
    return _queues.finished.size();
}

// Delivers finished tasks in the order they ended, on the thread that runs the scheduler.
void DownloadMgr::Tick() {
    _tempTasks.clear();
    {
        std::lock_guard<std::mutex> guard(_queues.finishedLock);
        while (!_queues.finished.empty()) {
            _tempTasks.push_back(std::move(_queues.finished.front()));
            _queues.finished.pop_front();
        }
    }
    // Moved to a local list, and the lock is already released, so a handler may queue more
    // downloads, stop the service or call Dispose, which clears _tempTasks, without disturbing
    // this loop.
    auto tasks = std::move(_tempTasks);
    _tempTasks.clear();
    for (const auto& task : tasks)
        if (task->onFinish) task->onFinish(task);
}

}  // namespace Framework
