// Stream buffers over memory: reading a byte string in place (without a copy,
// with the bytes left always known) and appending to a byte string.
#pragma once

#include <cstddef>
#include <ios>
#include <streambuf>
#include <string>

// Lets standard streams read from and append to memory the caller owns. The input buffer makes the
// caller's bytes its whole get area, so reading past them is end of file and they must outlive the
// buffer. The output buffer has no put area: single characters arrive through overflow and blocks
// through xsputn, both going straight into the caller's string.
class MemoryInBuf : public std::streambuf {
public:
    MemoryInBuf(const char* data, std::size_t size)
    {
        char* p = const_cast<char*>(data);
        setg(p, p, p + size);
    }
    std::size_t Left() const { return static_cast<std::size_t>(egptr() - gptr()); }

protected:
    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode) override
    {
        const off_type base = dir == std::ios_base::beg ? 0 : dir == std::ios_base::cur ? gptr() - eback()
                                                                                      : egptr() - eback();
        const off_type target = base + off;
        // A target equal to the size is allowed and leaves nothing to read; a refused seek returns
        // -1 and leaves the position where it was.
        if (target < 0 || target > egptr() - eback()) return pos_type(off_type(-1));
        setg(eback(), eback() + target, egptr());
        return pos_type(target);
    }
    pos_type seekpos(pos_type pos, std::ios_base::openmode which) override
    {
        return seekoff(off_type(pos), std::ios_base::beg, which);
    }
};

class StringOutBuf : public std::streambuf {
public:
    explicit StringOutBuf(std::string& out) : out_(out) {}

protected:
    std::streamsize xsputn(const char* s, std::streamsize n) override
    {
        out_.append(s, static_cast<std::size_t>(n));
        return n;
    }
    int_type overflow(int_type ch) override
    {
        if (!traits_type::eq_int_type(ch, traits_type::eof())) out_.push_back(traits_type::to_char_type(ch));
        return traits_type::not_eof(ch);
    }

private:
    std::string& out_;
};
