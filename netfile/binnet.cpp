#include "netfile/binnet.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <new>
#include <optional>
#include <set>
#include <span>
#include <stdexcept>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "netfile/archive_stream.h"
#include "netfile/fdstream.h"
#include "netfile/loadsteps.h"
#include "netfile/memstreams.h"
#include "netfile/parallelzlib.h"
#include "netfile/relabel.h"
#include "netfile/statpairs_archive.h"
#include "util/error.h"
#include "util/strings.h"
#include "netfile/zlibtext.h"
#include "lifecycle/atomicfile.h"

namespace {

constexpr char kMagic[] = "VGR3X";
constexpr std::size_t kMagicLen = 5;

// ---- Writing: the encodings of the stored member types ----

// The archive bytes of one correlation pair: its key as a string (the 64-bit
// length, then the bytes) and its value, little endian as the portable
// archive writes them.
std::size_t CorrPairBytes(std::string_view key) { return 8 + key.size() + 4; }

// The archive bytes of the pairs of a correlation table, without its count.
std::uint64_t PairBytes(const CorrPairsMap& m) { return m.size() * CorrPairBytes("") + m.KeyBytes(); }

void PutCorrPair(char* out, std::string_view key, float value)
{
    PutLittle(out, key.size(), 8);
    if (!key.empty()) std::memcpy(out + 8, key.data(), key.size());
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    PutLittle(out + 8 + key.size(), bits, 4);
}

class ArchiveWriter {
public:
    // The joint tables of the trajectory statistics are serialised on
    // `threads` threads.
    // `put`, when given, takes the pieces of the tables in place of the
    // archive (the bytes the archive holds so far stand before them);
    // `tables`, when given, puts the tables' bytes itself.
    explicit ArchiveWriter(cereal::PortableBinaryOutputArchive& ar, unsigned threads = 1,
                           std::function<void(std::string&&)> put = {}, std::function<void()> tables = {})
        : ar_(ar), threads_(threads), put_(std::move(put)), tables_(std::move(tables))
    {
    }

    void Put(const std::string& s)
    {
        Count(s.size());
        ar_(cereal::binary_data(s.data(), s.size()));
    }
    void Put(int v) { ar_(static_cast<std::int32_t>(v)); }
    void Put(float v) { ar_(v); }
    void Put(const std::vector<float>& v)
    {
        Count(v.size());
        ar_(cereal::binary_data(v.data(), v.size() * sizeof(float)));
    }
    template <class T>
    void Put(const std::vector<T>& v)
    {
        Count(v.size());
        for (const auto& e : v) Put(e);
    }
    template <class A, class B>
    void Put(const std::pair<A, B>& p)
    {
        Put(p.first);
        Put(p.second);
    }
    template <class K, class V>
    void Put(const std::map<K, V>& m)
    {
        Count(m.size());
        for (const auto& [k, v] : m) {
            Put(k);
            Put(v);
        }
    }
    // The bytes of a std::map<std::string, float> of the same entries.
    void Put(const CorrPairsMap& m)
    {
        Count(m.size());
        std::string pair;
        m.ForEachEntry([this, &pair](const std::string& k, float v) {
            pair.resize(CorrPairBytes(k));
            PutCorrPair(pair.data(), k, v);
            ar_(cereal::binary_data(pair.data(), pair.size()));
        });
    }
    // The bytes of the map form, written in pieces as the tables are walked.
    void Put(const TrjStatPairs& pairs)
    {
        if (tables_) {
            tables_();
            return;
        }
        if (put_) {
            PutStatPairsArchive(pairs, threads_, put_);
            return;
        }
        PutStatPairsArchive(pairs, threads_,
                            [this](std::string&& piece) { ar_(cereal::binary_data(piece.data(), piece.size())); });
    }
    void Count(std::size_t n) { ar_(cereal::make_size_tag(static_cast<cereal::size_type>(n))); }

private:
    cereal::PortableBinaryOutputArchive& ar_;
    unsigned threads_;
    std::function<void(std::string&&)> put_;
    std::function<void()> tables_;
};

// The number of bytes ArchiveWriter writes for the stored members, to size
// the archive buffer once.
class ArchiveSizer {
public:
    void Put(const std::string& s) { n_ += 8 + s.size(); }
    void Put(int) { n_ += 4; }
    void Put(float) { n_ += 4; }
    template <class T>
    void Put(const std::vector<T>& v)
    {
        n_ += 8;
        for (const auto& e : v) Put(e);
    }
    template <class A, class B>
    void Put(const std::pair<A, B>& p)
    {
        Put(p.first);
        Put(p.second);
    }
    template <class K, class V>
    void Put(const std::map<K, V>& m)
    {
        n_ += 8;
        for (const auto& [k, v] : m) {
            Put(k);
            Put(v);
        }
    }
    void Put(const CorrPairsMap& m) { n_ += 8 + PairBytes(m); }
    void Put(const TrjStatPairs& pairs)
    {
        n_ += 8;
        pairs.ForEachTable([this](const std::string& a, const std::string& b, std::span<const TrjStatPairs::Cell> cells) {
            n_ += 8 + a.size() + 8 + b.size() + 8 + 12 * cells.size();
        });
    }
    std::uint64_t Bytes() const { return n_; }

private:
    std::uint64_t n_ = 1;  // the archive's byte-order flag
};

// ---- Reading, with every count checked against the bytes left ----

// The fewest archive bytes one value of a type can take.
template <class T>
struct MinBytes;
template <>
struct MinBytes<std::string> : std::integral_constant<std::size_t, 8> {};
template <>
struct MinBytes<int> : std::integral_constant<std::size_t, 4> {};
template <>
struct MinBytes<float> : std::integral_constant<std::size_t, 4> {};
template <class T>
struct MinBytes<std::vector<T>> : std::integral_constant<std::size_t, 8> {};
template <class K, class V>
struct MinBytes<std::map<K, V>> : std::integral_constant<std::size_t, 8> {};
template <>
struct MinBytes<CorrPairsMap> : std::integral_constant<std::size_t, 8> {};
template <>
struct MinBytes<TrjStatPairs> : std::integral_constant<std::size_t, 8> {};
template <class A, class B>
struct MinBytes<std::pair<A, B>> : std::integral_constant<std::size_t, MinBytes<A>::value + MinBytes<B>::value> {};

// Where the reader takes the archive bytes from: cereal's archive over a
// stream whose bytes left are all known (the archive in memory), or the
// archive as it is inflated, whose bytes left are only bounded by the
// inflation limit.
class CerealSource {
public:
    // Every count is checked against the bytes left before its elements are
    // allocated in one go.
    static constexpr bool kKnowsBytesLeft = true;

