// Work on a thread of its own beside the caller: writing a large file one
// buffer behind, so that formatting the next bytes and the kernel's copy of
// the last ones overlap, and jobs run in turn.
#pragma once

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "lifecycle/atomicfile.h"

// Runs jobs on a thread of its own, one at a time in the order given, while
// the caller goes on. A job's exception is thrown again by the next Run or
// Wait. Without a thread to be had, every job runs at once in Run (its
// exception still waits for the next Run or Wait).
class BackgroundJobs {
public:
    BackgroundJobs();
    // Waits for the job in hand (its exception, if any, is dropped).
    ~BackgroundJobs();
    BackgroundJobs(const BackgroundJobs&) = delete;
    BackgroundJobs& operator=(const BackgroundJobs&) = delete;

    // Waits for the job before, then starts this one.
    void Run(std::function<void()> job);
    // Waits until the job in hand is done.
    void Wait();

private:
    void Loop();

    std::mutex m_;
    std::condition_variable cv_;
    std::function<void()> job_;
    std::exception_ptr error_;
    bool stop_ = false;
    std::thread thread_;
};

// Writes a large file one buffer behind the caller.
class BackgroundWriter {
public:
    // Writes into `out`, which outlives the writer. Without a thread to be
    // had, every buffer is written at once by the caller.
    explicit BackgroundWriter(AtomicFileWriter& out) : out_(out) {}

    // Takes the bytes of `text` (which is left empty, with a buffer to
    // reuse), after the previous ones are written. False once a write has
    // failed (out.ErrorText() says why).
    bool Write(std::string& text);
    // Waits until every byte handed over is written; false when a write failed.
    bool Wait();

private:
    AtomicFileWriter& out_;
    std::string pending_;
    bool failed_ = false;
    BackgroundJobs jobs_;  // the last member: it waits for the write in hand
};
