#include "netfile/parallelzlib.h"

#include "netfile/deflatejoin.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <mutex>
#include <new>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Blocks in flight (handed over and not yet written) per compressor.
constexpr std::size_t kBlocksPerThread = 2;

// The two bytes that open a zlib stream of the level, as libdeflate writes
// them: 32 KiB window, the level's class, no dictionary.
std::string ZlibHeader(int level)
{
    const unsigned flags = level < 2 ? 0 : level < 6 ? 1 : level < 8 ? 2 : 3;
    unsigned header = ((Z_DEFLATED + ((15 - 8) << 4)) << 8) | (flags << 6);
    header += 31 - header % 31;
    return std::string{static_cast<char>(header >> 8), static_cast<char>(header & 0xff)};
}

std::string BigEndian32(std::uint32_t v)
{
    return std::string{static_cast<char>(v >> 24), static_cast<char>((v >> 16) & 0xff),
                       static_cast<char>((v >> 8) & 0xff), static_cast<char>(v & 0xff)};
}

// A libdeflate compressor kept for the blocks of one thread, with the room
// it compresses into.
class BlockDeflater {
public:
    explicit BlockDeflater(int level) : c_(libdeflate_alloc_compressor(level))
    {
        if (!c_) throw std::bad_alloc();
    }
    ~BlockDeflater() { libdeflate_free_compressor(c_); }
    BlockDeflater(const BlockDeflater&) = delete;
    BlockDeflater& operator=(const BlockDeflater&) = delete;

    // The raw deflate of `data` alone, opened for more deflate to follow
    // (OpenDeflateEnd); nothing for no bytes.
    std::string Compress(std::string_view data)
    {
        if (data.empty()) return {};
        const std::size_t bound = libdeflate_deflate_compress_bound(c_, data.size());
        if (room_.size() < bound) room_.resize(bound);
        const std::size_t n = libdeflate_deflate_compress(c_, data.data(), data.size(), room_.data(), room_.size());
        if (n == 0) throw std::runtime_error("libdeflate failed while compressing.");
        // Copied out at its size (the room stays with the thread): a block
        // in flight holds no more than its compressed bytes.
        std::string out;
        out.reserve(n + 5);
        out.assign(room_.data(), n);
        OpenDeflateEnd(out);
        return out;
    }

private:
    libdeflate_compressor* c_;
    std::string room_;
};

}  // namespace

// One block: the bytes (a view into what its owner keeps), and once
// compressed its deflate bytes and Adler-32.
struct Block {
    std::shared_ptr<const std::string> owner;
    std::string_view data;
    std::uint64_t length = 0;  // the bytes it stands for
    bool last = false;
    bool done = false;
    std::string out;
    std::vector<std::string> spliced;  // a fragment's pieces, written after `out`
    std::uint32_t adler = 1;
};

struct ParallelZlibWriter::State {
    ZlibOutput output;
    int level;
    ZlibFraming framing = ZlibFraming::Stream;
    std::size_t blockBytes;
    std::size_t maxInFlight = 1;

    // The producer's side.
    std::string current;
    std::uint64_t bytesIn = 0;
    bool finished = false;

    std::mutex m;
    std::condition_variable workCv;   // a block to compress, or stop
    std::condition_variable spaceCv;  // a block written, or a failure
    std::deque<std::shared_ptr<Block>> inOrder;  // handed over, not yet written
    std::deque<std::shared_ptr<Block>> toCompress;
    bool writing = false;  // a thread is writing the front blocks
    bool stop = false;
    std::exception_ptr error;
    std::uint32_t adler = 1;
    bool headerWritten = false;
    std::vector<std::thread> workers;  // started as blocks wait, up to `wanted`
    unsigned wanted = 1;
    unsigned idle = 0;  // workers waiting for a block
    std::unique_ptr<BlockDeflater> inlineDeflater;  // when no thread could be started

    State(ZlibOutput out, int lvl, std::size_t block) : output(std::move(out)), level(lvl), blockBytes(block) {}

    void Fail(std::exception_ptr e)
    {
        if (!error) error = std::move(e);
        spaceCv.notify_all();
    }

    void RethrowIfFailed(std::unique_lock<std::mutex>&)
    {
        if (error) std::rethrow_exception(error);
    }

    // A failure first, then a write after the end.
    void CheckOpen()
    {
        {
            std::unique_lock<std::mutex> lock(m);
            RethrowIfFailed(lock);
        }
        if (finished) throw std::logic_error("write after the end of a zlib stream");
    }

