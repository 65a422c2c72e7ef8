#include "calc/corrfile.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string_view>
#include <unordered_map>

#include "util/error.h"
#include "util/globalenv.h"
#include "util/linkkey.h"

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

// Collects the kept pairs of the lines in file order.
class PairsReader {
public:
    PairsReader(bool useAbs, const std::map<std::string, std::string>& labels)
        : useAbs_(useAbs), labels_(labels), floor_(vgrenv.fCorrFloor)
    {
        const std::string& mode = vgrenv.sSharedLabsForce;
        mode_ = mode == "avg" ? Mode::Avg : mode == "max" ? Mode::Max : Mode::Sum;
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
        std::string a(fields[2]), b(fields[3]);
        if (!labels_.empty()) {
            if (auto it = labels_.find(a); it != labels_.end()) a = it->second;
            if (auto it = labels_.find(b); it != labels_.end()) b = it->second;
        }
        // Pairs come in file order, which keeps neighbouring keys together.
        auto [it, fresh] = result_.try_emplace(MakeLinkKey(a, b), 0.0f);
        switch (mode_) {
            case Mode::Avg:
                it->second += v;
                counts_[&it->second] += 1.0f;  // a new key starts at 0
                break;
            case Mode::Max:
                if (v > it->second) it->second = v;
                break;
            case Mode::Sum:
                it->second += v;
                break;
        }
    }

    CorrPairsMap Result()
    {
        if (mode_ == Mode::Avg)
            for (auto& [key, value] : result_) value = value / counts_[&value];
        return std::move(result_);
    }

private:
    enum class Mode { Sum, Avg, Max };
    bool useAbs_;
    const std::map<std::string, std::string>& labels_;
    float floor_;
    Mode mode_;
    CorrPairsMap result_;
    std::unordered_map<const float*, float> counts_;  // averaging: kept pairs per value of result_
};

}  // namespace

CorrPairsMap LoadCorrFile(std::string fileName, bool useAbs, const std::map<std::string, std::string>& labels)
{
    std::ifstream in(fileName, std::ios::binary);
    if (!in) Fail("error: unable to open corr file: " + fileName);
    PairsReader reader(useAbs, labels);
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
