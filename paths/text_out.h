// Output tables of the path analysis: written under a temporary name and
// renamed into place when complete, numbers in the default stream format.
#pragma once

#include <memory>
#include <string>
#include <string_view>

class AtomicFileWriter;

// A table file. Creating it fails with "unable to open text file: <name>: <reason>";
// a write or rename that fails at Close fails with "error: unable to write
// text file: <name>: <reason>". A table never closed leaves nothing behind.
class TextOut {
public:
    explicit TextOut(const std::string& fileName);
    ~TextOut();
    TextOut(const TextOut&) = delete;
    TextOut& operator=(const TextOut&) = delete;

    TextOut& operator<<(std::string_view text);
    TextOut& operator<<(char c);
    void Close();

private:
    std::string name_;
    std::unique_ptr<AtomicFileWriter> out_;
    std::string buffer_;
};

// A single-precision value widened to double, in the default stream format
// (six significant digits, general notation): 15, 33.3333, 0.85, 1e-05.
std::string Num(double value);
void AppendNum(std::string& out, double value);
