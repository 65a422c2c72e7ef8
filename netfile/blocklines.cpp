/*
 * Cuts a stream at newlines using one buffer: the unfinished line moves to the front and the next
 * read lands behind it.
 */
#include "netfile/blocklines.h"

#include <algorithm>
#include <cstring>
#include <string>

std::uint64_t ReadWholeLines(std::streambuf& in, std::size_t blockBytes,
                             const std::function<void(std::string_view text, std::uint64_t offset, bool last)>& lines)
{
    const std::size_t block = std::max<std::size_t>(blockBytes, 1);
    std::string buffer;
    std::size_t carried = 0;  // bytes of buffer in use
    std::uint64_t base = 0;   // the offset of buffer[0]
    for (;;) {
        // Grows past one block while a line has no newline yet.
        buffer.resize(carried + block);
        const std::streamsize got = in.sgetn(buffer.data() + carried, static_cast<std::streamsize>(block));
        if (got <= 0) break;
        const std::size_t filled = carried + static_cast<std::size_t>(got);
        const void* nl = memrchr(buffer.data(), '\n', filled);
        const std::size_t whole =
            nl == nullptr ? 0 : static_cast<std::size_t>(static_cast<const char*>(nl) - buffer.data()) + 1;
        // The view dies with this call, as the bytes are overwritten below.
        lines(std::string_view(buffer.data(), whole), base, false);
        carried = filled - whole;
        // With 4-byte blocks, "ab\ncdef\n" gives "ab\n" at 0, carries "c", then gives "cdef\n" at
        // 3.
        std::memmove(buffer.data(), buffer.data() + whole, carried);
        base += whole;
    }
    // Text ending in a newline gets no call with `last` set.
    if (carried > 0) lines(std::string_view(buffer.data(), carried), base, true);
    return base + carried;
}
