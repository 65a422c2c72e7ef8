#include "calc/corrfile.h"

#include <sys/stat.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string_view>
#include <unordered_map>

#include "util/error.h"
#include "util/smallfiles.h"

namespace {

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The number at the start of a field, as strtod reads it. from_chars gives
// the same double whenever it takes the whole field; anything else (a sign,
// hexadecimal, trailing text, a value beyond the double range) goes through
// strtod itself.
double FieldNumber(std::string_view field)
{
    double v = 0.0;
    auto [ptr, ec] = std::from_chars(field.data(), field.data() + field.size(), v);
    if (ec == std::errc() && ptr == field.data() + field.size()) return v;
    std::string text(field);
    return std::strtod(text.c_str(), nullptr);
}

using Combine = CorrPairsMap::Builder::Combine;

Combine CombineOfMode(const std::string& mode)
{
    return mode == "avg" ? Combine::Avg : mode == "max" ? Combine::Max : Combine::Sum;
}

// Hands the kept pairs of the lines to the map builder in file order; the
// builder combines pairs of one key in that order.
class PairsReader {
public:
    PairsReader(bool useAbs, const std::map<std::string, std::string>& labels, float floor,
                const std::string& sharedMode)
        : useAbs_(useAbs), floor_(floor), builder_(CombineOfMode(sharedMode))
    {
        for (const auto& [id, label] : labels) labels_.emplace(id, label);
    }

    void Line(std::string_view line)
    {
        if (line.empty() || line.find('#') != std::string_view::npos) return;
        std::string_view fields[5];
        std::size_t n = 0, i = 0;
        const std::size_t size = line.size();
        while (n < 5 && i < size) {
            while (i < size && IsSpace(line[i])) ++i;
            const std::size_t begin = i;
            while (i < size && !IsSpace(line[i])) ++i;
            if (i > begin) fields[n++] = line.substr(begin, i - begin);
        }
        if (n < 5) return;
        if (fields[2] == fields[3]) return;
        float v = static_cast<float>(FieldNumber(fields[4]));
        if (useAbs_) v = std::fabs(v);
        if (!(v > floor_)) return;
        std::string_view a = fields[2], b = fields[3];
        if (!labels_.empty()) {
            if (auto it = labels_.find(a); it != labels_.end()) a = it->second;
            if (auto it = labels_.find(b); it != labels_.end()) b = it->second;
        }
        // The key's ends in ascending byte order, as MakeLinkKey joins them.
        if (b < a) std::swap(a, b);
        builder_.Add(a, b, v);
    }

    void Reserve(std::size_t pairs) { builder_.Reserve(pairs); }
    CorrPairsMap Result() { return builder_.Finish(); }

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
    };
    bool useAbs_;
    std::unordered_map<std::string, std::string, Hash, std::equal_to<>> labels_;
    float floor_;
    CorrPairsMap::Builder builder_;
};

}  // namespace

CorrPairsMap LoadCorrFile(std::string fileName, bool useAbs, const std::map<std::string, std::string>& labels,
                          float floor, const std::string& sharedMode)
{
    std::ifstream in;
    if (const std::string why = OpenToRead(in, fileName, std::ios::binary); !why.empty())
        Fail("error: unable to open corr file: " + fileName + ": " + why);
    PairsReader reader(useAbs, labels, floor, sharedMode);
    // A pairs line of the elastic-network run takes some 50 bytes; reserving
    // for that many pairs spares the growth copies of the pair table.
    if (struct stat st{}; stat(fileName.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        reader.Reserve(static_cast<std::size_t>(st.st_size) / 48);
    // Read in large blocks; a line cut by the end of a block is carried over
    // to the next one.
    constexpr std::size_t kBlock = std::size_t(8) << 20;
    std::string buffer;
    std::size_t carried = 0;
    for (;;) {
        buffer.resize(carried + kBlock);
        std::streamsize got = in.rdbuf()->sgetn(buffer.data() + carried, static_cast<std::streamsize>(kBlock));
        if (got <= 0) break;
        const std::size_t filled = carried + static_cast<std::size_t>(got);
        std::size_t start = 0;
        while (const void* nl = std::memchr(buffer.data() + start, '\n', filled - start)) {
            const std::size_t end = static_cast<std::size_t>(static_cast<const char*>(nl) - buffer.data());
            reader.Line(std::string_view(buffer.data() + start, end - start));
            start = end + 1;
        }
        carried = filled - start;
        std::memmove(buffer.data(), buffer.data() + start, carried);
    }
    if (carried > 0) reader.Line(std::string_view(buffer.data(), carried));
    return reader.Result();
}
