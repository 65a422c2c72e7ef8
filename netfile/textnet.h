// The text form of the network file, "VGR 3.0".
#pragma once

#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "netfile/loadparams.h"
#include "network/vgrclass.h"
#include "lifecycle/atomicfile.h"
#include "lifecycle/backgroundwrite.h"

// The program version written on the AGENT line of the header.
inline constexpr const char* kTextNetworkAgentVersion = "1.0.8055 - 2022-12-12";

// The text form of the network as one string (no file is touched); an empty
// sLab is written as "-", a missing map entry as 0 or an empty field. Throws
// FatalError when a stored structure text cannot be restored.
std::string FormatTextNetwork(const VGRClass& net);

// Writes the text form into CompleteNetworkFileName(net), through a temporary
// file renamed over the final name. A file that cannot be written gives
// "unable to write file: <name>: <reason>" (FatalError, status 1).
void WriteTextNetwork(const VGRClass& net);

// The text form written into CompleteNetworkFileName(net) as it is formatted,
// for a network whose correlation rows come one by one: the constructor
// writes what comes before them, CorrRow one row (the pairs in ascending key
// order), Finish the rest of the network as it is then and renames the file
// into place (WriteTextNetwork is these three steps). A writer destroyed
// before Finish leaves nothing. A file that cannot be written gives "unable
// to write file: <name>: <reason>" (FatalError, status 1).
class TextNetworkFileWriter {
public:
    explicit TextNetworkFileWriter(const VGRClass& net);
    TextNetworkFileWriter(const TextNetworkFileWriter&) = delete;
    TextNetworkFileWriter& operator=(const TextNetworkFileWriter&) = delete;

    void CorrRow(std::string_view key, float corr);
    void Finish(const VGRClass& net);

private:
    // The rows of correlations gathered for formatting: the keys one after
    // the other, and each row's end in them and its value.
    struct Rows {
        std::string keys;
        std::vector<std::pair<std::size_t, float>> ends;
    };
    [[noreturn]] void Failed() const;
    // Hands the rows gathered to the formatting thread.
    void FormatGathered();

    std::string fileName_;
    AtomicFileWriter writer_;
    std::unique_ptr<BackgroundWriter> background_;
    std::function<void(std::string&)> drain_;
    // The caller gathers rows while the formatting thread writes out_: each
    // on cache lines of its own, or the two threads would keep taking them
    // from each other.
    alignas(64) Rows gathered_;
    alignas(64) Rows formatting_;
    alignas(64) std::string out_;
    // Formats the rows (into out_, drained to background_) while the next
    // ones are gathered; the last member, so that it stops first.
    std::unique_ptr<BackgroundJobs> format_;
};

// Parses text-form content already in memory and rebuilds the derived
// structure; `fileName` is what sSourceFile receives. A damaged text:
// "error: invalid or corrupted file: <name>" and the reason; an invalid
// mapping PDB: "invalid mapping pdb: ..."; both thrown as FatalError.
void ParseTextNetwork(VGRClass& net, const std::string& content, const std::string& fileName,
                      const LoadParams& params);

// Reads the text form from the stream as ParseTextNetwork reads it, with the
// same checks and errors, but keeps no correlation table and builds no
// derived structure: corrPairs receives the number of CORR rows. Returns
// false when those rows are not in strictly ascending key order (as every
// file this program writes has them): their count is then not known to be the
// number of correlation pairs, which only the whole load tells.
bool ScanTextNetwork(VGRClass& net, std::istream& in, const std::string& fileName, const LoadParams& params,
                     std::uint64_t& corrPairs);

// Loads the text form from the stream as ParseTextNetwork does (no labels),
// with the same checks and errors, but hands the correlation pairs to `pair`
// (key, value) as their rows are read instead of keeping them. Returns false,
// as soon as it is seen, when the CORR rows are not in strictly ascending key
// order (the whole load sorts them and looks for a pair listed twice); a
// stream that cannot be read raises std::runtime_error.
//
// With the `file` that the stream reads (from its first byte), the PAIR rows
// are left there too: the joint tables of the statistics read them again
// from the file whenever they are walked. Returns false as soon as they are
// seen not to be one run of rows in strictly ascending order of their keys
// and of the cells of each (as every file this program writes has them).
class SharedFd;
bool StreamTextNetwork(VGRClass& net, std::istream& in, const std::string& fileName, const LoadParams& params,
                       const std::function<void(std::string_view, float)>& pair,
                       std::shared_ptr<const SharedFd> file = nullptr);
