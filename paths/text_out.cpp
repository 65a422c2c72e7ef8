#include "paths/text_out.h"

#include "util/atomicfile.h"
#include "util/error.h"
#include "util/format.h"

TextOut::TextOut(const std::string& fileName) : name_(fileName), out_(std::make_unique<AtomicFileWriter>(fileName))
{
    if (out_->Status() != AtomicWrite::Ok) Fail("unable to open text file: " + fileName + ": " + out_->ErrorText());
}

TextOut::~TextOut() = default;

TextOut& TextOut::operator<<(std::string_view text)
{
    buffer_.append(text);
    if (buffer_.size() >= (1u << 16)) {
        out_->Write(buffer_);
        buffer_.clear();
    }
    return *this;
}

TextOut& TextOut::operator<<(char c)
{
    buffer_.push_back(c);
    return *this;
}

void TextOut::Close()
{
    if (!buffer_.empty()) out_->Write(buffer_);
    buffer_.clear();
    if (!out_->Commit()) Fail("error: unable to write text file: " + name_ + ": " + out_->ErrorText());
}

void AppendNum(std::string& out, double value)
{
    AppendDefaultFormat(out, value);
}

std::string Num(double value)
{
    std::string s;
    AppendNum(s, value);
    return s;
}
