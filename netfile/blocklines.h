// Reading a text in large blocks of whole lines.
#pragma once

#include <cstdint>
#include <functional>
#include <streambuf>
#include <string_view>

// Reads `in` to its end in blocks of `blockBytes` (at least one byte) and
// hands `lines` the whole lines of each block (each ending with a newline;
// none when a line is longer than the block so far) and, last, a final line
// without its newline, with `last` set. A line cut by the end of a block is
// carried over to the next one. `offset` is the place of the text's first
// byte counted from where the reading started. Returns the bytes read.
std::uint64_t ReadWholeLines(std::streambuf& in, std::size_t blockBytes,
                             const std::function<void(std::string_view text, std::uint64_t offset, bool last)>& lines);
