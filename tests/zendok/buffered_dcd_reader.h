// The buffered dcd reader zendok had before it read trajectories a block of
// frames at a time, kept as the reference the block reader must agree with:
// the same header, coordinates, unit cells and error messages on every file.
#pragma once

#include <sys/types.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "util/error.h"
#include "zendok/dcd.h"

namespace reference_dcd {

class BufferedDcdReader {
public:
    BufferedDcdReader() = default;
    ~BufferedDcdReader();
    BufferedDcdReader(const BufferedDcdReader&) = delete;
    BufferedDcdReader& operator=(const BufferedDcdReader&) = delete;

    // Opens the file and parses its header; throws on any fault.
    void Open(const std::string& path);
    const DcdHeader& Header() const { return hdr_; }
    // Reads frame i (0-based) into xyz (x0 y0 z0 x1 ...); cell gets the unit
    // cell (a, gamma, b, beta, alpha, c as stored) or zeros.
    void ReadFrame(int32_t i, std::vector<float>& xyz, std::array<double, 6>& cell);

private:
    // The stages of Open, in file order: byte order and marker size from the
    // first marker, the control record, the titles, the atom count, then the
    // frame count from the file size.
    void DetectLayout();
    void ReadControlRecord();
    void ReadTitleRecord();
    void ReadAtomCountRecord();
    void CheckHeaderAgainstRecords();
    void CountFrames();
    int64_t ReadMarker();
    void ReadExact(void* buf, std::size_t n);
    void ExpectMarker(int64_t value, const char* what);

    std::string path_;
    std::vector<char> streamBuf_;  // the stream's buffer: frames are read in large blocks
    std::FILE* fp_ = nullptr;
    int32_t nextFrame_ = -1;  // the frame the stream stands at, -1 when not known
    DcdHeader hdr_;
    int64_t firstFrameOffset_ = 0;
    int64_t frameBytes_ = 0;
    std::vector<float> buf_;
};

namespace detail {

inline uint32_t Swap32(uint32_t v)
{
    return ((v & 0xffu) << 24) | ((v & 0xff00u) << 8) | ((v >> 8) & 0xff00u) | (v >> 24);
}

inline uint64_t Swap64(uint64_t v)
{
    return (static_cast<uint64_t>(Swap32(static_cast<uint32_t>(v))) << 32) | Swap32(static_cast<uint32_t>(v >> 32));
}

inline int32_t GetInt32(const unsigned char* p, bool swap)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    if (swap) v = Swap32(v);
    int32_t r;
    std::memcpy(&r, &v, 4);
    return r;
}

inline void SwapFloats(float* f, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        uint32_t v;
        std::memcpy(&v, f + i, 4);
        v = Swap32(v);
        std::memcpy(f + i, &v, 4);
    }
}

}  // namespace detail
using namespace detail;

inline BufferedDcdReader::~BufferedDcdReader()
{
    if (fp_ != nullptr) std::fclose(fp_);
}

inline void BufferedDcdReader::ReadExact(void* buf, std::size_t n)
{
    if (std::fread(buf, 1, n, fp_) != n) Fail("dcd file " + path_ + ": unexpected end of file");
}

inline int64_t BufferedDcdReader::ReadMarker()
{
    if (hdr_.b64BitMarkers) {
        uint64_t v;
        ReadExact(&v, 8);
        if (hdr_.bSwapped) v = Swap64(v);
        int64_t r;
        std::memcpy(&r, &v, 8);
        return r;
    }
    unsigned char b[4];
    ReadExact(b, 4);
    return GetInt32(b, hdr_.bSwapped);
}

inline void BufferedDcdReader::ExpectMarker(int64_t value, const char* what)
{
    if (ReadMarker() != value) Fail("dcd file " + path_ + ": bad record marker in " + what);
}

inline void BufferedDcdReader::Open(const std::string& path)
{
    path_ = path;
    hdr_ = DcdHeader{};
    if (fp_ != nullptr) std::fclose(fp_);
    nextFrame_ = -1;
    fp_ = std::fopen(path.c_str(), "rb");
    if (fp_ == nullptr) Fail("unable to read file: " + path);
    // A frame is three records of a few kilobytes or more: a buffer of the
    // default size would read most of each straight past it, a call each.
    streamBuf_.resize(std::size_t{1} << 20);
    std::setvbuf(fp_, streamBuf_.data(), _IOFBF, streamBuf_.size());
    DetectLayout();
    try {
        ReadControlRecord();
        ReadTitleRecord();
        ReadAtomCountRecord();
    } catch (const FatalError& e) {
        std::string msg = e.what();
        if (msg.find("unexpected end of file") != std::string::npos)
            Fail("dcd file " + path + ": header does not parse (file too short)");
        throw;
    }
    CheckHeaderAgainstRecords();
    CountFrames();
}

