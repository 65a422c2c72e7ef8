/*
 * Shares numbered jobs among kept threads: Run publishes a batch under the mutex, wakes the
 * helpers and works beside them, each drawing indices from one counter. A helper sleeps in Help
 * until the generation changes, then drains the batch through Work. Run waits for every helper to
 * report back, so calls to it must not overlap.
 */
#include "zendok/workers.h"

#include "util/threads.h"

WorkerTeam::WorkerTeam(std::size_t threads)
{
    // The calling thread of Run is one of the team; with no helper to be
    // had, fewer do the same work.
    StartThreads(helpers_, threads > 1 ? threads - 1 : 0, [this](std::size_t) { Help(); });
}

WorkerTeam::~WorkerTeam()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : helpers_) t.join();
}

void WorkerTeam::Work()
{
    std::unique_lock<std::mutex> lock(mutex_);
    while (next_ < count_) {
        const std::size_t k = next_++;
        lock.unlock();
        try {
            (*job_)(k);
        } catch (...) {
            lock.lock();
            // If job 5 fails before job 2, 2 replaces it; a later failure of 7 is dropped.
            if (!error_ || k < errorAt_) {
                error_ = std::current_exception();
                errorAt_ = k;
            }
            continue;
        }
        lock.lock();
    }
}

void WorkerTeam::Help()
{
    std::size_t seen = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        // A helper not yet waiting when notified still sees the changed generation.
        wake_.wait(lock, [&] { return stop_ || generation_ != seen; });
        if (stop_) return;
        seen = generation_;
        lock.unlock();
        Work();
        lock.lock();
        if (--busy_ == 0) done_.notify_all();
    }
}

void WorkerTeam::Run(std::size_t count, const std::function<void(std::size_t)>& job)
{
    if (count == 0) return;
    if (count == 1 || helpers_.empty()) {
        for (std::size_t k = 0; k < count; ++k) job(k);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        job_ = &job;
        count_ = count;
        next_ = 0;
        // Counts helpers, not jobs: even one finding no index left must check in before `job` may
        // go away.
        busy_ = helpers_.size();
        error_ = nullptr;
        ++generation_;
    }
    wake_.notify_all();
    Work();
    std::exception_ptr error;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [&] { return busy_ == 0; });
        job_ = nullptr;
        count_ = 0;
        error = error_;
        error_ = nullptr;
    }
    if (error) std::rethrow_exception(error);
}
