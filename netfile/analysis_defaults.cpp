#include "netfile/analysis_defaults.h"

#include <zlib.h>

#include <new>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <vector>

#include "netfile/loadsteps.h"
#include "netfile/memstreams.h"
#include "netfile/netio.h"
#include "network/vgrclass.h"
#include "util/error.h"
#include "util/strings.h"

namespace {

// A decimal integer from the leading characters of a word (0 when it does not
// begin with a number).
int LeadingInt(const std::string& word)
{
    return static_cast<int>(std::strtol(word.c_str(), nullptr, 10));
}

// The header keys of the text form that decide the kind, read as the text
// reader reads them: only outside the MAP, LINKS, HUBS, CORR, TRJSTATS and
// COORD blocks, each key tested as a substring, its value the line's word 1.
NetworkKindFields ScanTextHeader(std::istream& in)
{
    NetworkKindFields f;
    f.sType = "VGR";
    static const char* const kBlocks[] = {"MAP", "LINKS", "HUBS", "CORR", "TRJSTATS"};
    bool open[5] = {false, false, false, false, false};
    bool coord = false;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        if (coord) {
            if (StrContains(line, "END COORD ")) coord = false;
            continue;
        }
        if (!(open[0] || open[1] || open[2] || open[3] || open[4])) {
            bool hasType = StrContains(line, "TYPE ");
            bool hasNfr = StrContains(line, "NFR ");
            if (hasType || hasNfr) {
                std::vector<std::string> words = Split(line, "");
                std::string word1 = words.size() > 1 ? words[1] : std::string();
                if (hasType) f.sType = word1;
                if (hasNfr) f.iNumOfFrames = LeadingInt(word1);
            }
        }
        bool consumed = false;
        for (int b = 0; b < 5 && !consumed; ++b) {
            if (line == std::string("BEG ") + kBlocks[b]) {
                open[b] = true;
                consumed = true;
            } else if (line == std::string("END ") + kBlocks[b]) {
                open[b] = false;
                consumed = true;
            }
        }
        if (consumed) continue;
        if (StrContains(line, "BEG COORD ")) coord = true;
    }
    return f;
}

// Inflates the zlib stream of a binary network file piece by piece, only as
// far as the bytes asked for.
class InflatingReader {
public:
    explicit InflatingReader(std::istream& in) : in_(in)
    {
        std::memset(&zs_, 0, sizeof zs_);
        const int rc = inflateInit(&zs_);
        if (rc == Z_MEM_ERROR) throw std::bad_alloc();  // not a fault of the file
        if (rc != Z_OK) throw std::runtime_error("inflateInit failed");
        ready_ = true;
    }
    ~InflatingReader()
    {
        if (ready_) inflateEnd(&zs_);
    }
    InflatingReader(const InflatingReader&) = delete;
    InflatingReader& operator=(const InflatingReader&) = delete;

    // The next n bytes of the inflated stream; throws when it ends before.
    const char* Take(std::size_t n)
    {
        while (out_.size() - pos_ < n) More();
        const char* p = out_.data() + pos_;
        pos_ += n;
        return p;
    }

private:
    void More()
    {
        if (done_) throw std::runtime_error("short archive");
        if (zs_.avail_in == 0) {
            in_.read(inBuf_, sizeof inBuf_);
            std::streamsize got = in_.gcount();
            if (got <= 0) throw std::runtime_error("short stream");
            zs_.next_in = reinterpret_cast<Bytef*>(inBuf_);
            zs_.avail_in = static_cast<uInt>(got);
        }
        // Drop what has been consumed so the buffer stays small.
        out_.erase(0, pos_);
        pos_ = 0;
        char chunk[32768];
        zs_.next_out = reinterpret_cast<Bytef*>(chunk);
        zs_.avail_out = sizeof chunk;
        int rc = inflate(&zs_, Z_NO_FLUSH);
        if (rc == Z_MEM_ERROR) throw std::bad_alloc();
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) throw std::runtime_error("inflate failed");
        out_.append(chunk, sizeof chunk - zs_.avail_out);
        if (rc == Z_STREAM_END) done_ = true;
    }

    std::istream& in_;
    z_stream zs_;
    bool ready_ = false;
    bool done_ = false;
    char inBuf_[32768];
    std::string out_;
    std::size_t pos_ = 0;
};