    CerealSource(cereal::PortableBinaryInputArchive& ar, std::istream& in) : ar_(ar), in_(in) {}
    void Read(void* data, std::size_t n) { ar_(cereal::binary_data(data, n)); }
    // Passes over n bytes, read as Read reads them (a short archive fails alike).
    void Skip(std::uint64_t n)
    {
        char piece[4096];
        for (; n > 0;) {
            const std::size_t k = static_cast<std::size_t>(std::min<std::uint64_t>(n, sizeof piece));
            Read(piece, k);
            n -= k;
        }
    }
    std::uint64_t Size() { return ReadNumber<cereal::size_type>(); }
    template <class T>
    T ReadNumber()
    {
        T v{};
        ar_(v);
        return v;
    }
    std::size_t Left() const
    {
        const std::streamsize n = in_.rdbuf()->in_avail();
        return n > 0 ? static_cast<std::size_t>(n) : 0;
    }

private:
    cereal::PortableBinaryInputArchive& ar_;
    std::istream& in_;
};

// The archive as it is inflated: the elements of a count are added as their
// bytes arrive, so a damaged count fails when the stream runs out and never
// makes a large allocation first.
class InflatingSource {
public:
    static constexpr bool kKnowsBytesLeft = false;

    explicit InflatingSource(PortableHeaderReader& ar, std::uint64_t limit) : ar_(ar), limit_(limit) {}
    void Read(void* data, std::size_t n) { ar_.ReadBytes(static_cast<char*>(data), n); }
    void Skip(std::uint64_t n) { ar_.SkipBytes(n); }
    std::uint64_t Size() { return ar_.U(8); }
    template <class T>
    T ReadNumber()
    {
        if constexpr (std::is_same_v<T, float>) {
            return ar_.F32();
        } else {
            return ar_.I32();
        }
    }
    std::uint64_t Left() const { return limit_; }
    PortableHeaderReader& Header() { return ar_; }

private:
    PortableHeaderReader& ar_;
    std::uint64_t limit_;
};

// A read of bytes of `origin` that the first read read whole and sound: from
// an origin that may change, any failure but of memory means that they are no
// longer those bytes.
template <class Read>
auto ReadAgain(const ArchiveOrigin& origin, Read&& read) -> decltype(read())
{
    if (!origin.MayChange()) return read();
    try {
        return read();
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const FileChangedWhileRead&) {
        throw;
    } catch (const std::exception&) {
        throw FileChangedWhileRead();
    }
}

// The walk of joint tables stored in an archive, read again from where the
// first read found them: `at` archive bytes from the start, at their count.
// From an origin that may change, the walk that reaches the last table reads
// on to the end of the stream, whose seal must be the first read's: what it
// handed out is then what the first read checked. Made and read through
// ReadAgain.
class StoredTablesCursor : public TrjStatPairs::Cursor {
public:
    StoredTablesCursor(std::shared_ptr<const ArchiveOrigin> origin, std::uint64_t at)
        : origin_(std::move(origin)), in_(origin_->Open()),
          inflating_(*in_, InflationLimit(origin_->FileSize()), true), header_(inflating_)
    {
        inflating_.Skip(at - header_.Position());
        tables_ = header_.U(8);
    }
    bool Next(std::string_view& first, std::string_view& second, std::span<const TrjStatPairs::Cell>& cells) override
    {
        return ReadAgain(*origin_, [&] { return ReadNext(first, second, cells); });
    }

private:
    bool ReadNext(std::string_view& first, std::string_view& second, std::span<const TrjStatPairs::Cell>& cells)
    {
        if (done_ == tables_) {
            if (!sealed_ && origin_->MayChange()) {
                sealed_ = true;
                inflating_.Finish();
                origin_->AgreeOnSeal(inflating_.Seal());
                origin_->CheckUnchanged();
            }
            return false;
        }
        ++done_;
        first_.assign(header_.StringView());
        second_.assign(header_.StringView());
        const std::uint64_t n = header_.U(8);
        // The first read took no more cells than the archive can hold.
        if (n > InflationLimit(origin_->FileSize()) / 12) throw FileChangedWhileRead();
        cells_.resize(static_cast<std::size_t>(n));
        for (TrjStatPairs::Cell& c : cells_) {
            c.x = header_.F32();
            c.y = header_.F32();
            c.value = header_.F32();
        }
        first = first_;
        second = second_;
        cells = cells_;
        return true;
    }

