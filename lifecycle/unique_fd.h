// The one owner of an open file descriptor: whoever holds it closes it, on
// every road out of a scope, and a moved-from owner holds nothing.
#pragma once

#include <unistd.h>

#include <cerrno>

class UniqueFd {
public:
    UniqueFd() noexcept = default;
    // Takes over fd (-1, or any negative value, is nothing).
    explicit UniqueFd(int fd) noexcept : fd_(fd < 0 ? -1 : fd) {}
    ~UniqueFd() { reset(); }

    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept
    {
        if (this != &other) reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    // The descriptor, -1 when none is held.
    int get() const noexcept { return fd_; }
    bool valid() const noexcept { return fd_ >= 0; }
    explicit operator bool() const noexcept { return valid(); }

    // Hands the descriptor to the caller, who closes it; nothing is held
    // after.
    int release() noexcept
    {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

    // Closes what is held, ignoring how the close went, and takes over fd.
    // For a descriptor only read from, or one given up after a failure:
    // where the close's answer matters (a file written), call Close.
    void reset(int fd = -1) noexcept
    {
        if (fd_ >= 0) {
            const int saved = errno;
            ::close(fd_);
            errno = saved;
        }
        fd_ = fd < 0 ? -1 : fd;
    }

    // Closes what is held now: 0, or the errno of the close (EIO, ENOSPC or
    // EDQUOT of a file system that writes late, NFS among them). The
    // descriptor is gone either way (Linux frees it even when close fails,
    // EINTR included, so it is never closed twice). 0 when none was held.
    int Close() noexcept
    {
        if (fd_ < 0) return 0;
        const int fd = release();
        return ::close(fd) == 0 ? 0 : errno;
    }

private:
    int fd_ = -1;
};
