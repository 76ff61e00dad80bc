// Runs the built `selvane` executable as a child process for the client tests.
#pragma once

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
    int status = -1;
    bool killed = false;  // by the caller's kill condition
    std::string log;
};

// Runs selvane on a package and data folder for at most `frames` frames (later "--frames" options in
// `extra` win) and waits at most two minutes; a client still running then is killed and fails. The
// peers' addresses come only from `env` ("NAME=value" entries), never from the caller's environment.
// `killWhen`, polled every millisecond while the client runs, kills it with SIGKILL once it is true;
// with another `killSignal` (SIGTERM: a quit) the signal is sent once and the client's exit awaited.
inline ClientRun RunClient(const fs::path& packageDir, const fs::path& dataDir, int frames,
                           const std::vector<std::string>& extra, const std::vector<std::string>& env = {},
                           const std::function<bool()>& killWhen = nullptr, int killSignal = SIGKILL) {
    std::vector<std::string> args = {(BuildDir() / "app" / "selvane").string(), "--package", packageDir.string(),
                                     "--data", dataDir.string(), "--frames", std::to_string(frames)};
    args.insert(args.end(), extra.begin(), extra.end());
    // Built before the fork: a test's in-process servers have threads running.
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (!entry.starts_with("SELVANE_CONTENT_SERVER=") && !entry.starts_with("SELVANE_DEMO_SERVER="))
            environment.push_back(entry);
    }
    environment.insert(environment.end(), env.begin(), env.end());
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);

    ClientRun run;
    pid_t pid = fork();
    if (pid == 0) {
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (killWhen && !run.killed && killWhen()) {
            kill(pid, killSignal);
            run.killed = true;
            if (killSignal == SIGKILL) {
                waitpid(pid, &status, 0);
                break;
            }
        }
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            ADD_FAILURE() << "selvane did not finish in time";
            return run;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(killWhen ? 1 : 20));
    }
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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
