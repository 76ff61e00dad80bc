// The transfer-info file of the resumable downloads: the records of what was received, read back at the
// next start from a file the previous run may have left half-written.
//
// Input: the file's text. The record reader fails with its documented exceptions only, never accepts a
// path that could leave the temporary folder, and writes a text that reads back as the same records.
// The resume state reads the file and merges it with a fixed download list; whatever the file holds,
// every listed file ends up with one record and the totals add up.
#include <fstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "fuzz/fuzz_support.h"
#include "resources/download_mgr.h"

using namespace Framework;

namespace {

const std::vector<DownloadFileInfo>& DownloadList() {
    static const std::vector<DownloadFileInfo> list{
        {"a.txt", "0cc175b9c0f1b6a831c399e269772661", 1, 1},
        {"dir/b.bin", "92eb5ffee6ae2fec3ad71c777531578f", 3, 2},
    };
    return list;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Prepare();
    const std::string text = fuzz::Text(data, size);
    try {
        const BreakpointTransferInfo info = BreakpointTransferInfo::FromJson(text);
        for (const auto& r : info.allFiles) FUZZ_CHECK(IsSafePatchPath(r.path), "an unsafe path was read: " + r.path);
        const std::string written = info.ToJson();
        FUZZ_CHECK(BreakpointTransferInfo::FromJson(written).ToJson() == written, "the records did not read back: " + written);
    } catch (const nlohmann::json::exception&) {
    } catch (const std::invalid_argument&) {
    }

    static const std::string root = (fuzz::ScratchDir() / "transfer").string() + "/";
    std::filesystem::create_directories(root);
    {
        std::ofstream out(root + "transfer.info", std::ios::binary | std::ios::trunc);
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
    }
    BreakpointTransferMgr mgr(root, "transfer.info");
    mgr.ReadTransferProgress();
    (void)mgr.AllFiles();
    const std::vector<std::string> missing = mgr.StartContinueTransfer(DownloadList());
    const std::vector<DownloadFileTransferInfo> records = mgr.AllFiles();
    FUZZ_CHECK(records.size() == DownloadList().size(), "the merge left " + std::to_string(records.size()) + " records");
    int64_t received = 0;
    for (size_t i = 0; i < records.size(); ++i) {
        FUZZ_CHECK(records[i].path == DownloadList()[i].path, "the records are not the list's");
        FUZZ_CHECK(records[i].receivedSize >= 0 && records[i].receivedSize <= records[i].size,
                   "a record claims " + std::to_string(records[i].receivedSize.load()) + " bytes received");
        received += records[i].receivedSize;
    }
    FUZZ_CHECK(mgr.TotalReceivedBytes() == received, "the received total is not the records' sum");
    FUZZ_CHECK(!missing.empty(), "the merge asked for nothing");
    return 0;
}
