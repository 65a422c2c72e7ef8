// A team of worker threads kept for the length of a run, so that a run that
// shares out many small batches (chunks of frames) starts its threads once.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class WorkerTeam {
public:
    // A team of `threads` threads in all, the calling thread of Run among
    // them; fewer when no more can be had (the work is the same).
    explicit WorkerTeam(std::size_t threads);
    ~WorkerTeam();
    WorkerTeam(const WorkerTeam&) = delete;
    WorkerTeam& operator=(const WorkerTeam&) = delete;

    std::size_t Size() const { return helpers_.size() + 1; }
    // Runs job(k) for k = 0 .. count - 1, each thread of the team taking the
    // next k not yet taken, and returns when all have ended; then the error
    // of the lowest k that failed is rethrown (a worker never ends the
    // process).
    void Run(std::size_t count, const std::function<void(std::size_t)>& job);

private:
    void Help();
    void Work();

    std::mutex mutex_;
    std::condition_variable wake_, done_;
    const std::function<void(std::size_t)>* job_ = nullptr;
    std::size_t count_ = 0, next_ = 0, busy_ = 0, generation_ = 0;
    std::size_t errorAt_ = 0;
    std::exception_ptr error_;
    bool stop_ = false;
    std::vector<std::thread> helpers_;
};
