// Output tables of the path analysis: written under a temporary name and
// renamed into place when complete.
#pragma once

#include <memory>
#include <string>
#include <string_view>

class AtomicFileWriter;

// A table file written as it is made (a paths table may be far larger than
// memory should hold). Creating it fails with "unable to open text file:
// <name>: <reason>"; a write or rename that fails at Close fails with
// "error: unable to write text file: <name>: <reason>". A table never closed
// leaves nothing behind.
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

// A whole table written at once, failing with the messages of TextOut.
void WriteTableText(const std::string& fileName, std::string_view text);