    std::shared_ptr<const ArchiveOrigin> origin_;
    std::unique_ptr<std::istream> in_;
    InflatingReader inflating_;
    PortableHeaderReader header_;
    std::uint64_t tables_ = 0, done_ = 0;
    bool sealed_ = false;
    std::string first_, second_;
    std::vector<TrjStatPairs::Cell> cells_;
};

// Joint tables stored in order in an archive that can be read again.
class StoredTables : public TrjStatPairs::Source {
public:
    StoredTables(std::shared_ptr<const ArchiveOrigin> origin, std::uint64_t at, std::size_t tables)
        : origin_(std::move(origin)), at_(at), tables_(tables)
    {
    }
    std::size_t Tables() const override { return tables_; }
    std::unique_ptr<TrjStatPairs::Cursor> Open() const override
    {
        return ReadAgain(*origin_, [this] { return std::make_unique<StoredTablesCursor>(origin_, at_); });
    }

private:
    std::shared_ptr<const ArchiveOrigin> origin_;
    std::uint64_t at_;
    std::size_t tables_;
};

// The zlib stream after the magic of an open binary file, read again through
// the descriptor of the first read.
class FileOrigin : public ArchiveOrigin {
public:
    FileOrigin(std::shared_ptr<const SharedFd> fd, std::uint64_t size) : fd_(std::move(fd)), size_(size) {}
    std::uint64_t FileSize() const override { return size_; }
    std::unique_ptr<std::istream> Open() const override
    {
        fd_->CheckUnchanged();
        return std::make_unique<FdInStream>(fd_, kMagicLen);
    }
    bool MayChange() const override { return true; }
    void CheckUnchanged() const override { fd_->CheckUnchanged(); }

private:
    std::shared_ptr<const SharedFd> fd_;
    std::uint64_t size_;
};

// The zlib stream after the magic of a binary file held in memory; a load
// holds stored tables of up to `heldTableBytes` instead of inflating the
// stream again to reach them.
class BytesOrigin : public ArchiveOrigin {
public:
    BytesOrigin(std::shared_ptr<const std::string> bytes, std::uint64_t heldTableBytes)
        : bytes_(std::move(bytes)), held_(heldTableBytes)
    {
    }
    std::uint64_t FileSize() const override { return bytes_->size(); }
    std::uint64_t HeldTableBytes() const override { return held_; }
    std::unique_ptr<std::istream> Open() const override
    {
        struct In : std::istream {
            MemoryInBuf buf;
            explicit In(std::string_view s) : std::istream(nullptr), buf(s.data(), s.size()) { rdbuf(&buf); }
        };
        return std::make_unique<In>(std::string_view(*bytes_).substr(kMagicLen));
    }

private:
    std::shared_ptr<const std::string> bytes_;
    std::uint64_t held_;
};

template <class Source>
class ArchiveReader {
public:
    // Without `keepStatPairs` the joint tables of the trajectory statistics
    // are read with every check of their counts, and left out.
    // With an `origin` the stream can be read from again, and joint tables
    // stored in order are not held: the network's tables read them again
    // from there whenever they are walked.
    explicit ArchiveReader(Source& src, bool keepStatPairs = true, std::shared_ptr<const ArchiveOrigin> origin = {})
        : src_(src), keepStatPairs_(keepStatPairs), origin_(std::move(origin))
    {
    }

    void Get(std::string& s)
    {
        const std::size_t n = Count(1);
        if constexpr (Source::kKnowsBytesLeft) {
            s.resize(n);
            src_.Read(s.data(), n);
        } else {
            s.clear();
            for (std::size_t done = 0; done < n;) {
                const std::size_t piece = std::min<std::size_t>(n - done, kPiece);
                s.resize(done + piece);
                src_.Read(s.data() + done, piece);
                done += piece;
            }
        }
    }
    void Get(int& v) { v = src_.template ReadNumber<std::int32_t>(); }
    void Get(float& v) { v = src_.template ReadNumber<float>(); }
    void Get(std::vector<float>& v)
    {
        const std::size_t n = Count(sizeof(float));
        if constexpr (Source::kKnowsBytesLeft) {
            v.resize(n);
            src_.Read(v.data(), n * sizeof(float));
        } else {
            v.clear();
            for (std::size_t i = 0; i < n; ++i) v.push_back(src_.template ReadNumber<float>());
        }
    }
    template <class T>
    void Get(std::vector<T>& v)
    {
        const std::size_t n = Count(MinBytes<T>::value);
        if constexpr (Source::kKnowsBytesLeft) {
            v.resize(n);
            for (auto& e : v) Get(e);
        } else {
            v.clear();
            for (std::size_t i = 0; i < n; ++i) Get(v.emplace_back());
        }
    }
    template <class A, class B>
    void Get(std::pair<A, B>& p)
    {
        Get(p.first);
        Get(p.second);
    }
    template <class K, class V>
    void Get(std::map<K, V>& m)
    {
        m.clear();
        const std::size_t n = Count(MinBytes<K>::value + MinBytes<V>::value);
        // Entries usually come in key order, so the end is the right hint; a
        // key stored twice keeps the entry read first.
        for (std::size_t i = 0; i < n; ++i) {
            K key{};
            V value{};
            Get(key);
            Get(value);
            m.emplace_hint(m.end(), std::move(key), std::move(value));
        }
    }
    // As for a std::map<std::string, float>: a key stored twice keeps the
    // entry read first.
    void Get(CorrPairsMap& m)
    {
        const std::size_t n = CorrPairCount();
        CorrPairsMap::Builder builder(CorrPairsMap::Builder::Combine::First);
        if constexpr (Source::kKnowsBytesLeft) builder.Reserve(n);
        std::string key;
        for (std::size_t i = 0; i < n; ++i) {
            float value = 0.0f;
            Get(key);
            Get(value);
            builder.AddKey(key, value);
        }
        m = builder.Finish();
    }
    // As for the map form: the first table of a key and the first value of a
    // cell stay; every cell is checked as it is read.
    // Without `keepStatPairs` the tables are passed over, their counts and
    // lengths checked as Get checks them: a command that does not read them
    // neither decodes nor checks their numbers.
    void Get(TrjStatPairs& pairs)
    {
        pairs.clear();
        if (!keepStatPairs_) {
            SkipStatPairs();
            return;
        }
        if constexpr (!Source::kKnowsBytesLeft) {
            if (origin_ != nullptr) {
                GetStoredStatPairs(pairs);
                return;
            }
        }
        const std::size_t n = Count(3 * MinBytes<std::string>::value);
        TrjStatPairs::Builder builder(TrjStatPairs::Builder::Repeat::First);
        std::string a, b;
        for (std::size_t i = 0; i < n; ++i) {
            Get(a);
            Get(b);
            builder.BeginTable(a, b);
            for (std::size_t c = 0, cells = Count(12); c < cells; ++c) {
                float x = 0.0f, y = 0.0f, value = 0.0f;
                Get(x);
                Get(y);
                Get(value);
                if (const std::string fault = StoredStatPairFault(a, b, x, y, value); !fault.empty())
                    throw std::runtime_error(fault);
                builder.AddCell(x, y, value);
            }
        }
        pairs = builder.Finish();
    }
    // The stored number of correlation pairs, checked as every count is.
    std::size_t CorrPairCount() { return Count(MinBytes<std::string>::value + MinBytes<float>::value); }

private:
    static constexpr std::size_t kPiece = std::size_t{1} << 20;