// The header check of the reader under test, as its plain definition: the
// six markers of the first frame's coordinate records, read one by one, all
// give one other whole number of atoms.
inline void BufferedDcdReader::CheckHeaderAgainstRecords()
{
    const long start = std::ftell(fp_);
    const long m = hdr_.b64BitMarkers ? 8 : 4;
    const long first = start + (hdr_.bUnitCell ? 2 * m + 48 : 0);
    std::vector<int64_t> markers;
    std::fseek(fp_, first, SEEK_SET);
    int64_t bytes = 0;
    try {
        bytes = ReadMarker();
        markers.push_back(bytes);
        for (int k = 0; k < 3 && bytes > 0 && bytes % 4 == 0; ++k) {
            if (k > 0) markers.push_back(ReadMarker());
            if (std::fseek(fp_, static_cast<long>(bytes), SEEK_CUR) != 0) break;
            markers.push_back(ReadMarker());
        }
    } catch (const FatalError&) {
        markers.clear();
    }
    std::fseek(fp_, start, SEEK_SET);
    if (markers.size() != 6 || bytes == 4 * static_cast<int64_t>(hdr_.iNumAtoms)) return;
    for (int64_t v : markers)
        if (v != bytes) return;
    Fail("dcd file " + path_ + ": the header gives " + std::to_string(hdr_.iNumAtoms) +
         " atoms where the coordinate records hold " + std::to_string(bytes / 4) + ": the header is damaged");
}

inline void BufferedDcdReader::DetectLayout()
{
    const std::string& path = path_;
    // Byte order and marker size from the first marker, which must be 84 and
    // be followed by the "CORD" signature (a 64-bit little-endian marker also
    // begins with a 32-bit 84, so the signature's place decides).
    unsigned char first[12] = {};
    if (std::fread(first, 1, 12, fp_) != 12) Fail("dcd file " + path + ": header does not parse (file too short)");
    auto sigAt = [&](int off) { return std::memcmp(first + off, "CORD", 4) == 0 || std::memcmp(first + off, "VELD", 4) == 0; };
    uint64_t v64;
    std::memcpy(&v64, first, 8);
    if (GetInt32(first, false) == 84 && sigAt(4)) {
        hdr_.bSwapped = false;
    } else if (GetInt32(first, true) == 84 && sigAt(4)) {
        hdr_.bSwapped = true;
    } else if (v64 == 84 && sigAt(8)) {
        hdr_.b64BitMarkers = true;
    } else if (Swap64(v64) == 84 && sigAt(8)) {
        hdr_.b64BitMarkers = true;
        hdr_.bSwapped = true;
    } else if (GetInt32(first, false) == 84 || GetInt32(first, true) == 84) {
        Fail("dcd file " + path + ": header does not parse (no CORD signature)");
    } else {
        Fail("dcd file " + path + ": header does not parse (not a dcd file)");
    }
    std::fseek(fp_, hdr_.b64BitMarkers ? 8 : 4, SEEK_SET);
}

inline void BufferedDcdReader::ReadControlRecord()
{
    const std::string& path = path_;
    unsigned char block[84];
    ReadExact(block, 84);
    if (std::memcmp(block, "CORD", 4) != 0 && std::memcmp(block, "VELD", 4) != 0)
        Fail("dcd file " + path + ": header does not parse (no CORD signature)");
    int32_t ic[20];
    for (int k = 0; k < 20; ++k) ic[k] = GetInt32(block + 4 + 4 * k, hdr_.bSwapped);
    ExpectMarker(84, "the header");
    hdr_.iHeaderFrames = ic[0];
    hdr_.iStart = ic[1];
    hdr_.iSaveFreq = ic[2];
    hdr_.iNumSteps = ic[3];
    hdr_.iNumFixed = ic[8];
    hdr_.iCharmmVersion = ic[19];
    hdr_.bCharmm = ic[19] != 0;
    if (hdr_.bCharmm) {
        float d;
        std::memcpy(&d, block + 4 + 36, 4);
        if (hdr_.bSwapped) SwapFloats(&d, 1);
        hdr_.dDelta = d;
        hdr_.bUnitCell = ic[10] != 0;
        hdr_.b4D = ic[11] != 0;
    } else {
        uint64_t v;
        std::memcpy(&v, block + 4 + 36, 8);
        if (hdr_.bSwapped) v = Swap64(v);
        std::memcpy(&hdr_.dDelta, &v, 8);
    }
    if (hdr_.iNumFixed != 0)
        Fail("dcd file " + path + ": files with fixed atoms are not supported (" +
                                 std::to_string(hdr_.iNumFixed) + " fixed atoms)");
}

