// Output files of zendok, written through AtomicFileWriter: a result file
// appears under its final name only when it is complete, and names that are
// not regular files (/dev/null, a pipe) are written directly. Every failure
// throws FatalError "unable to write file: <path> (<reason>)".
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <future>
#include <string>
#include <string_view>
#include <vector>

#include "lifecycle/atomicfile.h"

class ZdOutFile {
public:
    // Opens the file for writing.
    explicit ZdOutFile(const std::string& path);

    void Write(const void* data, std::size_t size) { Check(out_.Write(data, size)); }
    void Write(std::string_view text) { Write(text.data(), text.size()); }
    // Position from the start of the file (bytes written so far).
    std::int64_t Tell() const { return out_.Tell(); }
    // Rewrites bytes at an earlier offset (for header counts known at the end).
    void Patch(std::int64_t offset, const void* data, std::size_t size) { Check(out_.Patch(offset, data, size)); }
    // Writes the rest, closes and renames the file into place.
    void Commit() { Check(out_.Commit()); }

private:
    void Check(bool bOk) const;

    AtomicFileWriter out_;
};

// Whole text file written through ZdOutFile.
void ZdWriteTextFile(const std::string& path, std::string_view text);

// The threads that format a large text file: up to 8, never more than the
// machine has (the text is the same on any count).
std::size_t FormattingThreads();

// Runs produce(b) for blocks 0 .. blocks - 1, up to `threads` at a time, and
// hands each result to consume in block order.
template <class Produce, class Consume>
void EveryBlockInOrder(std::size_t blocks, std::size_t threads, const Produce& produce, const Consume& consume)
{
    using Result = decltype(produce(std::size_t{0}));
    std::deque<std::future<Result>> running;
    std::size_t next = 0;
    while (next < blocks || !running.empty()) {
        while (next < blocks && running.size() < threads)
            running.push_back(std::async(threads > 1 ? std::launch::async : std::launch::deferred, produce, next++));
        consume(running.front().get());
        running.pop_front();
    }
}

// The first line of a correlation pairs file and of a whole-matrix file.
std::string CorrPairsHeader(const std::string& what);
std::string MatrixHeader(const std::string& what, std::size_t n);
// One line "i j node_i node_j value" of a correlation pairs file (i, j 0-based).
void AppendCorrPair(std::string& buf, std::size_t i, std::size_t j, const std::vector<std::string>& nodes, double v);
// Entry j of a whole-matrix row (separated from the one before by a space).
void AppendMatrixEntry(std::string& buf, std::size_t j, double v);

// Writes the upper triangle of an N x N matrix in the correlation pairs form
// "i j node_i node_j value" (1-based indices), after one "#" header line.
void WriteCorrPairs(const std::string& path, const std::vector<std::string>& nodes, const std::vector<double>& m,
                    const std::string& what);

// Writes a whole N x N matrix, one row per line.
void WriteMatrix(const std::string& path, std::size_t n, const std::vector<double>& m, const std::string& what);