    // The bytes of the joint tables as Get reads them: two names and the
    // cells of each table, every count checked as Get checks it.
    void SkipStatPairs()
    {
        for (std::size_t n = Count(3 * MinBytes<std::string>::value), i = 0; i < n; ++i) {
            src_.Skip(Count(1));
            src_.Skip(Count(1));
            src_.Skip(std::uint64_t{12} * Count(12));
        }
    }

    // The tables read with every check of Get. Those that take at most the
    // origin's HeldTableBytes are held as Get holds them, so that no walk
    // reads the stream again. Larger ones are kept where they are when their
    // keys and the cells of each ascend (each once): Get's tables then,
    // walked in the same order. Else they are read again into the form Get
    // makes.
    void GetStoredStatPairs(TrjStatPairs& pairs)
    {
        PortableHeaderReader& ar = src_.Header();
        const std::uint64_t at = ar.Position();
        const std::uint64_t heldBytes = origin_->HeldTableBytes();
        std::optional<TrjStatPairs::Builder> held;
        if (heldBytes > 0) held.emplace(TrjStatPairs::Builder::Repeat::First);
        // Whether the tables are still held: past the bound nothing is, and
        // they stay in the stream.
        auto holding = [&] {
            if (held && ar.Position() - at > heldBytes) held.reset();
            return held.has_value();
        };
        const std::size_t n = Count(3 * MinBytes<std::string>::value);
        bool ordered = true;
        std::string a, b;
        for (std::size_t i = 0; i < n; ++i) {
            const std::string_view first = ar.StringView();
            const int rose = i == 0 ? 1 : first.compare(a);
            a.assign(first);
            const std::string_view second = ar.StringView();
            if (ordered && !(rose > 0 || (rose == 0 && b < second))) ordered = false;
            b.assign(second);
            if (holding()) held->BeginTable(a, b);
            float lx = 0.0f, ly = 0.0f;
            for (std::size_t c = 0, cells = Count(12); c < cells; ++c) {
                const float x = ar.F32(), y = ar.F32(), value = ar.F32();
                if (const std::string fault = StoredStatPairFault(a, b, x, y, value); !fault.empty())
                    throw std::runtime_error(fault);
                if (ordered && c > 0 && !(lx < x || (!(x < lx) && ly < y))) ordered = false;
                lx = x;
                ly = y;
                if (holding()) held->AddCell(x, y, value);
            }
        }
        if (n == 0) {
            pairs.clear();
            return;
        }
        if (held) {
            pairs = held->Finish();
            return;
        }
        pairs = TrjStatPairs::FromSource(std::make_shared<StoredTables>(origin_, at, n));
        if (ordered) return;
        TrjStatPairs::Builder builder(TrjStatPairs::Builder::Repeat::First);
        const std::unique_ptr<TrjStatPairs::Cursor> walk = pairs.OpenCursor();
        std::string_view first, second;
        std::span<const TrjStatPairs::Cell> cells;
        while (walk->Next(first, second, cells)) {
            builder.BeginTable(first, second);
            for (const TrjStatPairs::Cell& c : cells) builder.AddCell(c.x, c.y, c.value);
        }
        pairs = builder.Finish();
    }

    // A stored count, refused when its elements cannot fit in the bytes left.
    std::size_t Count(std::size_t minBytesEach)
    {
        const std::uint64_t n = src_.Size();
        const std::uint64_t left = src_.Left();
        if (n > left / minBytesEach) {
            throw std::runtime_error("the stored network is damaged: its stored count " + std::to_string(n) +
                                     " is larger than the " + std::to_string(left) + " bytes left in the archive");
        }
        return static_cast<std::size_t>(n);
    }

