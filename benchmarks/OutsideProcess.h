#pragma once

// What the benchmarks that drive the real executable from outside share:
// starting and killing a process, and a probe that measures how long its
// event loop goes without turning, as a separate client sees it.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Starts args[0] (looked up in PATH) with args. Its standard output goes to
// outputPath when one is given, and its standard error too with errorsToo.
inline pid_t spawnProcess(const std::vector<std::string>& args, const char* outputPath = nullptr,
                          bool errorsToo = false)
{
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    if (outputPath) {
        const int fd = ::open(outputPath, O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, 1);
        if (errorsToo)
            ::dup2(fd, 2);
    }
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execvp(argv[0], argv.data());
    std::perror(argv[0]);
    ::_exit(127);
}

// The middle value of the repeats (the upper one of two); 0 for none.
inline double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

inline void stopProcess(pid_t pid)
{
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
}

// The longest round trip of a message to a local socket that the program
// answers by closing it (Tarvolt's single-instance socket): how long its
// event loop went without turning. Asks every 10 ms from a thread of its own.
struct SocketStallProbe
{
    std::string socketPath;
    int answerWaitMs = 5000; // longest wait for one answer
    std::atomic<bool> running{false};
    std::atomic<long long> longestUs{0};
    std::thread thread;

    void start()
    {
        using Clock = std::chrono::steady_clock;
        longestUs = 0;
        running = true;
        thread = std::thread([this] {
            while (running) {
                const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
                sockaddr_un address{};
                address.sun_family = AF_UNIX;
                std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
                const auto t0 = Clock::now();
                if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
                    ::send(fd, "ping\n", 5, MSG_NOSIGNAL) == 5) {
                    char buffer[64];
                    pollfd p{fd, POLLIN, 0};
                    while (::poll(&p, 1, answerWaitMs) > 0 && ::read(fd, buffer, sizeof buffer) > 0) {
                    }
                    const long long us =
                        std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t0).count();
                    longestUs = std::max(longestUs.load(), us);
                }
                ::close(fd);
                ::usleep(10000);
            }
        });
    }
    // Stops asking; the longest round trip, in milliseconds.
    double finishMs()
    {
        running = false;
        if (thread.joinable())
            thread.join();
        return double(longestUs) / 1000.0;
    }
};
