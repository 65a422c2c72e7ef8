#include "netfile/statpairs_archive.h"

#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "util/threads.h"

namespace {

constexpr std::size_t kPieceBytes = std::size_t{1} << 20;

void AppendLittle(std::string& out, std::uint64_t v, int bytes)
{
    char b[8];
    PutLittle(b, v, bytes);
    out.append(b, static_cast<std::size_t>(bytes));
}

char* PutName(char* out, std::string_view name)
{
    PutLittle(out, name.size(), 8);
    if (!name.empty()) std::memcpy(out + 8, name.data(), name.size());
    return out + 8 + name.size();
}

char* PutFloat(char* out, float v)
{
    std::uint32_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    PutLittle(out, bits, 4);
    return out + 4;
}

// One table's bytes, put in place at the end of `out` (its size known
// first: a table is millions of times a few dozen bytes).
void AppendTable(std::string& out, std::string_view a, std::string_view b, std::span<const TrjStatPairs::Cell> cells)
{
    const std::size_t at = out.size();
    out.resize(at + 8 + a.size() + 8 + b.size() + 8 + 12 * cells.size());
    char* p = PutName(out.data() + at, a);
    p = PutName(p, b);
    PutLittle(p, cells.size(), 8);
    p += 8;
    for (const TrjStatPairs::Cell& c : cells) {
        p = PutFloat(p, c.x);
        p = PutFloat(p, c.y);
        p = PutFloat(p, c.value);
    }
}

// Every table a cursor walks, appended.
void AppendWalk(std::string& out, TrjStatPairs::Cursor& walk)
{
    std::string_view a, b;
    std::span<const TrjStatPairs::Cell> cells;
    while (walk.Next(a, b, cells)) AppendTable(out, a, b, cells);
}

// The pieces handed on: bytes gathered until they reach a piece.
class Pieces {
public:
    explicit Pieces(const std::function<void(std::string&&)>& put) : put_(put) {}
    std::string& Pending() { return pending_; }
    void Full()
    {
        if (pending_.size() >= kPieceBytes) Flush();
    }
    void Flush()
    {
        if (!pending_.empty()) put_(std::exchange(pending_, std::string()));
    }

private:
    const std::function<void(std::string&&)>& put_;
    std::string pending_;
};

// The runs of the counted form serialised on worker threads, each into the
// slot of its number modulo the window, taken in order by the caller; on as
// many threads as the system gives, none at all included.
class RunWorkers {
public:
    RunWorkers(const TrjStatPairs::Runs& runs, unsigned threads)
        : runs_(runs), window_(4 * static_cast<std::size_t>(threads)), slots_(window_)
    {
        StartThreads(threads_, threads, [this](std::size_t) { Work(); });
    }
    ~RunWorkers() { Stop(); }
    RunWorkers(const RunWorkers&) = delete;
    RunWorkers& operator=(const RunWorkers&) = delete;

    // Whether a thread serialises the runs; the caller does otherwise.
    bool Started() const { return !threads_.empty(); }

    // The bytes of run r, the runs taken in order.
    std::string Take(std::size_t r)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return slots_[r % window_].has_value() || error_; });
        if (error_) std::rethrow_exception(error_);
        std::string bytes = std::move(*slots_[r % window_]);
        slots_[r % window_].reset();
        taken_ = r + 1;
        changed_.notify_all();
        return bytes;
    }
    void Stop()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        for (std::thread& t : threads_)
            if (t.joinable()) t.join();
    }

private:
    void Work()
    {
        for (;;) {
            std::size_t r = 0;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                changed_.wait(lock, [&] { return stop_ || next_ == runs_.Count() || next_ < taken_ + window_; });
                if (stop_ || next_ == runs_.Count()) return;
                r = next_++;
            }
            std::string bytes;
            try {
                const std::unique_ptr<TrjStatPairs::Cursor> walk = runs_.Open(r);
                AppendWalk(bytes, *walk);
            } catch (...) {
                std::lock_guard<std::mutex> lock(mutex_);
                if (!error_) error_ = std::current_exception();
                stop_ = true;
                changed_.notify_all();
                return;
            }
            std::lock_guard<std::mutex> lock(mutex_);
            slots_[r % window_] = std::move(bytes);
            changed_.notify_all();
        }
    }

    const TrjStatPairs::Runs& runs_;
    const std::size_t window_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::optional<std::string>> slots_;
    std::size_t next_ = 0, taken_ = 0;
    bool stop_ = false;
    std::exception_ptr error_;
    std::vector<std::thread> threads_;
};

}  // namespace

