// Reading an open file from any byte on, through a buffer of its own, for
// readers that pass over a file more than once: every reader reads with
// pread, so that several of them share one descriptor.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <istream>
#include <memory>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

#include "lifecycle/unique_fd.h"

// What a reader that reads a file again throws when the file is no longer
// the one it read first (rewritten in place meanwhile).
struct FileChangedWhileRead : std::runtime_error {
    FileChangedWhileRead() : std::runtime_error("the network file changed while it was read") {}
};

// A descriptor closed with its last owner, with the file's status as it was
// when the descriptor was handed over.
class SharedFd {
public:
    explicit SharedFd(UniqueFd fd) : fd_(std::move(fd)), known_(fd_.valid() && fstat(fd_.get(), &first_) == 0) {}
    int Get() const { return fd_.get(); }
    // The file's status when the descriptor was handed over; Known() tells
    // whether fstat gave it.
    const struct stat& First() const { return first_; }
    bool Known() const { return known_; }
    // Throws FileChangedWhileRead unless the file is still as it was then:
    // the same file of the same size, last written at the same time. Every
    // read of a file after the first asks this.
    void CheckUnchanged() const
    {
        struct stat now{};
        if (!known_ || fstat(fd_.get(), &now) != 0 || now.st_dev != first_.st_dev || now.st_ino != first_.st_ino ||
            now.st_size != first_.st_size || now.st_mtim.tv_sec != first_.st_mtim.tv_sec ||
            now.st_mtim.tv_nsec != first_.st_mtim.tv_nsec)
            throw FileChangedWhileRead();
    }

private:
    UniqueFd fd_;
    struct stat first_{};
    bool known_;
};

// The regular file of a name, opened for reading, with its size; null when
// it cannot be opened or is no regular file.
inline std::shared_ptr<const SharedFd> OpenRegularFile(const std::string& name, std::uint64_t& size)
{
    UniqueFd fd(open(name.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return nullptr;
    auto owned = std::make_shared<const SharedFd>(std::move(fd));
    const struct stat& st = owned->First();
    if (!owned->Known() || !S_ISREG(st.st_mode)) return nullptr;
    size = static_cast<std::uint64_t>(st.st_size);
    return owned;
}

class FdInBuf : public std::streambuf {
public:
    FdInBuf(std::shared_ptr<const SharedFd> fd, std::uint64_t start)
        : fd_(std::move(fd)), base_(start), next_(start), buffer_(kBuffer)
    {
        setg(buffer_.data(), buffer_.data(), buffer_.data());
    }

protected:
    int_type underflow() override
    {
        if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
        ssize_t n;
        do {
            n = pread(fd_->Get(), buffer_.data(), buffer_.size(), static_cast<off_t>(next_));
        } while (n < 0 && errno == EINTR);
        if (n < 0) throw std::runtime_error(std::string("read error: ") + std::strerror(errno));
        base_ = next_;
        next_ += static_cast<std::uint64_t>(n);
        setg(buffer_.data(), buffer_.data(), buffer_.data() + n);
        return n == 0 ? traits_type::eof() : traits_type::to_int_type(*gptr());
    }
    pos_type seekoff(off_type off, std::ios_base::seekdir dir, std::ios_base::openmode which) override
    {
        if (dir == std::ios_base::end || !(which & std::ios_base::in)) return pos_type(off_type(-1));
        const std::uint64_t here = base_ + static_cast<std::uint64_t>(gptr() - eback());
        const off_type target = dir == std::ios_base::beg ? off : static_cast<off_type>(here) + off;
        if (target < 0) return pos_type(off_type(-1));
        const auto t = static_cast<std::uint64_t>(target);
        if (t >= base_ && t <= base_ + static_cast<std::uint64_t>(egptr() - eback())) {
            setg(eback(), eback() + (t - base_), egptr());
        } else {
            base_ = next_ = t;
            setg(buffer_.data(), buffer_.data(), buffer_.data());
        }
        return pos_type(target);
    }
    pos_type seekpos(pos_type pos, std::ios_base::openmode which) override
    {
        return seekoff(off_type(pos), std::ios_base::beg, which);
    }

private:
    static constexpr std::size_t kBuffer = std::size_t{1} << 20;
    std::shared_ptr<const SharedFd> fd_;
    std::uint64_t base_;  // file offset of the buffer's first byte
    std::uint64_t next_;      // file offset the next read starts at
    std::vector<char> buffer_;
};

// An input stream over FdInBuf.
class FdInStream : public std::istream {
public:
    FdInStream(std::shared_ptr<const SharedFd> fd, std::uint64_t start) : std::istream(nullptr), buf_(std::move(fd), start)
    {
        rdbuf(&buf_);
    }

private:
    FdInBuf buf_;
};
