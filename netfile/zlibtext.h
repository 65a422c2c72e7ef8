// Whole-text compression (one zlib stream per text) and whole-file text I/O.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The compression level of CompressString (libdeflate's scale, 1 to 12).
inline constexpr int kCompressionLevel = 6;

// One complete zlib stream of the whole text (RFC 1950 around a deflate
// stream), made with libdeflate at kCompressionLevel; zlib's inflate reads it.
// Throws std::runtime_error on a failure. With a prefix, the result is the
// prefix followed by that stream.
std::string CompressString(const std::string& text, std::string_view prefix = {});
// The text restored from a zlib stream; bytes after the end of the first
// stream are ignored. Throws std::runtime_error on a damaged or short stream.
std::string DecompressString(std::string_view packed);

// The reason an inflation failed with zlib's return code, in words: the
// compressed data is cut short, or damaged.
std::string InflateFailure(int zlibCode);

// The reason a stream that must end where its bytes do (the archive of a
// binary network file, behind its magic) is refused when bytes follow its
// end: junk appended, zero bytes, a second stream. No build writes them.
std::string TrailingBytesFailure();

// As DecompressStringBounded, for a stream that must end where `packed`
// does: bytes after its end throw std::runtime_error(TrailingBytesFailure()).
std::string DecompressWholeStreamBounded(std::string_view packed, std::uint64_t maxBytes);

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
