#include "calc/corrfile.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "netfile/blocklines.h"
#include "util/error.h"
#include "util/numeric.h"
#include "lifecycle/process.h"
#include "util/smallfiles.h"
#include "util/strings.h"

namespace {

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The place of the first white-space character of s[i, size), or size.
// Every white-space character lies below '!': eight bytes at a time, the
// first byte below it is found (the lowest byte the subtraction flags is
// always one, a borrow runs only upwards) and then judged.
std::size_t SpaceFrom(const char* s, std::size_t i, std::size_t size)
{
    if constexpr (std::endian::native == std::endian::little) {
        constexpr std::uint64_t kOnes = 0x0101010101010101ULL, kHigh = 0x8080808080808080ULL;
        while (i + 8 <= size) {
            std::uint64_t w;
            std::memcpy(&w, s + i, 8);
            const std::uint64_t below = (w - kOnes * 0x21) & ~w & kHigh;
            if (below == 0) {
                i += 8;
                continue;
            }
            const std::size_t at = i + static_cast<std::size_t>(std::countr_zero(below)) / 8;
            if (IsSpace(s[at])) return at;
            i = at + 1;
        }
    }
    while (i < size && !IsSpace(s[i])) ++i;
    return i;
}

// The number of a field, as strtod reads it: a plain decimal by the fast
// reader, anything else (hexadecimal, an exponent, trailing text, a value
// beyond the double range) by from_chars or strtod itself.
double FieldNumber(std::string_view field)
{
    double v = 0.0;
    std::size_t end = 0;
    if (PlainDecimal(field, v, end) && end == field.size()) return v;
    auto [ptr, ec] = std::from_chars(field.data(), field.data() + field.size(), v);
    if (ec == std::errc() && ptr == field.data() + field.size()) return v;
    std::string text(field);
    return std::strtod(text.c_str(), nullptr);
}

using Builder = CorrPairsMap::Builder;

Builder::Combine CombineOfMode(const std::string& mode)
{
    return mode == "avg" ? Builder::Combine::Avg : mode == "max" ? Builder::Combine::Max : Builder::Combine::Sum;
}

// The index a pairs line gives a node (fields 1 and 2), when it is a plain
// decimal below kMaxHint.
constexpr std::uint64_t kMaxHint = std::uint64_t{1} << 20;

std::optional<std::size_t> Hint(std::string_view field)
{
    if (field.empty() || field.size() > 7) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : field) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (v >= kMaxHint) return std::nullopt;
    return static_cast<std::size_t>(v);
}

// A pairs line whose correlation is no finite number (inf, -inf, nan, or a
// value beyond the range of a float): `at` is the place of the line's first
// byte in the file, `word` the field as written.
struct NotANumber {
    std::uint64_t at;
    std::string word;
};

// Hands the kept pairs of the lines to the map builder in file order; the
// builder combines pairs of one key in that order. A line whose correlation
// is no finite number throws NotANumber: no network holds one.
class PairsReader {
public:
    // A text of `splitBytes` or more is split on threads.
    PairsReader(bool useAbs, const std::map<std::string, std::string>& labels, float floor,
                const std::string& sharedMode, std::size_t splitBytes)
        : useAbs_(useAbs),
          floor_(floor),
          splitBytes_(splitBytes),
          builder_(CombineOfMode(sharedMode), Builder::Ends::Ascending)
    {
        for (const auto& [id, label] : labels) labels_.emplace(id, label);
    }

    // A kept pair of one line: its two raw names (views into the line), the
    // indices the line gives them and the value.
    struct Kept {
        std::string_view a, b;
        std::uint32_t ha, hb;  // kNoHint: none
        float v;
    };
    static constexpr std::uint32_t kNoHint = ~std::uint32_t{0};

    // What Parse finds of a line.
    enum class Row { Skipped, Kept, NotANumber };

    // Splits a line and says whether it is kept; reads nothing but the line
    // and the settings, so that several threads may split lines at once.
    // For a correlation that is no finite number, `k.a` is its field.
    Row Parse(std::string_view line, Kept& k) const
    {
        if (line.empty() || line.find('#') != std::string_view::npos) return Row::Skipped;
        std::string_view fields[5];
        std::size_t n = 0, i = 0;
        const std::size_t size = line.size();
        while (n < 5 && i < size) {
            while (i < size && IsSpace(line[i])) ++i;
            const std::size_t begin = i;
            i = SpaceFrom(line.data(), i, size);
            if (i > begin) fields[n++] = line.substr(begin, i - begin);
        }
        if (n < 5) return Row::Skipped;
        if (fields[2] == fields[3]) return Row::Skipped;
        float v = static_cast<float>(FieldNumber(fields[4]));
        if (!std::isfinite(v)) {
            k.a = fields[4];
            return Row::NotANumber;
        }
        if (useAbs_) v = std::fabs(v);
        if (!(v > floor_)) return Row::Skipped;
        const std::optional<std::size_t> ha = Hint(fields[0]), hb = Hint(fields[1]);
        k.a = fields[2];
        k.b = fields[3];
        k.ha = ha ? static_cast<std::uint32_t>(*ha) : kNoHint;
        k.hb = hb ? static_cast<std::uint32_t>(*hb) : kNoHint;
        k.v = v;
        return Row::Kept;
    }

