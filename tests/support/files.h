// Files in tests: whole-file reads and writes, and a scope that runs in
// another working directory.
#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace tvtest {

// The bytes of a file; "" when it cannot be read.
inline std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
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

}  // namespace tvtest