// The primitives of the portable binary archive: a byte-order byte first
// (1 = little endian), then every number in that byte order; a string is its
// 64-bit length and its bytes, a list of strings its 64-bit count and the
// strings.
class PortableHeaderReader {
public:
    explicit PortableHeaderReader(InflatingReader& src) : src_(src)
    {
        std::uint8_t order = static_cast<std::uint8_t>(*src_.Take(1));
        if (order > 1) throw std::runtime_error("bad byte order");
        little_ = order == 1;
    }
    std::uint64_t U(int size)
    {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(src_.Take(static_cast<std::size_t>(size)));
        std::uint64_t v = 0;
        for (int i = 0; i < size; ++i) {
            int k = little_ ? size - 1 - i : i;
            v = (v << 8) | p[k];
        }
        return v;
    }
    std::string String()
    {
        std::uint64_t n = U(8);
        if (n > (1ull << 32)) throw std::runtime_error("bad string length");
        return std::string(src_.Take(static_cast<std::size_t>(n)), static_cast<std::size_t>(n));
    }
    void SkipString() { (void)String(); }

private:
    InflatingReader& src_;
    bool little_ = true;
};

NetworkKindFields ReadBinaryHeader(std::istream& in)
{
    InflatingReader src(in);
    PortableHeaderReader ar(src);
    NetworkKindFields f;
    ar.SkipString();  // 1 sName
    ar.SkipString();  // 2 sDate
    (void)ar.U(4);    // 3 fImin
    for (int k = 4; k <= 8; ++k) ar.SkipString();  // sSourceFile, sMol, sTrj, sLab, sSele
    (void)ar.U(4);                                  // 9 iNumOfNets
    f.iNumOfFrames = static_cast<int>(static_cast<std::int32_t>(static_cast<std::uint32_t>(ar.U(4))));  // 10
    std::uint64_t nets = ar.U(8);                   // 11 vsNets
    for (std::uint64_t k = 0; k < nets; ++k) ar.SkipString();
    f.sType = ar.String();                          // 12 sType
    return f;
}


// The kind fields of the network file read from the stream, which stands at
// its first byte; `fileName` names the file in messages.
NetworkKindFields KindFieldsOfStream(std::istream& in, const std::string& fileName)
{
    char magic[5] = {0, 0, 0, 0, 0};
    in.read(magic, 5);
    if (in.gcount() == 5 && std::memcmp(magic, "VGR3X", 5) == 0) {
        return FailOnInputError([&] { return ReadBinaryHeader(in); }, [&](const char* why) {
            return "error: invalid or corrupted file: " + fileName + "\n" + why;
        });
    }
    // The text form: its first line that is neither empty nor a comment is
    // "VGR 3.0". The lines scanned are kept to tell why a file is neither form.
    in.clear();
    in.seekg(0);
    std::string line, scanned;
    while (std::getline(in, line)) {
        scanned += line + "\n";
        if (line.empty() || line[0] == '#') continue;
        if (line == "VGR 3.0") return ScanTextHeader(in);
        break;
    }
    Fail("error: invalid or corrupted file: " + fileName + "\n" + WhyNotANetworkFile(scanned));
}

}  // namespace

NetworkKindFields ReadNetworkKindFields(const std::string& fileName)
{
    std::ifstream in(fileName, std::ios::binary);
    if (!in) Fail("unable to open vgr file: " + fileName);
    return KindFieldsOfStream(in, fileName);
}

NetworkKindFields KindFieldsOfContent(const std::string& content, const std::string& fileName)
{
    MemoryInBuf buf(content.data(), content.size());
    std::istream in(&buf);
    return KindFieldsOfStream(in, fileName);
}

AnalysisOptions GetDefaultOptions(const std::string& selector, bool logDefaults)
{
    int kind;
    if (selector == "pdb") {
        kind = kSingleStructureNet;
    } else if (selector == "trj") {
        kind = kTrajectoryNet;
    } else {
        NetworkKindFields f = ReadNetworkKindFields(selector);
        kind = NetworkKindOf(f.iNumOfFrames, f.sType);
    }
    AnalysisOptions opts = DefaultOptionsOfKind(kind);
    if (logDefaults) LogDefaultOptions(selector, kind, opts);
    return opts;
}