    // Hands a kept pair to the builder; pairs must come in file order.
    void Take(const Kept& k)
    {
        std::optional<std::size_t> ha, hb;
        if (k.ha != kNoHint) ha = k.ha;
        if (k.hb != kNoHint && k.hb != k.ha) hb = k.hb;  // two names under one index: the second is looked up
        if (const std::size_t want = std::max(ha.value_or(0), hb.value_or(0)) + 1; want > byIndex_.size())
            byIndex_.resize(std::max(want, 2 * byIndex_.size()));
        const End& a = Resolve(k.a, ha, 0);
        const End& b = Resolve(k.b, hb, 1);
        if (a.packable && b.packable) {
            // The builder puts the ends in ascending byte order, as
            // MakeLinkKey joins them.
            builder_.AddIds(a.id, b.id, k.v);
            return;
        }
        std::string_view x = a.name, y = b.name;
        if (y < x) std::swap(x, y);
        builder_.Add(x, y, k.v);
    }

    // A line whose first byte lies at `at` in the file.
    void Line(std::string_view line, std::uint64_t at)
    {
        Kept k;
        const Row row = Parse(line, k);
        if (row == Row::NotANumber) throw NotANumber{at, std::string(k.a)};
        if (row == Row::Kept) Take(k);
    }

    // Every line of `text`, each ending with a newline, its first byte at
    // `at` in the file. A large text is split on `threads` threads, in
    // pieces of whole lines, and the kept pairs are taken in file order: the
    // map is the same on any count, and so is the line refused.
    void Lines(std::string_view text, std::uint64_t at, int threads)
    {
        auto each = [](std::string_view piece, auto&& f) {
            std::size_t start = 0;
            while (start < piece.size()) {
                const std::size_t end = std::min(piece.find('\n', start), piece.size());
                f(piece.substr(start, end - start));
                start = end + 1;
            }
        };
        // More lanes than processors would only wait for one another.
        const auto lanes = std::min<std::size_t>(static_cast<std::size_t>(std::max(1, threads)),
                                                 std::max(1u, std::thread::hardware_concurrency()));
        const auto place = [&text, at](std::string_view line) {
            return at + static_cast<std::uint64_t>(line.data() - text.data());
        };
        if (lanes == 1 || text.size() < splitBytes_) {
            each(text, [&](std::string_view line) { Line(line, place(line)); });
            return;
        }
        std::vector<std::string_view> pieces;
        for (std::size_t start = 0, k = 1; start < text.size(); ++k) {
            std::size_t end = k == lanes ? text.size() : std::max(start, text.size() * k / lanes);
            if (end < text.size()) end = text.find('\n', end) + 1;
            pieces.push_back(text.substr(start, end - start));
            start = end;
        }
        kept_.resize(pieces.size());
        std::vector<std::optional<NotANumber>> refused(pieces.size());
        RunJobsInThreads(pieces.size(), [&](std::size_t t) {
            kept_[t].clear();
            each(pieces[t], [&](std::string_view line) {
                if (refused[t]) return;
                Kept k;
                const Row row = Parse(line, k);
                if (row == Row::Kept) kept_[t].push_back(k);
                if (row == Row::NotANumber) refused[t] = NotANumber{place(line), std::string(k.a)};
            });
        });
        for (std::size_t t = 0; t < pieces.size(); ++t) {
            if (refused[t]) throw *refused[t];
            for (const Kept& k : kept_[t]) Take(k);
        }
    }

    CorrPairsMap Result() { return builder_.Finish(); }

private:
    // A node as a pairs line names it: the name in the file, its labelled
    // name and that name's id in the builder when it can be packed.
    struct End {
        std::string raw, name;
        std::uint32_t id = 0;
        bool packable = false, set = false;
    };