void PutStatPairsArchive(const TrjStatPairs& pairs, unsigned threads, const std::function<void(std::string&&)>& put)
{
    Pieces pieces(put);
    AppendLittle(pieces.Pending(), pairs.size(), 8);
    const std::shared_ptr<const TrjStatPairs::Runs> runs = pairs.CountedRuns();
    if (runs == nullptr) {
        const std::unique_ptr<TrjStatPairs::Cursor> walk = pairs.OpenCursor();
        std::string_view a, b;
        std::span<const TrjStatPairs::Cell> cells;
        while (walk->Next(a, b, cells)) {
            AppendTable(pieces.Pending(), a, b, cells);
            pieces.Full();
        }
        pieces.Flush();
        return;
    }
    RunWorkers workers(*runs, threads > 1 ? threads : 0);
    for (std::size_t r = 0; r < runs->Count(); ++r) {
        if (workers.Started()) pieces.Pending().append(workers.Take(r));
        else AppendWalk(pieces.Pending(), *runs->Open(r));
        pieces.Full();
    }
    workers.Stop();
    pieces.Flush();
}

namespace {

// What ends the work ahead of a head start that is dropped unused.
struct HeadStartDropped {};

}  // namespace

StatPairsHeadStart::StatPairsHeadStart(const TrjStatPairs& pairs, unsigned threads, std::size_t blockBytes,
                                       std::size_t heldBytes)
    : heldBytes_(heldBytes),
      ahead_(
          [this](std::string_view piece) {
              deflate_.emplace_back(piece);
              deflateBytes_ += piece.size();
          },
          threads, kSaveDeflateLevel, blockBytes, ZlibFraming::Fragment)
{
    worker_ = std::thread([this, &pairs, threads] {
        std::exception_ptr error;
        try {
            PutStatPairsArchive(pairs, threads, [this](std::string&& piece) { Deliver(std::move(piece)); });
        } catch (const HeadStartDropped&) {
        } catch (...) {
            error = std::current_exception();
        }
        std::lock_guard<std::mutex> lock(mutex_);
        error_ = error;
        finished_ = true;
        done_.notify_all();
    });
}

StatPairsHeadStart::~StatPairsHeadStart()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    reached_.notify_all();
    worker_.join();
}

void StatPairsHeadStart::Deliver(std::string&& piece)
{
    std::unique_lock<std::mutex> lock(mutex_);
    reached_.wait(lock, [this] { return stop_ || into_ != nullptr || deflateBytes_ < heldBytes_; });
    if (stop_) throw HeadStartDropped();
    if (into_ == nullptr) {
        if (held_) ahead_.Put(std::move(*held_));
        held_ = std::move(piece);
        return;
    }
    // The save waits for the last piece: the stream is this thread's alone.
    ParallelZlibWriter& into = *into_;
    lock.unlock();
    into.Put(std::move(piece));
}

void StatPairsHeadStart::PutInto(ParallelZlibWriter& zlib)
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (finished_ && error_) std::rethrow_exception(error_);
    ahead_.Finish();
    // A fragment of no bytes is left out, so that a short last piece joins
    // the bytes before it as in a stream that never had a head start.
    if (ahead_.Fragment().bytes > 0) zlib.Splice(std::move(deflate_), ahead_.Fragment());
    if (held_) {
        zlib.Put(std::move(*held_));
        held_.reset();
    }
    into_ = &zlib;
    reached_.notify_all();
    done_.wait(lock, [this] { return finished_; });
    if (error_) std::rethrow_exception(error_);
}
