// The words of the files a run leaves (lifecycle/filewords.h).
#include "lifecycle/filewords.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>

#include "lifecycle/unique_fd.h"

namespace filewords {

std::string RandomSuffix()
{
    // One generator serves every thread, and drawing from it changes its state, so the lock covers
    // the seeding and all six draws.
    static std::mutex mutex;
    std::lock_guard<std::mutex> lock(mutex);
    static const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static std::mt19937 random(std::random_device{}() ^ static_cast<unsigned>(getpid()));
    // Both bounds are inclusive and sizeof counts the closing NUL: 63 - 2 = 61, the index of '9'.
    std::uniform_int_distribution<int> pick(0, static_cast<int>(sizeof kChars) - 2);
    std::string s;
    for (int i = 0; i < 6; ++i) s += kChars[pick(random)];
    return s;
}

// Escapes blanks, control bytes, DEL and '%' itself, so that Decode gets the exact name back: "a
// b%" becomes "a%20b%25". Bytes from 0x80 up pass unchanged.
std::string Encode(const std::string& name)
{
    std::string out;
    for (unsigned char c : name) {
        if (c <= 0x20 || c == 0x7f || c == '%') {
            char buf[4];
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

std::string Decode(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A '%' without two hex digits after it stands for itself: "100%" stays "100%".
        if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out += static_cast<char>(std::strtol(text.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Carries on after short writes and EINTR; on false, part of the text may already be written.
bool WriteAllTo(int fd, const std::string& text)
{
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t n = write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

// The visits include "." and "..", in no set order; a directory that cannot be opened gives none.
void ForEachEntry(int dirFd, const std::function<void(const std::string&)>& visit)
{
    // A fresh open has its own read position, so dirFd's stays untouched.
    UniqueFd listFd(openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!listFd) return;
    DIR* d = fdopendir(listFd.get());
    if (d == nullptr) return;
    listFd.release();  // the stream's now, closed with it
    while (const dirent* e = readdir(d)) visit(e->d_name);
    closedir(d);
}

}  // namespace filewords