    // The end of a raw name; byIndex_ already holds the hint's slot. A file
    // gives each node one index, so the ends are remembered by the index
    // their line gives them and checked against the raw name: a pair costs
    // no hash and no allocation. Names without an index, or under an index
    // that another name took last, are looked up.
    const End& Resolve(std::string_view raw, std::optional<std::size_t> hint, int side)
    {
        End* slot = &spare_[side];
        if (hint) {
            slot = &byIndex_[*hint];
            if (slot->set && slot->raw == raw) return *slot;
        }
        slot->raw.assign(raw);
        std::string_view name = raw;
        if (!labels_.empty())
            if (auto it = labels_.find(raw); it != labels_.end()) name = it->second;
        slot->name.assign(name);
        slot->packable = Builder::Packable(name);
        slot->id = slot->packable ? builder_.Intern(name) : 0;
        slot->set = true;
        return *slot;
    }

    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
    };
    bool useAbs_;
    std::unordered_map<std::string, std::string, Hash, std::equal_to<>> labels_;
    float floor_;
    std::size_t splitBytes_;
    Builder builder_;
    std::vector<End> byIndex_;
    End spare_[2];
    std::vector<std::vector<Kept>> kept_;  // the pairs of each piece of a block
};

}  // namespace

namespace {

// The number (from 1) of the line that begins at byte `at` of the file
// `in` reads, which it reads again from its start.
std::uint64_t LineAt(std::ifstream& in, std::uint64_t at)
{
    in.clear();
    in.seekg(0);
    std::uint64_t line = 1;
    char buf[1 << 16];
    while (at > 0 && in) {
        in.read(buf, static_cast<std::streamsize>(std::min<std::uint64_t>(sizeof buf, at)));
        const auto got = static_cast<std::size_t>(in.gcount());
        line += static_cast<std::uint64_t>(std::count(buf, buf + got, '\n'));
        at -= got;
        if (got == 0) break;
    }
    return line;
}

// The reader's own block size: large blocks, larger on threads.
std::size_t BlockBytes(int threads) { return (threads > 1 ? std::size_t(32) : std::size_t(8)) << 20; }

CorrPairsMap ReadCorrFile(const std::string& fileName, bool useAbs, const std::map<std::string, std::string>& labels,
                          float floor, const std::string& sharedMode, int threads, std::size_t block,
                          bool removeOnceRead, std::size_t splitBytes = kCorrSplitBytes)
{
    std::ifstream in;
    if (const std::string why = OpenToRead(in, fileName, std::ios::binary); !why.empty())
        Fail("error: unable to open corr file: " + fileName + ": " + why);
    PairsReader reader(useAbs, labels, floor, sharedMode, splitBytes);
    // Read in blocks of whole lines. A block is no larger than the file
    // (past a small least size, for a file that tells less than it holds): a
    // small file costs no large buffer to clear.
    if (const std::streamoff size = in.rdbuf()->pubseekoff(0, std::ios::end, std::ios::in); size >= 0) {
        if (in.rdbuf()->pubseekoff(0, std::ios::beg, std::ios::in) != 0)
            Fail("error: unable to read corr file: " + fileName);
        block = std::min(block, std::max(static_cast<std::size_t>(size) + 1, std::size_t(64) << 10));
    }
    try {
        ReadWholeLines(*in.rdbuf(), block, [&reader, threads](std::string_view text, std::uint64_t at, bool last) {
            if (last)
                reader.Line(text, at);
            else
                reader.Lines(text, at, threads);
        });
    } catch (const NotANumber& bad) {
        Fail("error: invalid or corrupted file: " + fileName + ": line " + std::to_string(LineAt(in, bad.at)) +
             ": the correlation " + Shown(bad.word) + " is not a number");
    }
    in.close();
    if (removeOnceRead) {
        std::error_code ec;
        std::filesystem::remove(fileName, ec);  // the scratch directory goes at the end all the same
    }
    return reader.Result();
}

}  // namespace

CorrPairsMap LoadCorrFile(std::string fileName, bool useAbs, const std::map<std::string, std::string>& labels,
                          float floor, const std::string& sharedMode, int threads)
{
    return ReadCorrFile(fileName, useAbs, labels, floor, sharedMode, threads, BlockBytes(threads), false);
}

CorrPairsMap LoadCorrFileInBlocks(const std::string& fileName, bool useAbs,
                                  const std::map<std::string, std::string>& labels, float floor,
                                  const std::string& sharedMode, int threads, std::size_t blockBytes,
                                  std::size_t splitBytes)
{
    return ReadCorrFile(fileName, useAbs, labels, floor, sharedMode, threads, blockBytes, false, splitBytes);
}

CorrPairsMap LoadScratchCorrFile(const std::string& fileName, bool useAbs,
                                 const std::map<std::string, std::string>& labels, float floor,
                                 const std::string& sharedMode, int threads)
{
    return ReadCorrFile(fileName, useAbs, labels, floor, sharedMode, threads, BlockBytes(threads), true);
}
