#pragma once
// Applies the downloaded patch files of one hot update on a background thread, in ascending `ver`: a
// ".zip" is extracted into the local resource root, any other file is copied there at its relative
// path, and every resulting file is recorded as hot-updated. After the last file the remote version
// becomes the local version, both version files are written and the temporary folder is deleted.
//
//   UnzipThread unzip(downloadMgr.AllTransferFiles());
//   unzip.StartUnzip([](UnzipStatus s) { ... });   // events 10 and 12 each frame; s one frame later
//
// Before the thread starts, the sizes the set unpacks to are checked against the free storage (plus
// the 50 MiB reserve); too little ends the run with DiskFull before anything is written.
//
// While a set is being applied a marker file lies in the local resource root; it is removed only once
// the version files are saved. A launch that finds it (RecoverInterruptedApply) drops the hot-updated
// files, so a half-applied set is never run and the next check applies the set again.

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/task.h"
#include "resources/download_mgr.h"
#include "resources/zip_util.h"

namespace Framework {

class UnzipThread {
public:
    using Callback = std::function<void(UnzipStatus status)>;

    explicit UnzipThread(std::vector<DownloadFileTransferInfo> allTransferedFiles);
    ~UnzipThread();
    UnzipThread(const UnzipThread&) = delete;
    UnzipThread& operator=(const UnzipThread&) = delete;

    // Starts the per-frame task on the main-thread runner. Main thread.
    void StartUnzip(Callback callback);
    // Requests a stop of a running extraction (seen before the next patch file, archive entry or read
    // within an entry) and waits for it.
    void StopUnzipThread();

    UnzipStatus Status() const { return _shared->unzipStatus.load(); }
    float Progress() const { return _shared->totalUnzipProgress.load(); }

    // The marker's path (in the local resource root).
    static std::string ApplyMarkerPath();
    // Where the temporary folder of a set applied whole is moved before it is deleted.
    static std::string AppliedTempPath();
    // At launch, before the version state is loaded: when the marker of a cut-short apply is there, the
    // local resource root (hot-updated files, version files, marker) is deleted. True when it was. A
    // moved-aside temporary folder left by a process that ended while deleting it goes in any case.
    static bool RecoverInterruptedApply();

private:
    struct Shared {
        std::vector<DownloadFileTransferInfo> allTransferedFiles;
        std::atomic<UnzipStatus> unzipStatus{UnzipStatus::Init};
        std::atomic<float> totalUnzipProgress{0.0f};
        std::jthread unzipThread;
        std::atomic<bool> running{false};
    };
    static engine::Task Run(std::shared_ptr<Shared> shared, Callback callback);
    static void RunExtraction(Shared& shared, std::stop_token stop);
    static UnzipStatus UnzipOrMoveTempToAsset(Shared& shared, const std::string& tempFileName, int index, int count,
                                              std::stop_token stop);

    std::shared_ptr<Shared> _shared;
    engine::TaskHandle _task;
};

}  // namespace Framework
