// The binary network file: the magic "VGR3X" followed by one zlib stream of a
// cereal portable binary archive that holds the 35 stored members of VGRClass.
#pragma once

#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <cereal/archives/portable_binary.hpp>

#include "netfile/archive_stream.h"
#include "netfile/loadparams.h"
#include "netfile/parallelzlib.h"
#include "netfile/zlibtext.h"
#include "network/vgrclass.h"

// Writes members 1 to 35 of the network, in stored order, into an archive whose
// byte-order byte has already been written.
// The joint tables of the trajectory statistics are serialised on `threads`
// threads (the bytes are the same on any number), in pieces that `putPieces`,
// when given, takes in place of the archive, in order after what the archive
// holds before them.
void SaveNetworkArchive(const VGRClass& net, cereal::PortableBinaryOutputArchive& archive, unsigned threads = 1,
                        const std::function<void(std::string&&)>& putPieces = {});

// Reads members 1 to 35 in stored order from an archive whose byte-order byte
// has been read. `stream` is the stream the archive reads from: every stored
// count is checked against the bytes left in it before anything is allocated,
// so a damaged count raises an error instead of a huge allocation. Raises
// cereal::Exception or std::runtime_error on a short or damaged archive.
// Without `keepStatPairs`, mTrjStatsPair is passed over (its counts checked,
// its numbers neither read nor checked) and left empty.
void LoadNetworkArchive(VGRClass& net, cereal::PortableBinaryInputArchive& archive, std::istream& stream,
                        bool keepStatPairs = true);

// The archive bytes of a network (byte-order byte, then members 1 to 35) and
// the reverse; ArchiveToNetwork raises as LoadNetworkArchive does.
std::string NetworkToArchive(const VGRClass& net);
void ArchiveToNetwork(VGRClass& net, const std::string& archive, bool keepStatPairs = true);

// How far the archive of a binary file of fileSize bytes may grow when it is
// inflated: 64 times the file (at least 16 MiB). A network's archive restores
// to about six times its file, so this bounds only a crafted file; there is
// no fixed ceiling, as a connected network of some 16,000 nodes or more
// restores to over 4 GiB.
std::uint64_t InflationLimit(std::uint64_t fileSize);

// The name both writers write to: `sName` + ".vgr" when sFileName is empty,
// sFileName with ".vgr" appended when it does not end in it, else sFileName.
std::string CompleteNetworkFileName(const VGRClass& net);

// The bytes of the binary form: the magic, then the compressed archive
// (compressed on `threads` threads in blocks of `blockBytes`, as a save
// compresses it). A failed encoding gives "error: unable to write file:
// <completed name>: <reason>" (FatalError).
std::string EncodeBinaryNetwork(const VGRClass& net, unsigned threads = 1, std::size_t blockBytes = kZlibBlockBytes);
// The number of bytes of the archive of `net`.
std::uint64_t ArchiveBytes(const VGRClass& net);

// Writes the binary form of `net` into `fileName` through the atomic writer:
// the archive is compressed as it is produced, on `threads` threads, straight
// into the network file's temporary file (ParallelZlibWriter), so that
// neither the archive nor its stream is ever held whole and nothing of it goes
// into a scratch file. `archived`, when given, is called once the members are
// all in the archive, before the end of the stream is written out. The bytes
// are EncodeBinaryNetwork's. A failure: "error: unable to write file: <name>:
// <reason>" (FatalError), and no file is left of it.
void WriteBinaryNetworkFile(const VGRClass& net, const std::string& fileName, unsigned threads,
                            const std::function<void()>& archived = {}, std::size_t blockBytes = kZlibBlockBytes);

// The correlation pairs of a network in their archive bytes, added one by one
// in ascending key order, for a save whose network does not hold them: the
// bulk of a big network, compressed as they come on `threads` threads and
// kept compressed until the save (the number of pairs, which the archive
// writes before them, is known only at the end).
class CorrPairsArchive {
public:
    explicit CorrPairsArchive(unsigned threads, std::size_t blockBytes = kZlibBlockBytes);
    ~CorrPairsArchive();
    CorrPairsArchive(CorrPairsArchive&& other) noexcept;
    CorrPairsArchive& operator=(CorrPairsArchive&&) = delete;

    void Add(std::string_view key, float value);
    std::uint64_t Count() const { return count_; }
    // Ends the pairs' compression and hands them to the stream of the save,
    // at its place; the pairs are let go.
    void SpliceInto(ParallelZlibWriter& zlib);

private:
    struct Pack;
    static constexpr std::size_t kPiece = std::size_t{64} << 10;
    std::unique_ptr<Pack> pack_;
    std::uint64_t count_ = 0;
};

// EncodeBinaryNetwork of the network with the given pairs as its
// correlations (its own are not written); the pairs are spliced into the
// stream of the save and let go.
std::string EncodeBinaryNetwork(const VGRClass& net, CorrPairsArchive&& pairs, unsigned threads);
// SaveBinaryNetwork of the same.
void SaveBinaryNetwork(const VGRClass& net, CorrPairsArchive&& pairs, unsigned threads);

class StatPairsHeadStart;
// EncodeBinaryNetwork and SaveBinaryNetwork of a network whose joint tables
// a head start has been making (StatPairsHeadStart of the network's own
// tables, of `blockBytes` blocks): the same bytes.
std::string EncodeBinaryNetwork(const VGRClass& net, StatPairsHeadStart& ahead, unsigned threads,
                                std::size_t blockBytes = kZlibBlockBytes);
void SaveBinaryNetwork(const VGRClass& net, StatPairsHeadStart& ahead, unsigned threads);

