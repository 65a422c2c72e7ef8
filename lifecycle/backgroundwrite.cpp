/*
 * Passes one job at a time to a worker thread through job_, which stays set until the job has
 * finished and so doubles as the busy flag. The file writer swaps buffers with its caller between
 * jobs, so one fills while the other is written.
 */
#include "lifecycle/backgroundwrite.h"

#include <system_error>
#include <utility>

BackgroundJobs::BackgroundJobs()
{
    try {
        thread_ = std::thread([this] { Loop(); });
    } catch (const std::system_error&) {
        // No thread: Run runs each job in place.
    }
}

BackgroundJobs::~BackgroundJobs()
{
    if (!thread_.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(m_);
        stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
}

void BackgroundJobs::Run(std::function<void()> job)
{
    Wait();
    if (!thread_.joinable()) {
        try {
            job();
        } catch (...) {
            error_ = std::current_exception();
        }
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_);
        job_ = std::move(job);
    }
    cv_.notify_all();
}

void BackgroundJobs::Wait()
{
    if (thread_.joinable()) {
        std::unique_lock<std::mutex> lock(m_);
        cv_.wait(lock, [this] { return !job_; });
    }
    // Cleared as it is thrown, so one failure is reported once.
    if (error_) std::rethrow_exception(std::exchange(error_, nullptr));
}

void BackgroundJobs::Loop()
{
    std::unique_lock<std::mutex> lock(m_);
    for (;;) {
        cv_.wait(lock, [this] { return job_ || stop_; });
        // Tests job_ rather than stop_, so a job handed over before destruction still runs.
        if (!job_) return;
        lock.unlock();
        std::exception_ptr error;
        try {
            job_();
        } catch (...) {
            error = std::current_exception();
        }
        lock.lock();
        error_ = error;
        job_ = nullptr;
        cv_.notify_all();
    }
}

bool BackgroundWriter::Write(std::string& text)
{
    if (!Wait()) return false;
    // Only after Wait, because the job reads pending_ and sets failed_ without a lock.
    pending_.swap(text);
    text.clear();
    jobs_.Run([this] { failed_ = !out_.Write(pending_); });
    return true;
}

bool BackgroundWriter::Wait()
{
    jobs_.Wait();
    return !failed_;
}
