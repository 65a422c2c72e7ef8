#include "zendok/outfile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

ZdOutFile::ZdOutFile(const std::string& path) : path_(path)
{
    struct stat st{};
    bool special = stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
    if (special) {
        fp_ = std::fopen(path.c_str(), "wb");
    } else {
        std::string tmpl = path + ".tmpXXXXXX";
        int fd = mkstemp(tmpl.data());
        if (fd >= 0) {
            fp_ = fdopen(fd, "wb");
            if (fp_ == nullptr) {
                close(fd);
                std::remove(tmpl.c_str());
            } else {
                tmpPath_ = tmpl;
                fchmod(fd, 0644);
            }
        }
    }
    if (fp_ == nullptr) throw std::runtime_error("unable to write file: " + path + " (" + std::strerror(errno) + ")");
}

ZdOutFile::~ZdOutFile()
{
    if (fp_ != nullptr) std::fclose(fp_);
    if (!committed_ && !tmpPath_.empty()) std::remove(tmpPath_.c_str());
}

void ZdOutFile::Write(const void* data, std::size_t size)
{
    if (size == 0) return;
    if (std::fwrite(data, 1, size, fp_) != size) throw std::runtime_error("unable to write file: " + path_);
    written_ += static_cast<long>(size);
}

void ZdOutFile::Patch(long offset, const void* data, std::size_t size)
{
    if (tmpPath_.empty()) return;  // special files cannot seek; nothing to patch
    if (std::fflush(fp_) != 0 || std::fseek(fp_, offset, SEEK_SET) != 0 ||
        std::fwrite(data, 1, size, fp_) != size || std::fseek(fp_, 0, SEEK_END) != 0)
        throw std::runtime_error("unable to write file: " + path_);
}

void ZdOutFile::Commit()
{
    int rc = std::fclose(fp_);
    fp_ = nullptr;
    if (rc != 0) throw std::runtime_error("unable to write file: " + path_);
    if (!tmpPath_.empty()) {
        if (std::rename(tmpPath_.c_str(), path_.c_str()) != 0)
            throw std::runtime_error("unable to write file: " + path_ + " (" + std::strerror(errno) + ")");
    }
    committed_ = true;
}

void ZdWriteTextFile(const std::string& path, std::string_view text)
{
    ZdOutFile out(path);
    out.Write(text);
    out.Commit();
}