    Source& src_;
    bool keepStatPairs_;
    std::shared_ptr<const ArchiveOrigin> origin_;
};

template <class IO, class Net>
void VisitStored(IO&& io, Net& net)
{
    io(net.sName);
    io(net.sDate);
    io(net.fImin);
    io(net.sSourceFile);
    io(net.sMol);
    io(net.sTrj);
    io(net.sLab);
    io(net.sSele);
    io(net.iNumOfNets);
    io(net.iNumOfFrames);
    io(net.vsNets);
    io(net.sType);
    io(net.vsPdbs);
    io(net.iNumOfNodes);
    io(net.vsNodes);
    io(net.mNodeAttribs);
    io(net.mNodeIsCharged);
    io(net.mNodeIsHydrophobic);
    io(net.mNodeIsPolar);
    io(net.mNodeIsOther);
    io(net.iNumOfLinks);
    io(net.vsLinks);
    io(net.mLinkFreq);
    io(net.mLinkForce);
    io(net.mLinkCons);
    io(net.mLinkOwner);
    io(net.mHubFreq);
    io(net.mHubCons);
    io(net.mLinkCorr);
    io(net.iTrjStatsSampling);
    io(net.mTrjStatsRange);
    io(net.mTrjStatsSingle);
    io(net.mTrjStatsPair);
    io(net.mTrjStatsLigStat);
    io(net.mStoredPdbs);
}

// The network name and the node attributes as the text form's reader takes
// them: the outputs are named after the network, and the Param of a node
// scales its interaction strengths.
void CheckStoredValues(const VGRClass& net, const std::string& fileName)
{
    auto damaged = [&fileName](const std::string& reason) {
        Fail("error: invalid or corrupted file: " + fileName + "\n" + reason);
    };
    if (const std::string fault = StoredNameFault(net.sName); !fault.empty()) damaged(fault);
    const bool residueIds = NodeIdsAreResidueIds(net.sType, net.sLab);
    for (const auto& [pdb, nodes] : net.mNodeAttribs) {
        for (const auto& [node, attribs] : nodes) {
            const auto par = attribs.find("par");
            const auto chn = attribs.find("chn");
            const std::string fault =
                NodeAttributeFault(node, par == attribs.end() ? std::string_view() : std::string_view(par->second),
                                   chn == attribs.end() ? std::string_view() : std::string_view(chn->second),
                                   residueIds);
            if (!fault.empty()) damaged(fault + " (structure " + Shown(pdb) + ")");
        }
    }
}

// The ranges and single tables of the trajectory statistics hold the numbers
// the text form takes (the joint tables are checked as they are read).
void CheckStoredStats(const VGRClass& net, const std::string& fileName)
{
    auto damaged = [&fileName](const std::string& reason) {
        Fail("error: invalid or corrupted file: " + fileName + "\n" + reason);
    };
    for (const auto& [stat, range] : net.mTrjStatsRange)
        if (const std::string fault = StoredStatRangeFault(stat, range); !fault.empty()) damaged(fault);
    for (const auto& [stat, table] : net.mTrjStatsSingle)
        for (const auto& [value, pcn] : table)
            if (const std::string fault = StoredStatSingleFault(stat, value, pcn); !fault.empty()) damaged(fault);
}

bool EndsWith(const std::string& s, const std::string& tail)
{
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

std::uint64_t InflationLimit(std::uint64_t fileSize)
{
    return std::max<std::uint64_t>(fileSize * 64, std::uint64_t{16} << 20);
}

void SaveNetworkArchive(const VGRClass& net, cereal::PortableBinaryOutputArchive& archive, unsigned threads,
                        const std::function<void(std::string&&)>& putPieces)
{
    ArchiveWriter w(archive, threads, putPieces);
    VisitStored([&w](const auto& member) { w.Put(member); }, net);
}

void LoadNetworkArchive(VGRClass& net, cereal::PortableBinaryInputArchive& archive, std::istream& stream,
                        bool keepStatPairs)
{
    CerealSource src(archive, stream);
    ArchiveReader<CerealSource> r(src, keepStatPairs);
    VisitStored([&r](auto& member) { r.Get(member); }, net);
}

std::uint64_t ArchiveBytes(const VGRClass& net)
{
    ArchiveSizer sizer;
    VisitStored([&sizer](const auto& member) { sizer.Put(member); }, net);
    return sizer.Bytes();
}

std::string NetworkToArchive(const VGRClass& net)
{
    std::string bytes;
    // Sized once: growing a string of gigabytes by doubling would hold the
    // old and the new buffer at once.
    bytes.reserve(static_cast<std::size_t>(ArchiveBytes(net)));
    StringOutBuf buf(bytes);
    std::ostream out(&buf);
    {
        cereal::PortableBinaryOutputArchive archive(out);
        SaveNetworkArchive(net, archive);
    }
    return bytes;
}

void ArchiveToNetwork(VGRClass& net, const std::string& archiveBytes, bool keepStatPairs)
{
    MemoryInBuf buf(archiveBytes.data(), archiveBytes.size());
    std::istream in(&buf);
    // The archive ends before its members do: the reading library's own
    // words ("Failed to read 8 bytes from input stream! Read 3") told plainly.
    try {
        cereal::PortableBinaryInputArchive archive(in);
        LoadNetworkArchive(net, archive, in, keepStatPairs);
    } catch (const cereal::Exception&) {
        throw std::runtime_error("the stored network is cut short");
    }
}

std::string CompleteNetworkFileName(const VGRClass& net)
{
    std::string name = net.sFileName.empty() ? net.sName + ".vgr" : net.sFileName;
    if (!EndsWith(name, ".vgr")) name += ".vgr";
    return name;
}

namespace {

// A failure of the save into `fileName` other than running out of memory:
// "error: unable to write file: <fileName>: <reason>".
// A network file that a save reads from as it writes (joint tables left in
// it) and that changed meanwhile is no fault of the save: "error: the network
// file changed while it was read".
template <class Work>
auto FailAsSaveOf(const std::string& fileName, Work&& work) -> decltype(work())
{
    try {
        return work();
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const FileChangedWhileRead& e) {
        Fail(std::string("error: ") + e.what());
    } catch (const std::exception& e) {
        Fail("error: unable to write file: " + fileName + ": " + e.what());
    }
}

// The compressed stream's way into the network file's temporary file: a
// failed write throws the system's reason (the save names the file).
ZlibOutput IntoFile(AtomicFileWriter& file)
{
    return [&file](std::string_view bytes) {
        if (!file.Write(bytes)) throw std::runtime_error(file.ErrorText());
    };
}

// The binary form handed to `out`: the magic, then one zlib stream of the
// archive that `write` produces into the compressor, compressed as it comes
// on `threads` threads. A failure other than running out of memory: "error:
// unable to write file: <fileName>: <reason>".
void EncodeArchived(const std::string& fileName, const ZlibOutput& out, unsigned threads, std::size_t blockBytes,
                    const std::function<void(ParallelZlibWriter&)>& write)
{
    FailAsSaveOf(fileName, [&] {
        out(std::string_view(kMagic, kMagicLen));
        ParallelZlibWriter zlib(out, threads, kSaveDeflateLevel, blockBytes);
        write(zlib);
        zlib.Finish();
    });
}

// The archive of the network's members written into the compressor;
// `archived`, when given, is called once the members are all in it. With
// `ahead`, the joint tables are its bytes.
void WriteWholeArchive(const VGRClass& net, ParallelZlibWriter& zlib, const std::function<void()>& archived,
                       unsigned threads, StatPairsHeadStart* ahead = nullptr)
{
    ZlibStreamBuf buf(zlib);
    std::ostream out(&buf);
    {
        // The pieces of the joint tables go to the compressor as they are,
        // behind what the archive has written before them.
        cereal::PortableBinaryOutputArchive archive(out);
        const auto put = [&buf, &zlib](std::string&& piece) {
            buf.Drain();
            zlib.Put(std::move(piece));
        };
        if (ahead == nullptr) {
            SaveNetworkArchive(net, archive, threads, put);
        } else {
            ArchiveWriter w(archive, threads, put, [&buf, &zlib, ahead] {
                buf.Drain();
                ahead->PutInto(zlib);
            });
            VisitStored([&w](const auto& member) { w.Put(member); }, net);
        }
    }
    buf.Drain();
    if (archived) archived();
}

// The network file written through the atomic writer by `write`, which
// hands the file's bytes to the output it is given; a file that cannot be
// created, written or put in place: "error: unable to write file: <name>:
// <reason>", and no file is left.
void WriteSaveFile(const std::string& fileName, const std::function<void(const ZlibOutput&)>& write)
{
    WriteNetworkFile(fileName, [&write](AtomicFileWriter& file) { write(IntoFile(file)); });
}

std::string EncodeWholeArchive(const VGRClass& net, unsigned threads, std::size_t blockBytes,
                               StatPairsHeadStart* ahead)
{
    std::string bytes;
    EncodeArchived(CompleteNetworkFileName(net), [&bytes](std::string_view piece) { bytes.append(piece); }, threads,
                   blockBytes, [&](ParallelZlibWriter& zlib) { WriteWholeArchive(net, zlib, {}, threads, ahead); });
    return bytes;
}

void WriteWholeArchiveFile(const VGRClass& net, const std::string& fileName, unsigned threads,
                           const std::function<void()>& archived, std::size_t blockBytes, StatPairsHeadStart* ahead)
{
    WriteSaveFile(fileName, [&](const ZlibOutput& out) {
        EncodeArchived(fileName, out, threads, blockBytes,
                       [&](ParallelZlibWriter& zlib) { WriteWholeArchive(net, zlib, archived, threads, ahead); });
    });
}

}  // namespace

std::string EncodeBinaryNetwork(const VGRClass& net, unsigned threads, std::size_t blockBytes)
{
    return EncodeWholeArchive(net, threads, blockBytes, nullptr);
}

void WriteBinaryNetworkFile(const VGRClass& net, const std::string& fileName, unsigned threads,
                            const std::function<void()>& archived, std::size_t blockBytes)
{
    WriteWholeArchiveFile(net, fileName, threads, archived, blockBytes, nullptr);
}

void SaveBinaryNetwork(const VGRClass& net, unsigned threads)
{
    const std::string fileName = CompleteNetworkFileName(net);
    AnnounceSlowSave(net, fileName, net.mLinkCorr.size());
    WriteBinaryNetworkFile(net, fileName, threads);
}

std::string EncodeBinaryNetwork(const VGRClass& net, StatPairsHeadStart& ahead, unsigned threads,
                                std::size_t blockBytes)
{
    return EncodeWholeArchive(net, threads, blockBytes, &ahead);
}

void SaveBinaryNetwork(const VGRClass& net, StatPairsHeadStart& ahead, unsigned threads)
{
    const std::string fileName = CompleteNetworkFileName(net);
    AnnounceSlowSave(net, fileName, net.mLinkCorr.size());
    WriteWholeArchiveFile(net, fileName, threads, {}, kZlibBlockBytes, &ahead);
}

void LoadBinaryNetwork(VGRClass& net, const std::string& fileName, const LoadParams& params)
{
    net.Clear();
    const std::string bytes = ReadNetworkFileBytes(fileName, "error: unable to open file: " + fileName);
    LoadBinaryNetworkBytes(net, bytes, fileName, params);
}

namespace {

// The binary loader's steps after the archive is read and its pairs of
// residues that are no nodes are left out; none of them reads a correlation.
void FinishBinaryLoad(VGRClass& net, const LoadParams& params)
{
    // 4. Relabelling.
    if (!params.sLabFile.empty()) RelabelNetwork(net, params.sLabFile);

    // 5. Node counters.
    for (const auto& node : net.vsNodes) {
        net.mNodeDegree[node] = 0;
        net.mNodeForce[node] = 0.0f;
    }

    // 6. Loading options.
    net.bGlyFlag = params.bGlyFlag;
    net.fMinFreq = params.fMinFreq;
    net.fMinCons = params.fMinCons;
    net.sMergeClust = params.sMergeClust;

    // 7. Stored hubs; 8. mapping PDB; 9. glycine filter and derived structure.
    FinishLoadedNetwork(net, params.sMapPdb);
}

// The steps of the load after the archive is read: the stored values the
// text form refuses are refused here too, the correlations of residues that
// are no nodes are left out, and the rest of FinishBinaryLoad.
void AfterArchive(VGRClass& net, const std::string& fileName, const LoadParams& params)
{
    CheckStoredValues(net, fileName);
    CheckStoredStats(net, fileName);
    if (!net.vsPdbs.empty()) KeepCorrelationsOfNodes(net, fileName);
    FinishBinaryLoad(net, params);
}

}  // namespace

bool ReadArchiveAsInflated(VGRClass& net, std::string_view packed, std::uint64_t fileSize, bool keepStatPairs,
                           std::shared_ptr<const ArchiveOrigin> origin)
{
    MemoryInBuf buf(packed.data(), packed.size());
    std::istream in(&buf);
    const std::uint64_t limit = InflationLimit(fileSize);
    try {
        InflatingReader inflating(in, limit, true);
        PortableHeaderReader header(inflating);
        InflatingSource src(header, limit);
        ArchiveReader<InflatingSource> reader(src, keepStatPairs, origin);
        VisitStored([&reader](auto& member) { reader.Get(member); }, net);
        // The whole read inflates the stream to its end and its checksum.
        inflating.Finish();
        if (origin != nullptr) origin->AgreeOnSeal(inflating.Seal());
        return true;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception&) {
        net.Clear();
        return false;
    }
}

namespace {

void LoadBinaryBytes(VGRClass& net, const std::string& bytes, const std::string& fileName, const LoadParams& params,
                     std::shared_ptr<const ArchiveOrigin> origin)
{
    // 1. Clear.
    net.Clear();

    // 2. The magic.
    if (bytes.size() < kMagicLen || bytes.compare(0, kMagicLen, kMagic) != 0) {
        Fail("error: invalid or corrupted file: " + fileName + "\n" + WhyNotANetworkFile(bytes));
    }

    // 3. Inflate and read the archive, as it is inflated.
    const std::string_view packed = std::string_view(bytes).substr(kMagicLen);
    if (ReadArchiveAsInflated(net, packed, bytes.size(), params.bTrjStatsPair, std::move(origin))) {
        AfterArchive(net, fileName, params);
        return;
    }
    // A damaged file is refused as the whole inflation and read refuse it.
    const std::string archive = FailOnInputError(
        [&] { return DecompressWholeStreamBounded(packed, InflationLimit(bytes.size())); },
        [&](const char* why) { return "error: invalid or corrupted file: " + fileName + "\n" + why; });
    LoadBinaryArchive(net, archive, fileName, params);
}

}  // namespace

void LoadBinaryNetworkBytes(VGRClass& net, const std::string& bytes, const std::string& fileName,
                            const LoadParams& params)
{
    LoadBinaryBytes(net, bytes, fileName, params, nullptr);
}

void LoadBinaryNetworkBytes(VGRClass& net, std::shared_ptr<const std::string> bytes, const std::string& fileName,
                            const LoadParams& params, std::uint64_t heldTableBytes)
{
    // `bytes` holds the content for the whole load; the tables left in it
    // hold it on.
    LoadBinaryBytes(net, *bytes, fileName, params, std::make_shared<BytesOrigin>(bytes, heldTableBytes));
}

void LoadBinaryArchive(VGRClass& net, const std::string& archive, const std::string& fileName,
                       const LoadParams& params)
{
    net.Clear();
    // 3. Read the archive.
    FailOnInputError([&] { ArchiveToNetwork(net, archive, params.bTrjStatsPair); },
                     [&](const char* why) { return "error: invalid or corrupted file: " + fileName + "\n" + why; });
    AfterArchive(net, fileName, params);
}

void ArchiveOrigin::AgreeOnSeal(const ZlibStreamSeal& seal) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!seal_) {
        seal_ = seal;
    } else if (!(*seal_ == seal)) {
        throw FileChangedWhileRead();
    }
}