// Writes the binary form into the completed file name, compressed on
// `threads` threads. A file that cannot be written gives "error: unable to
// write file: <name>: <reason>" (FatalError, status 1); the file is written
// under a temporary name and renamed, so a failed save leaves any earlier
// file of that name as it was.
void SaveBinaryNetwork(const VGRClass& net, unsigned threads);

// Where the archive of a binary network file can be read again from: a
// stream of its zlib stream (what follows the magic) from the first byte,
// each time it is opened.
class ArchiveOrigin {
public:
    virtual ~ArchiveOrigin() = default;
    virtual std::uint64_t FileSize() const = 0;
    // For a file no longer the one first read, raises FileChangedWhileRead.
    virtual std::unique_ptr<std::istream> Open() const = 0;
    // Whether what is read may change between reads (a file, which can be
    // rewritten in place; not bytes in memory). A read of such an origin
    // that walks what it stores reads on to the end of the stream, agrees
    // on its seal with the first read, and asks CheckUnchanged at its end.
    virtual bool MayChange() const { return false; }
    // Raises FileChangedWhileRead when the file is no longer the one first read.
    virtual void CheckUnchanged() const {}
    // The seal of a whole read of the stream: the first one given is kept,
    // and one that differs from it raises FileChangedWhileRead.
    void AgreeOnSeal(const ZlibStreamSeal& seal) const;
    // How many archive bytes of joint tables stored in order a load may hold
    // in memory, as the whole read holds them, instead of leaving them here to
    // be read again (from the stream's first byte) whenever they are walked.
    virtual std::uint64_t HeldTableBytes() const { return 0; }

private:
    mutable std::mutex mutex_;
    mutable std::optional<ZlibStreamSeal> seal_;
};

// The archive of an open binary file of fileSize bytes (magic included).
class SharedFd;
std::shared_ptr<const ArchiveOrigin> FileArchiveOrigin(std::shared_ptr<const SharedFd> fd, std::uint64_t fileSize);

// Loads a binary network file: clear, read, magic, inflation and archive,
// relabelling, counters, options, stored hubs, mapping PDB, derived structure.
// The archive is read as it is inflated, never held whole (a file that this
// read refuses is inflated whole and read again, which words the refusal as
// it always has). A file that cannot be opened:
// "error: unable to open file: <name>"; a bad one: "error: invalid or
// corrupted file: <name>" with the layer's reason on the next line; both
// thrown as FatalError.
void LoadBinaryNetwork(VGRClass& net, const std::string& fileName, const LoadParams& params);

// The binary loader on file content already in memory (from step 1, the
// clearing, on); raises FatalError as LoadBinaryNetwork does.
void LoadBinaryNetworkBytes(VGRClass& net, const std::string& bytes, const std::string& fileName,
                            const LoadParams& params);
// The bytes of joint tables a load from content in memory holds, at most:
// the tables of a network of one structure (a few thousand tables of one
// cell) and more, but not those of a long trajectory, which can reach
// gigabytes.
constexpr std::uint64_t kHeldTableBytes = std::uint64_t{16} << 20;

// The same on content the network may keep: the joint tables of the
// trajectory statistics, stored in order as every writer stores them, are
// held when they take at most `heldTableBytes` of the archive (the content is
// then let go with the load), else not held but read again from the content
// each time they are walked.
void LoadBinaryNetworkBytes(VGRClass& net, std::shared_ptr<const std::string> bytes, const std::string& fileName,
                            const LoadParams& params, std::uint64_t heldTableBytes = kHeldTableBytes);

// What a streamed load hands on: Begin once the members before the
// correlations are read and the load's steps are done on them, then Pair for
// every correlation pair the load keeps, in ascending key order.
class CorrPairsReceiver {
public:
    virtual ~CorrPairsReceiver() = default;
    virtual void Begin(VGRClass& net) = 0;
    virtual void Pair(std::string_view key, float value) = 0;
};

// LoadBinaryNetwork of the stream that stands after the magic of a file of
// fileSize bytes (no labels), but with the correlation pairs handed to
// `receiver` as they are inflated, not kept: the members after them are read
// into the network, and the stream is checked to its end and its checksum.
// Every check of the whole load is made, but a damaged file raises an
// exception that does not word it as the whole load does. Returns false, as
// soon as it is seen, when the stored pairs are not strictly ascending (the
// whole load sorts them).
// With an `origin` of the same stream, the joint tables of the trajectory
// statistics stored in order are left there (read again when walked).
bool StreamBinaryNetwork(VGRClass& net, std::istream& in, std::uint64_t fileSize, const std::string& fileName,
                         const LoadParams& params, CorrPairsReceiver& receiver,
                         std::shared_ptr<const ArchiveOrigin> origin = {});

// Reads the archive of the zlib stream `packed` (what follows the magic of a
// file of fileSize bytes) into `net` as it is inflated, so that the inflated
// archive is never held: what ArchiveToNetwork of the whole inflated archive
// gives, bit for bit. False, with `net` cleared, on anything wrong with the
// stream or the archive: the read of the whole archive then words it as it
// always has (and takes a file that it alone would take). Raises only
// std::bad_alloc.
// With an `origin` of the same stream, the joint tables of the trajectory
// statistics stored in order are left there (read again when walked).
bool ReadArchiveAsInflated(VGRClass& net, std::string_view packed, std::uint64_t fileSize, bool keepStatPairs,
                           std::shared_ptr<const ArchiveOrigin> origin = {});

// The binary loader on the inflated archive (clearing, reading the archive and
// the steps after it); what LoadBinaryNetworkBytes does after the inflation.
void LoadBinaryArchive(VGRClass& net, const std::string& archive, const std::string& fileName,
                       const LoadParams& params);
