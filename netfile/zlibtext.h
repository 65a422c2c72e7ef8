// Whole-text compression (one zlib stream per text) and whole-file text I/O.
#pragma once

#include <cstdint>
#include <string>

// One complete zlib stream (deflate level 9) of the whole text.
// Throws std::runtime_error on a zlib failure.
std::string CompressString(const std::string& text);

// The text restored from a zlib stream; bytes after the end of the first
// stream are ignored. Throws std::runtime_error on a damaged or short stream.
std::string DecompressString(const std::string& packed);

// As DecompressString, but throws std::runtime_error as soon as the restored
// text would grow beyond maxBytes. Used wherever the stream comes from a file.
std::string DecompressStringBounded(const std::string& packed, std::uint64_t maxBytes);

// Upper limit for a restored text (4 GiB).
inline constexpr std::uint64_t kMaxInflatedBytes = 4ull << 30;

// Writes the text into the file (temporary name in the same directory, then
// renamed over the final name). On failure: "error: unable to open file: <name>"
// (or "error: unable to write file: <name>") on standard error, exit status 1.
void WriteStringToFile(const std::string& fileName, const std::string& text);

// The whole content of the file, byte for byte. On failure: "error: unable to
// open file: <name>" (or "error: unable to read file: <name>"), exit status 1.
std::string ReadFileToString(const std::string& fileName);

// Non-exiting forms of the two file functions: false and a message line on failure.
bool TryReadFileToString(const std::string& fileName, std::string& text, std::string& error);
bool TryWriteStringToFile(const std::string& fileName, const std::string& text, std::string& error);