std::shared_ptr<const ArchiveOrigin> FileArchiveOrigin(std::shared_ptr<const SharedFd> fd, std::uint64_t fileSize)
{
    return std::make_shared<FileOrigin>(std::move(fd), fileSize);
}

bool StreamBinaryNetwork(VGRClass& net, std::istream& in, std::uint64_t fileSize, const std::string& fileName,
                         const LoadParams& params, CorrPairsReceiver& receiver,
                         std::shared_ptr<const ArchiveOrigin> origin)
{
    if (!params.sLabFile.empty()) throw std::logic_error("a streamed load takes no labels");
    net.Clear();
    const std::uint64_t limit = InflationLimit(fileSize);
    InflatingReader inflating(in, limit, true);
    PortableHeaderReader header(inflating);
    InflatingSource src(header, limit);
    ArchiveReader<InflatingSource> reader(src, params.bTrjStatsPair, origin);
    bool ascending = true;
    std::uint64_t dropped = 0;
    VisitStored(
        [&](auto& member) {
            if (!ascending) return;
            if constexpr (!std::is_same_v<std::decay_t<decltype(member)>, CorrPairsMap>) {
                reader.Get(member);
            } else {
                // The steps of the whole load that come after the archive,
                // on the members read so far: they read no correlation.
                CheckStoredValues(net, fileName);
                FinishBinaryLoad(net, params);
                receiver.Begin(net);
                const bool everyPair = net.vsPdbs.empty();
                CorrPairsOfNodes ofNodes(net.vsNodes);
                for (std::size_t n = reader.CorrPairCount(), i = 0; i < n; ++i) {
                    const bool kept = ofNodes.Keeps(header.StringView());
                    const float value = header.F32();
                    // The whole load sorts pairs out of order and keeps the
                    // first of a key stored twice.
                    if (!ofNodes.Rose()) {
                        ascending = false;
                        return;
                    }
                    if (everyPair || kept) {
                        receiver.Pair(ofNodes.LastKey(), value);
                    } else {
                        ++dropped;
                    }
                }
            }
        },
        net);
    if (!ascending) return false;
    inflating.Finish();
    if (origin != nullptr) origin->AgreeOnSeal(inflating.Seal());
    CheckStoredStats(net, fileName);
    WarnCorrelationsLeftOut(dropped, fileName);
    return true;
}