    // Compresses one block outside the lock.
    void Compress(BlockDeflater& deflater, Block& b) const
    {
        b.out = deflater.Compress(b.data);
        if (b.last && framing == ZlibFraming::Stream) b.out.append(kEmptyFinalBlock);
        b.adler = libdeflate_adler32(1, b.data.data(), b.data.size());
    }

    // Writes the front blocks that are compressed, in order, by one thread
    // at a time; called with the lock held.
    void WriteReady(std::unique_lock<std::mutex>& lock)
    {
        if (writing) return;
        writing = true;
        while (!error && !inOrder.empty() && inOrder.front()->done) {
            std::shared_ptr<Block> b = std::move(inOrder.front());
            inOrder.pop_front();
            adler = static_cast<std::uint32_t>(adler32_combine(adler, b->adler, static_cast<z_off_t>(b->length)));
            const bool framed = framing == ZlibFraming::Stream;
            std::string trailer = b->last && framed ? BigEndian32(adler) : std::string();
            const bool first = !headerWritten && framed;
            headerWritten = true;
            b->owner.reset();
            lock.unlock();
            try {
                if (first) output(ZlibHeader(level));
                output(b->out);
                for (std::string& piece : b->spliced) output(std::exchange(piece, std::string()));
                if (!trailer.empty()) output(trailer);
            } catch (...) {
                lock.lock();
                Fail(std::current_exception());
                break;
            }
            b.reset();
            lock.lock();
            spaceCv.notify_all();
        }
        writing = false;
        spaceCv.notify_all();
    }

    void Work()
    {
        std::unique_lock<std::mutex> lock(m);
        std::unique_ptr<BlockDeflater> deflater;
        for (;;) {
            ++idle;
            workCv.wait(lock, [this] { return stop || !toCompress.empty(); });
            --idle;
            if (stop) return;
            std::shared_ptr<Block> b = std::move(toCompress.front());
            toCompress.pop_front();
            if (!CompressOutside(lock, deflater, *b)) continue;
            WriteReady(lock);
        }
    }

    // Compresses the block with the mutex let go (the deflater made on first
    // use), then marks it done; false, with the failure recorded, when it
    // could not be compressed. Called and returns with the mutex held.
    bool CompressOutside(std::unique_lock<std::mutex>& lock, std::unique_ptr<BlockDeflater>& deflater, Block& b)
    {
        lock.unlock();
        try {
            if (!deflater) deflater = std::make_unique<BlockDeflater>(level);
            Compress(*deflater, b);
        } catch (...) {
            lock.lock();
            Fail(std::current_exception());
            return false;
        }
        lock.lock();
        b.done = true;
        return true;
    }

    // Queues a block, waiting while the blocks in flight are at their bound.
    // A block compressed already goes straight to the writing.
    std::unique_lock<std::mutex> Queue(const std::shared_ptr<Block>& b)
    {
        std::unique_lock<std::mutex> lock(m);
        spaceCv.wait(lock, [this] { return error || inOrder.size() < maxInFlight; });
        RethrowIfFailed(lock);
        inOrder.push_back(b);
        return lock;
    }

    void SubmitCompressed(std::vector<std::string>&& deflate, const ZlibFragmentInfo& info)
    {
        auto b = std::make_shared<Block>();
        b->spliced = std::move(deflate);
        b->length = info.bytes;
        b->adler = info.adler;
        b->done = true;
        std::unique_lock<std::mutex> lock = Queue(b);
        WriteReady(lock);
        RethrowIfFailed(lock);
    }

    // Hands a block over to be compressed.
    void Submit(std::shared_ptr<const std::string> owner, std::string_view data, bool last)
    {
        auto b = std::make_shared<Block>();
        b->owner = std::move(owner);
        b->data = data;
        b->length = data.size();
        b->last = last;
        std::unique_lock<std::mutex> lock = Queue(b);
        // A stream of one block (a small network) is compressed here, with
        // no thread started; otherwise a compressor is started while blocks
        // wait for one, up to the number wanted.
        if (!(last && inOrder.size() == 1 && workers.empty()) && toCompress.size() >= idle &&
            workers.size() < wanted) {
            try {
                workers.emplace_back([this] { Work(); });
            } catch (const std::system_error&) {
                // No more threads: those started go on, or the blocks are
                // compressed as they are handed over.
            }
        }
        if (workers.empty()) {
            if (!CompressOutside(lock, inlineDeflater, *b)) RethrowIfFailed(lock);
            WriteReady(lock);
            RethrowIfFailed(lock);
            return;
        }
        toCompress.push_back(std::move(b));
        workCv.notify_one();
    }

    void SubmitCurrent(bool last)
    {
        auto owner = std::make_shared<const std::string>(std::exchange(current, std::string()));
        const std::string_view data(*owner);
        Submit(std::move(owner), data, last);
        current.reserve(blockBytes);
    }

