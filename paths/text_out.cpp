/*
 * Collects table text in memory and hands it in blocks to an AtomicFileWriter, whose Commit ends
 * the job in Close. WriteTableText covers the case where the whole text is ready at once and
 * shares the two message builders.
 */
#include "paths/text_out.h"

#include "lifecycle/atomicfile.h"
#include "util/error.h"

namespace {

std::string CannotOpenMessage(const std::string& fileName, const std::string& reason)
{
    return "unable to open text file: " + fileName + ": " + reason;
}

std::string CannotWriteMessage(const std::string& fileName, const std::string& reason)
{
    return "error: unable to write text file: " + fileName + ": " + reason;
}

}  // namespace

TextOut::TextOut(const std::string& fileName) : name_(fileName), out_(std::make_unique<AtomicFileWriter>(fileName))
{
    if (out_->Status() != AtomicWrite::Ok) Fail(CannotOpenMessage(fileName, out_->ErrorText()));
}

// Defined here because destroying the unique_ptr needs the complete AtomicFileWriter, which the
// header only declares.
TextOut::~TextOut() = default;

TextOut& TextOut::operator<<(std::string_view text)
{
    buffer_.append(text);
    // From 65536 bytes on the buffer is passed on, which bounds memory for long tables.
    if (buffer_.size() >= (1u << 16)) {
        out_->Write(buffer_);
        buffer_.clear();
    }
    return *this;
}

// No size check here; the next text append flushes the buffer.
TextOut& TextOut::operator<<(char c)
{
    buffer_.push_back(c);
    return *this;
}

void TextOut::Close()
{
    // The remainder must reach the writer before Commit.
    if (!buffer_.empty()) out_->Write(buffer_);
    buffer_.clear();
    if (!out_->Commit()) Fail(CannotWriteMessage(name_, out_->ErrorText()));
}

void WriteTableText(const std::string& fileName, std::string_view text)
{
    WriteTextOrFail(fileName, text, [&](AtomicWrite status, const std::string& reason) {
        return status == AtomicWrite::CannotCreate ? CannotOpenMessage(fileName, reason)
                                                   : CannotWriteMessage(fileName, reason);
    });
}