// The pairs' compressed bytes, gathered as the compressor hands them out.
struct CorrPairsArchive::Pack {
    std::vector<std::string> deflate;
    ParallelZlibWriter zlib;
    std::string pending;  // pairs not yet handed to the compressor
    Pack(unsigned threads, std::size_t blockBytes)
        : zlib([this](std::string_view piece) { deflate.emplace_back(piece); }, threads, kSaveDeflateLevel,
               blockBytes, ZlibFraming::Fragment)
    {
    }
};

CorrPairsArchive::CorrPairsArchive(unsigned threads, std::size_t blockBytes)
    : pack_(std::make_unique<Pack>(threads, blockBytes))
{
}

CorrPairsArchive::~CorrPairsArchive() = default;
CorrPairsArchive::CorrPairsArchive(CorrPairsArchive&& other) noexcept = default;

void CorrPairsArchive::Add(std::string_view key, float value)
{
    std::string& pending = pack_->pending;
    const std::size_t at = pending.size();
    pending.resize(at + CorrPairBytes(key));
    PutCorrPair(pending.data() + at, key, value);
    ++count_;
    if (pending.size() >= kPiece) {
        pack_->zlib.Write(pending);
        pending.clear();
    }
}

void CorrPairsArchive::SpliceInto(ParallelZlibWriter& zlib)
{
    Pack& pack = *pack_;
    pack.zlib.Write(pack.pending);
    std::string().swap(pack.pending);
    pack.zlib.Finish();
    zlib.Splice(std::move(pack.deflate), pack.zlib.Fragment());
    pack_.reset();
}

