// Output files of zendok. A result file is written under a temporary name in
// its own directory and renamed over the final name only when it is complete,
// so a failed run never leaves a half-written file behind. Names that are not
// regular files (/dev/null, a pipe) are written directly.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

class ZdOutFile {
public:
    // Opens the file for writing; throws std::runtime_error when it cannot.
    explicit ZdOutFile(const std::string& path);
    ~ZdOutFile();
    ZdOutFile(const ZdOutFile&) = delete;
    ZdOutFile& operator=(const ZdOutFile&) = delete;

    void Write(const void* data, std::size_t size);
    void Write(std::string_view text) { Write(text.data(), text.size()); }
    // Position from the start of the file (bytes written so far).
    long Tell() const { return written_; }
    // Rewrites bytes at an earlier offset (for header counts known at the end).
    void Patch(long offset, const void* data, std::size_t size);
    // Flushes, closes and renames; throws on any failure.
    void Commit();

private:
    std::string path_;
    std::string tmpPath_;  // empty when writing directly
    std::FILE* fp_ = nullptr;
    long written_ = 0;
    bool committed_ = false;
};

// Whole text file written through ZdOutFile.
void ZdWriteTextFile(const std::string& path, std::string_view text);