inline void BufferedDcdReader::ReadTitleRecord()
{
    const std::string& path = path_;
    // A count and 80-character lines.
    int64_t len = ReadMarker();
    if (len < 4 || (len - 4) % 80 != 0 || len > 4 + 80 * 1000)
        Fail("dcd file " + path + ": header does not parse (bad title record)");
    unsigned char nb[4];
    ReadExact(nb, 4);
    int32_t ntitle = GetInt32(nb, hdr_.bSwapped);
    if (4 + 80 * static_cast<int64_t>(ntitle) != len)
        Fail("dcd file " + path + ": header does not parse (bad title count)");
    for (int32_t t = 0; t < ntitle; ++t) {
        char line[80];
        ReadExact(line, 80);
        std::string s(line, 80);
        while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
        hdr_.vsTitles.push_back(s);
    }
    ExpectMarker(len, "the title record");
}

inline void BufferedDcdReader::ReadAtomCountRecord()
{
    ExpectMarker(4, "the atom count record");
    unsigned char nb[4];
    ReadExact(nb, 4);
    hdr_.iNumAtoms = GetInt32(nb, hdr_.bSwapped);
    ExpectMarker(4, "the atom count record");
    if (hdr_.iNumAtoms <= 0 || hdr_.iNumAtoms > (1 << 28))
        Fail("dcd file " + path_ + ": header does not parse (bad atom count " + std::to_string(hdr_.iNumAtoms) + ")");
}

inline void BufferedDcdReader::CountFrames()
{
    const std::string& path = path_;
    firstFrameOffset_ = ftello(fp_);
    const int64_t m = hdr_.b64BitMarkers ? 8 : 4;
    const int64_t coord = 2 * m + 4 * static_cast<int64_t>(hdr_.iNumAtoms);
    frameBytes_ = 3 * coord + (hdr_.bUnitCell ? 2 * m + 48 : 0) + (hdr_.b4D ? coord : 0);
    if (fseeko(fp_, 0, SEEK_END) != 0) Fail("dcd file " + path + ": cannot seek");
    int64_t size = ftello(fp_);
    int64_t rest = size - firstFrameOffset_;
    if (rest % frameBytes_ != 0)
        Fail("dcd file " + path + ": truncated frame " + std::to_string(rest / frameBytes_ + 1) +
                                 " (" + std::to_string(rest % frameBytes_) + " of " + std::to_string(frameBytes_) +
                                 " bytes)");
    if (rest / frameBytes_ > INT32_MAX) Fail("dcd file " + path + ": too many frames");
    hdr_.iNumFrames = static_cast<int32_t>(rest / frameBytes_);
    buf_.resize(static_cast<std::size_t>(hdr_.iNumAtoms));
}

inline void BufferedDcdReader::ReadFrame(int32_t i, std::vector<float>& xyz, std::array<double, 6>& cell)
{
    if (fp_ == nullptr || i < 0 || i >= hdr_.iNumFrames)
        Fail("dcd file " + path_ + ": no frame " + std::to_string(i + 1));
    // Frames read in turn need no seek (a seek costs a system call).
    if (i != nextFrame_ && fseeko(fp_, firstFrameOffset_ + static_cast<int64_t>(i) * frameBytes_, SEEK_SET) != 0)
        Fail("dcd file " + path_ + ": cannot seek");
    nextFrame_ = -1;
    const std::size_t n = static_cast<std::size_t>(hdr_.iNumAtoms);
    cell.fill(0.0);
    if (hdr_.bUnitCell) {
        ExpectMarker(48, "a unit-cell record");
        unsigned char b[48];
        ReadExact(b, 48);
        for (int k = 0; k < 6; ++k) {
            uint64_t v;
            std::memcpy(&v, b + 8 * k, 8);
            if (hdr_.bSwapped) v = Swap64(v);
            std::memcpy(&cell[static_cast<std::size_t>(k)], &v, 8);
        }
        ExpectMarker(48, "a unit-cell record");
    }
    xyz.resize(3 * n);
    const int64_t bytes = 4 * static_cast<int64_t>(n);
    for (std::size_t c = 0; c < 3; ++c) {
        ExpectMarker(bytes, "a coordinate record");
        ReadExact(buf_.data(), 4 * n);
        ExpectMarker(bytes, "a coordinate record");
        if (hdr_.bSwapped) SwapFloats(buf_.data(), n);
        for (std::size_t a = 0; a < n; ++a) xyz[3 * a + c] = buf_[a];
    }
    // A fourth-dimension record, when there is one, is left unread.
    nextFrame_ = hdr_.b4D ? -1 : i + 1;
}


}  // namespace reference_dcd
