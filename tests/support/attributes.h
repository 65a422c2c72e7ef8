// Test support: a scratch directory whose files take the append-only and
// immutable attributes (chattr +a, +i). It is made under the build tree,
// whose file system is the one the suite was built on, rather than under
// TMPDIR (a tmpfs of an older kernel takes no attributes); every attribute
// set in it is cleared again before it is removed.
#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace tvtest {

// Sets the append-only and immutable attributes of `path` to those of
// `flags` (FS_APPEND_FL, FS_IMMUTABLE_FL), keeping its others; "" or why not.
inline std::string SetKeptAttributes(const std::string& path, int flags)
{
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return std::string("cannot open ") + path + ": " + std::strerror(errno);
    int now = 0;
    std::string why;
    if (ioctl(fd, FS_IOC_GETFLAGS, &now) != 0) {
        why = std::string("FS_IOC_GETFLAGS: ") + std::strerror(errno);
    } else {
        now = (now & ~(FS_APPEND_FL | FS_IMMUTABLE_FL)) | flags;
        if (ioctl(fd, FS_IOC_SETFLAGS, &now) != 0) why = std::string("FS_IOC_SETFLAGS: ") + std::strerror(errno);
    }
    close(fd);
    return why;
}

class AttributeDir {
public:
    AttributeDir()
    {
        const std::filesystem::path root = TV_ATTRIBUTE_SCRATCH;
        std::filesystem::create_directories(root);
        std::string tmpl = (root / "attr-XXXXXX").string();
        if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = tmpl;
        const std::string probe = file(".probe");
        if (const int fd = open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644); fd >= 0) close(fd);
        why_ = SetKeptAttributes(probe, FS_APPEND_FL);
        SetKeptAttributes(probe, 0);
        std::filesystem::remove(probe);
        if (!why_.empty()) why_ = "no append-only files under " + root.string() + ": " + why_;
    }
    ~AttributeDir()
    {
        std::error_code ec;
        for (const auto& e : std::filesystem::recursive_directory_iterator(path_, ec))
            if (e.is_regular_file(ec)) SetKeptAttributes(e.path().string(), 0);
        std::filesystem::remove_all(path_, ec);
    }
    AttributeDir(const AttributeDir&) = delete;
    AttributeDir& operator=(const AttributeDir&) = delete;

    // Why attributes cannot be set here ("" when they can).
    const std::string& Unsupported() const { return why_; }
    const std::filesystem::path& path() const { return path_; }
    std::string str() const { return path_.string(); }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
    std::string why_;
};

}  // namespace tvtest
