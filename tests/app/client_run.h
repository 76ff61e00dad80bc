// Runs the built `selvane` executable as a child process for the client tests.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace client_run {

namespace fs = std::filesystem;

inline fs::path BuildDir() { return fs::read_symlink("/proc/self/exe").parent_path().parent_path(); }

inline std::string ReadText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct ClientRun {
    int status = -1;      // the exit status; -1 when a signal ended the process
    bool killed = false;  // by the caller's kill condition
    std::string log;      // the data folder's selvane.log
    std::string out;      // standard output
    std::string err;      // standard error
};

struct RunOptions {
    // "NAME=value" entries. The peers' addresses come only from here, never from the caller's environment.
    std::vector<std::string> env;
    // Polled every millisecond while the client runs; once it is true the client is sent `killSignal`:
    // SIGKILL ends the run at once; another signal (SIGTERM: a quit) is sent once and the exit awaited.
    std::function<bool()> killWhen;
    int killSignal = SIGKILL;
    // Called every few milliseconds with the child's pid while it runs (to send it signals).
    std::function<void(pid_t)> whileRunning;
    // Standard output is a pseudo-terminal instead of a file.
    bool terminal = false;
};

// Runs selvane with `args` and waits at most two minutes; a client still running then is killed and
// fails.
inline ClientRun RunSelvane(const std::vector<std::string>& args, const RunOptions& options = {}) {
    std::vector<std::string> argv_ = {(BuildDir() / "app" / "selvane").string()};
    argv_.insert(argv_.end(), args.begin(), args.end());
    // Built before the fork: a test's in-process servers have threads running.
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (!entry.starts_with("SELVANE_CONTENT_SERVER=") && !entry.starts_with("SELVANE_DEMO_SERVER="))
            environment.push_back(entry);
    }
    environment.insert(environment.end(), options.env.begin(), options.env.end());
    std::vector<char*> argv, envp;
    for (auto& a : argv_) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);

    ClientRun run;
    std::string outPath = (fs::temp_directory_path() / "selvane-out-XXXXXX").string();
    std::string errPath = (fs::temp_directory_path() / "selvane-err-XXXXXX").string();
    const int outFd = ::mkstemp(outPath.data());
    const int errFd = ::mkstemp(errPath.data());
    if (outFd < 0 || errFd < 0) {
        ADD_FAILURE() << "no temporary files for the client's output";
        return run;
    }
    int master = -1;
    std::string terminalName;
    if (options.terminal) {
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0 || !::ptsname(master)) {
            ADD_FAILURE() << "no pseudo-terminal";
            return run;
        }
        terminalName = ::ptsname(master);
        ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    }

    pid_t pid = fork();
    if (pid == 0) {
        int out = outFd;
        if (options.terminal) out = ::open(terminalName.c_str(), O_RDWR | O_NOCTTY);
        ::dup2(out, STDOUT_FILENO);
        ::dup2(errFd, STDERR_FILENO);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    auto drain = [&] {
        if (master < 0) return;
        char buf[4096];
        for (ssize_t n; (n = ::read(master, buf, sizeof buf)) > 0;) run.out.append(buf, static_cast<size_t>(n));
    };
    int status = 0;
    bool finished = true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (waitpid(pid, &status, WNOHANG) == 0) {
        drain();
        if (options.killWhen && !run.killed && options.killWhen()) {
            kill(pid, options.killSignal);
            run.killed = true;
            if (options.killSignal == SIGKILL) {
                waitpid(pid, &status, 0);
                break;
            }
        }
        if (options.whileRunning) options.whileRunning(pid);
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            ADD_FAILURE() << "selvane did not finish in time";
            finished = false;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(options.killWhen ? 1 : 5));
    }
    drain();
    if (master >= 0) ::close(master);
    ::close(outFd);
    ::close(errFd);
    if (!options.terminal) run.out = ReadText(outPath);
    run.err = ReadText(errPath);
    fs::remove(outPath);
    fs::remove(errPath);
    if (!finished) return run;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// Runs selvane on a package and data folder for at most `frames` frames (later "--frames" options in
// `extra` win), then reads the data folder's log. `killWhen` and `killSignal` as in RunOptions.
inline ClientRun RunClient(const fs::path& packageDir, const fs::path& dataDir, int frames,
                           const std::vector<std::string>& extra, const std::vector<std::string>& env = {},
                           const std::function<bool()>& killWhen = nullptr, int killSignal = SIGKILL) {
    std::vector<std::string> args = {"--package", packageDir.string(), "--data", dataDir.string(), "--frames",
                                     std::to_string(frames)};
    args.insert(args.end(), extra.begin(), extra.end());
    RunOptions options;
    options.env = env;
    options.killWhen = killWhen;
    options.killSignal = killSignal;
    ClientRun run = RunSelvane(args, options);
    run.log = ReadText(dataDir / "selvane.log");
    return run;
}

// Each line must appear in the log after the one before it.
inline void ExpectInOrder(const std::string& log, const std::vector<std::string>& lines) {
    size_t at = 0;
    for (const auto& line : lines) {
        size_t found = log.find(line, at);
        EXPECT_NE(found, std::string::npos) << "missing or out of order: " << line << "\n--- log ---\n" << log;
        if (found != std::string::npos) at = found + line.size();
    }
}

}  // namespace client_run
