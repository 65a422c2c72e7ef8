// Whole-text compression (one zlib stream per text) and whole-file text I/O.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// The compression level of CompressString (libdeflate's scale, 1 to 12).
inline constexpr int kCompressionLevel = 6;

// One complete zlib stream of the whole text (RFC 1950 around a deflate
// stream), made with libdeflate at kCompressionLevel; zlib's inflate reads it.
// Throws std::runtime_error on a failure. With a prefix, the result is the
// prefix followed by that stream.
std::string CompressString(const std::string& text, std::string_view prefix = {});
// The same, freeing the text once it is compressed and before the result is
// put together, so that the text and two copies of the stream never coexist.
std::string CompressReleasing(std::string&& text, std::string_view prefix);
// The same for a text its owner frees in `release`.
std::string CompressReleasing(std::string_view text, std::string_view prefix, const std::function<void()>& release);

// What takes a zlib stream once it is made: the stream in one piece.
using CompressedSink = std::function<void(std::string_view stream)>;

// The stream CompressString makes of the text, handed to `put` instead of
// returned; `release`, when given, is called once the text is compressed and
// before the stream is handed on, so that the caller may free the text first.
void CompressTo(std::string_view text, const std::function<void()>& release, const CompressedSink& put);

// CompressString of the whole content of the file at `path`, read through a
// mapping whose pages are let go behind the compressor as it moves on, so
// that the file never takes its size in this process's memory. Throws
// std::runtime_error when the file cannot be read.
std::string CompressFile(const std::string& path, std::string_view prefix);
// The same stream handed to `put` (CompressTo), of `head` followed by the
// content of the file: the head is put in memory right in front of the
// file's mapping, so that text is compressed as one without being copied.
void CompressFileTo(const std::string& path, const CompressedSink& put, std::string_view head = {});

// The text restored from a zlib stream; bytes after the end of the first
// stream are ignored. Throws std::runtime_error on a damaged or short stream.
std::string DecompressString(std::string_view packed);

// The reason an inflation failed with zlib's return code, in words: the
// compressed data is cut short, or damaged.
std::string InflateFailure(int zlibCode);

// As DecompressString, but throws std::runtime_error as soon as the restored
// text would grow beyond maxBytes. Used wherever the stream comes from a file.
std::string DecompressStringBounded(std::string_view packed, std::uint64_t maxBytes);

// Upper limit for a restored text (4 GiB).
inline constexpr std::uint64_t kMaxInflatedBytes = 4ull << 30;

// Writes the text into the file (temporary name in the same directory, then
// renamed over the final name). On failure throws FatalError "error: unable to
// open file: <name>" (or "error: unable to write file: <name> (<reason>)").
void WriteStringToFile(const std::string& fileName, const std::string& text);

// The whole content of the file, byte for byte. On failure throws FatalError
// "error: unable to open file: <name>" (or "error: unable to read file: <name>").
std::string ReadFileToString(const std::string& fileName);
