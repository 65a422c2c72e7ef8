// Files in tests: whole-file reads and writes, and a scope that runs in
// another working directory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace tvtest {

// The bytes of a file; "" when it cannot be read. A regular file is read in
// one go into a string of its size (the outputs some tests compare run to a
// hundred megabytes, which a copy through a string stream takes seconds to
// read); what follows, or a file of no known size (/proc), through a stream.
inline std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return "";
    std::string bytes;
    std::error_code ec;
    if (std::filesystem::is_regular_file(path, ec)) {
        const std::uintmax_t size = std::filesystem::file_size(path, ec);
        if (!ec && size > 0) {
            bytes.resize(static_cast<std::size_t>(size));
            in.read(bytes.data(), static_cast<std::streamsize>(size));
            bytes.resize(static_cast<std::size_t>(in.gcount()));
        }
    }
    if (in) {
        std::ostringstream rest;
        rest << in.rdbuf();
        bytes += rest.str();
    }
    return bytes;
}

inline void WriteAll(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// Makes `dir` the working directory for the life of the object and returns
// to the previous one at its end.
class InDirectory {
public:
    explicit InDirectory(const std::filesystem::path& dir) : old_(std::filesystem::current_path())
    {
        std::filesystem::current_path(dir);
    }
    ~InDirectory()
    {
        std::error_code ec;
        std::filesystem::current_path(old_, ec);
    }
    InDirectory(const InDirectory&) = delete;
    InDirectory& operator=(const InDirectory&) = delete;

private:
    std::filesystem::path old_;
};

// Every entry of a directory with its bytes ("?" for what is not a regular
// file), by name.
using DirFiles = std::map<std::string, std::string>;
inline DirFiles FilesWithBytes(const std::string& dir)
{
    DirFiles files;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        files[e.path().filename().string()] = e.is_regular_file() ? ReadAll(e.path().string()) : "?";
    return files;
}

}  // namespace tvtest