namespace {

// The binary form of the network with the pairs as its correlations, handed
// to `out`; a failure as EncodeArchived's. The members around the pairs are
// written into the compressor as they are produced (the joint tables of the
// statistics among them in their pieces), the pairs spliced in between.
void EncodeWithPairs(const VGRClass& net, const std::string& fileName, CorrPairsArchive& pairs,
                     const ZlibOutput& out, unsigned threads)
{
    EncodeArchived(fileName, out, threads, kZlibBlockBytes, [&](ParallelZlibWriter& zlib) {
        ZlibStreamBuf buf(zlib);
        std::ostream stream(&buf);
        {
            cereal::PortableBinaryOutputArchive archive(stream);
            ArchiveWriter w(archive, threads, [&buf, &zlib](std::string&& piece) {
                buf.Drain();
                zlib.Put(std::move(piece));
            });
            VisitStored(
                [&](const auto& member) {
                    if constexpr (std::is_same_v<std::decay_t<decltype(member)>, CorrPairsMap>) {
                        w.Count(static_cast<std::size_t>(pairs.Count()));
                        buf.Drain();
                        pairs.SpliceInto(zlib);
                    } else {
                        w.Put(member);
                    }
                },
                net);
        }
        buf.Drain();
    });
}

}  // namespace

std::string EncodeBinaryNetwork(const VGRClass& net, CorrPairsArchive&& pairs, unsigned threads)
{
    std::string bytes;
    EncodeWithPairs(net, CompleteNetworkFileName(net), pairs,
                    [&bytes](std::string_view piece) { bytes.append(piece); }, threads);
    return bytes;
}

void SaveBinaryNetwork(const VGRClass& net, CorrPairsArchive&& pairs, unsigned threads)
{
    const std::string fileName = CompleteNetworkFileName(net);
    AnnounceSlowSave(net, fileName, pairs.Count());
    WriteSaveFile(fileName, [&](const ZlibOutput& out) { EncodeWithPairs(net, fileName, pairs, out, threads); });
}
