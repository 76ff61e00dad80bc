#pragma once
// The ids of the hot-update events that the update flow broadcasts on the event centre.

namespace Framework {

enum class HotUpdateEventType : int {
    RequestRemoteVersionFail = 1,
    RequestRemoteVersionSuccess = 2,
    RequestRemoteProjectManifestFail = 3,
    RequestRemoteProjectManifestSuccess = 4,
    NeedPackageUpdate = 5,
    StartHotUpdateNotify = 6,
    HotUpdateDownloadProgress = 7,
    HotUpdateDownloadFail = 8,
    HotUpdateAllDownloadSuccess = 9,
    StartUnzipNotify = 10,
    DiskSpaceInsufficient = 11,
    UnzipProgress = 12,
    UnzipFail = 13,
    UnzipSuccess = 14,
    HotUpdateComplete = 15,
    Max = 100,
};

constexpr int EventId(HotUpdateEventType type) { return static_cast<int>(type); }

}  // namespace Framework
