// Hot-update throughput: the download service against the content server on loopback, and patch
// extraction, each against a command-line tool doing the same work in the same run.
//
//   BM_hotupdate_download_throughput            the download worker fetching the 50 patch files
//   BM_hotupdate_download_throughput_Baseline   one curl process fetching the same 50 files in turn
//   BM_hotupdate_extract_time                   ZipUtil extracting the patch archive
//   BM_hotupdate_extract_time_Baseline          unzip -q on the same archive
//
// The data set is 64 MiB in 50 files of mildly compressible bytes, written once per run.

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "resources/download_mgr.h"
#include "resources/zip_util.h"
#include "tools/content-server/content_server.h"
#include "tools/patch-set-builder/patch_set_builder.h"

namespace {

namespace fs = std::filesystem;
// Number of files in the set; each holds kTotal / kFiles bytes.
constexpr int kFiles = 50;
constexpr size_t kTotal = 64u * 1024 * 1024;

// Owns the temporary tree and the server that serves its site folder. Everything the benchmarks
// write also goes below root, so the destructor clears it all.
struct DataSet {
    fs::path root;
    fs::path site;
    fs::path zip;
    std::vector<Framework::DownloadFileInfo> files;
    std::unique_ptr<selvane::tools::ContentServer> server;

    DataSet() {
        // mkdtemp replaces the XXXXXX in place, so it needs a writable buffer, and root is taken
        // from the string only afterwards.
        std::string pattern = (fs::temp_directory_path() / "selvane-hotupdate-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
        root = pattern;
        const fs::path pkg = root / "pkg";
        std::mt19937 rng(7);
        // Sixteen equally likely letters carry 4 bits per byte, so compression can save about half
        // at best.
        std::uniform_int_distribution<int> letter(0, 15);
        for (int i = 0; i < kFiles; ++i) {
            const fs::path f = pkg / ("data/file_" + std::to_string(i) + ".bin");
            fs::create_directories(f.parent_path());
            // The division rounds down to 1,342,177 bytes per file, so the 50 files together are
            // 14 bytes short of kTotal.
            std::string body(kTotal / kFiles, '\0');
            for (auto& c : body) c = static_cast<char>('a' + letter(rng));
            std::ofstream(f, std::ios::binary) << body;
        }
        site = root / "site";
        // The server has to exist before the patch sets are built, because its URL goes into their
        // options as the domain.
        server = std::make_unique<selvane::tools::ContentServer>(site.string());
        // The archive for the extraction benchmarks, and the files themselves to download.
        selvane::tools::PatchSetOptions zipped;
        zipped.newDir = pkg.string();
        zipped.outDir = site.string();
        zipped.version = "1.0.1";
        zipped.domain = server->Url("");
        selvane::tools::BuildPatchSet(zipped);
        // The folder and the file name both repeat the version set above, so they have to change
        // together.
        zip = site / "patches/1.0.1/patch_1.0.1.zip";
        // Same input and output folders under a second version, this time without an archive. Its
        // asset list is what the download benchmarks fetch, and BaseUrl names the same version.
        selvane::tools::PatchSetOptions plain = zipped;
        plain.version = "1.0.2";
        plain.zip = false;
        files = selvane::tools::BuildPatchSet(plain).projectManifest.assets;
    }
    ~DataSet() {
        // The server goes first, so it is not serving a folder that is being deleted. The
        // error_code overload keeps remove_all from throwing out of the destructor.
        server.reset();
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    std::string BaseUrl() const { return server->Url("/patches/1.0.2"); }
};

DataSet& Data() {
    static DataSet data;
    return data;
}

// Empties the folder left by the previous iteration. Each benchmark calls this inside its timed
// loop, so both sides of a comparison pay for the deletion.
fs::path FreshDir(const char* name) {
    const fs::path dir = Data().root / name;
    std::error_code ec;
    fs::remove_all(dir, ec);
    fs::create_directories(dir);
    return dir;
}

void BM_hotupdate_download_throughput(benchmark::State& state) {
    auto& data = Data();
    std::vector<std::string> paths;
    for (const auto& f : data.files) paths.push_back(f.path);
    for (auto _ : state) {
        const std::string temp = FreshDir("ours").string() + "/";
        Framework::DownloadMgr mgr(temp, "transfer");
        mgr.StartContinueTransfer(data.files);
        mgr.StartService();
        mgr.AsyncDownloadList(paths, data.BaseUrl(), temp, nullptr);
        // The worker's results, not the one-second hand-over tick, mark the end of the transfer.
        while (mgr.FinishedCount() < paths.size()) std::this_thread::sleep_for(std::chrono::microseconds(200));
        mgr.StopService();
        // The finished count says how many files ended, not that their bytes arrived, so the
        // totals are compared once the service has stopped.
        if (mgr.TotalReceivedBytes() != mgr.TotalBytesToReceive()) state.SkipWithError("incomplete download");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kTotal));
}

void BM_hotupdate_download_throughput_Baseline(benchmark::State& state) {
    auto& data = Data();
    for (auto _ : state) {
        const fs::path dir = FreshDir("curl");
        // With -f an HTTP error gives a failing exit status instead of a saved error page.
        // --noproxy keeps loopback requests off any configured proxy, and the quotes stop the
        // shell from expanding the star.
        std::string cmd = "curl -s -f --noproxy '*'";
        // Adds one output and URL pair per file. Only the file name is kept, which works because
        // the names differ.
        for (const auto& f : data.files)
            cmd += " -o " + (dir / fs::path(f.path).filename()).string() + " " + data.BaseUrl() + "/" + f.path;
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("curl failed");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kTotal));
}

void BM_hotupdate_extract_time(benchmark::State& state) {
    auto& data = Data();
    for (auto _ : state) {
        const fs::path dir = FreshDir("unzip-ours");
        std::vector<std::string> names;
        // Any status but Success marks the run as failed, so a partial extraction is not reported
        // as a time.
        if (Framework::ZipUtil::UnZip(data.zip.string(), dir.string(), names, nullptr) != Framework::UnzipStatus::Success)
            state.SkipWithError("extraction failed");
    }
}

void BM_hotupdate_extract_time_Baseline(benchmark::State& state) {
    auto& data = Data();
    for (auto _ : state) {
        const fs::path dir = FreshDir("unzip-tool");
        // -o overwrites without asking; a prompt would leave the benchmark waiting for input.
        const std::string cmd = "unzip -q -o " + data.zip.string() + " -d " + dir.string();
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("unzip failed");
    }
}

}  // namespace

// Wall time is used in all four because the work happens in a worker thread or a child process,
// which the CPU time of the benchmark thread would miss. Three fixed iterations move 192 MiB per
// download benchmark.
BENCHMARK(BM_hotupdate_download_throughput)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_hotupdate_download_throughput_Baseline)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_hotupdate_extract_time)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_hotupdate_extract_time_Baseline)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

BENCHMARK_MAIN();