    void StopWorkers()
    {
        {
            std::lock_guard<std::mutex> lock(m);
            stop = true;
        }
        workCv.notify_all();
        for (std::thread& t : workers) t.join();
        workers.clear();
    }
};

ParallelZlibWriter::ParallelZlibWriter(ZlibOutput out, unsigned threads, int level, std::size_t blockBytes,
                                       ZlibFraming framing)
    : state_(std::make_unique<State>(std::move(out), level, std::max<std::size_t>(blockBytes, 1)))
{
    if (level < 0 || level > 12) throw std::invalid_argument("deflate level out of range");
    const unsigned n = std::max(threads, 1u);
    State& s = *state_;
    s.framing = framing;
    s.current.reserve(s.blockBytes);
    s.wanted = n;
    s.maxInFlight = kBlocksPerThread * n;
}

ParallelZlibWriter::~ParallelZlibWriter() { state_->StopWorkers(); }

void ParallelZlibWriter::Write(std::string_view bytes)
{
    State& s = *state_;
    s.CheckOpen();
    s.bytesIn += bytes.size();
    while (!bytes.empty()) {
        const std::size_t room = s.blockBytes - s.current.size();
        const std::size_t n = std::min(room, bytes.size());
        s.current.append(bytes.data(), n);
        bytes.remove_prefix(n);
        if (s.current.size() == s.blockBytes) s.SubmitCurrent(false);
    }
}

void ParallelZlibWriter::Put(std::string&& piece)
{
    State& s = *state_;
    if (piece.size() < s.blockBytes / 2 || s.current.size() + piece.size() <= s.blockBytes) {
        Write(piece);
        return;
    }
    s.CheckOpen();
    if (!s.current.empty()) s.SubmitCurrent(false);
    s.bytesIn += piece.size();
    auto owner = std::make_shared<const std::string>(std::move(piece));
    const std::string_view all(*owner);
    for (std::size_t at = 0; at < all.size(); at += s.blockBytes)
        s.Submit(owner, all.substr(at, s.blockBytes), false);
}

void ParallelZlibWriter::Finish()
{
    State& s = *state_;
    if (s.finished) throw std::logic_error("a zlib stream ended twice");
    s.finished = true;
    s.SubmitCurrent(true);
    std::unique_lock<std::mutex> lock(s.m);
    s.spaceCv.wait(lock, [&s] { return s.error || (s.inOrder.empty() && !s.writing); });
    s.RethrowIfFailed(lock);
}

void ParallelZlibWriter::Splice(std::vector<std::string>&& deflate, const ZlibFragmentInfo& info)
{
    State& s = *state_;
    s.CheckOpen();
    if (!s.current.empty()) s.SubmitCurrent(false);
    s.bytesIn += info.bytes;
    s.SubmitCompressed(std::move(deflate), info);
}

std::uint64_t ParallelZlibWriter::BytesIn() const { return state_->bytesIn; }

ZlibFragmentInfo ParallelZlibWriter::Fragment() const
{
    const State& s = *state_;
    if (!s.finished) throw std::logic_error("a zlib fragment asked for before its end");
    return ZlibFragmentInfo{s.bytesIn, s.adler};
}

namespace {
constexpr std::size_t kStreamBuffer = std::size_t{256} << 10;
}

ZlibStreamBuf::ZlibStreamBuf(ParallelZlibWriter& writer) : writer_(writer), buffer_(kStreamBuffer, '\0')
{
    setp(buffer_.data(), buffer_.data() + buffer_.size());
}

void ZlibStreamBuf::Drain()
{
    writer_.Write(std::string_view(pbase(), static_cast<std::size_t>(pptr() - pbase())));
    setp(buffer_.data(), buffer_.data() + buffer_.size());
}

ZlibStreamBuf::int_type ZlibStreamBuf::overflow(int_type ch)
{
    Drain();
    if (!traits_type::eq_int_type(ch, traits_type::eof())) {
        *pptr() = traits_type::to_char_type(ch);
        pbump(1);
    }
    return traits_type::not_eof(ch);
}

std::streamsize ZlibStreamBuf::xsputn(const char* s, std::streamsize n)
{
    const auto size = static_cast<std::size_t>(n);
    if (size >= buffer_.size()) {
        Drain();
        writer_.Write(std::string_view(s, size));
        return n;
    }
    if (size > static_cast<std::size_t>(epptr() - pptr())) Drain();
    std::memcpy(pptr(), s, size);
    pbump(static_cast<int>(n));
    return n;
}

int ZlibStreamBuf::sync()
{
    Drain();
    return 0;
}
