/*
 * Reads DCD trajectories: a header of marked records followed by frames of equal size. Open works
 * out byte order and marker size first, since every later read depends on them, then parses the
 * three header records in file order and counts the frames from the file size. Header parsing
 * moves the cursor pos_, while frames are fetched by computed offset through a block buffer, so
 * they can be read in any order. Record markers are checked as each frame is unpacked, and
 * coordinates are converted to the machine's byte order only when copied out.
 */
#include "structure/dcdreader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "util/error.h"

namespace {

// Reverses the four bytes: 0x00000054 (84) becomes 0x54000000.
uint32_t Swap32(uint32_t v)
{
    return ((v & 0xffu) << 24) | ((v & 0xff00u) << 8) | ((v >> 8) & 0xff00u) | (v >> 24);
}

// Reverses each half and exchanges the halves, which together reverses all eight bytes.
uint64_t Swap64(uint64_t v)
{
    return (static_cast<uint64_t>(Swap32(static_cast<uint32_t>(v))) << 32) | Swap32(static_cast<uint32_t>(v >> 32));
}

// Copies the bytes instead of casting the pointer, because p may be unaligned.
int32_t GetInt32(const unsigned char* p, bool swap)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    if (swap) v = Swap32(v);
    int32_t r;
    std::memcpy(&r, &v, 4);
    return r;
}

// The bytes are swapped as an integer, since a reversed pattern handled as a float might be a NaN
// whose bits get changed.
void SwapFloats(float* f, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        uint32_t v;
        std::memcpy(&v, f + i, 4);
        v = Swap32(v);
        std::memcpy(f + i, &v, 4);
    }
}

}  // namespace

DcdReader::~DcdReader() { Close(); }

// May be called repeatedly. Emptying the block range matters when the reader is opened again:
// otherwise a frame of the previous file could be served from the buffer.
void DcdReader::Close()
{
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    size_ = 0;
    pos_ = 0;
    blockFirst_ = -1;
    blockFrames_ = 0;
}

// Loops because pread may deliver less than asked, and retries when a signal interrupts it. End of
// file or an error gives false, with the buffer possibly filled in part. The cursor pos_ is not
// touched.
bool DcdReader::ReadAt(void* buf, std::size_t n, int64_t offset) const
{
    auto* p = static_cast<char*>(buf);
    while (n > 0) {
        const ssize_t got = ::pread(fd_, p, n, offset);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        p += got;
        n -= static_cast<std::size_t>(got);
        offset += got;
    }
    return true;
}

void DcdReader::ReadExact(void* buf, std::size_t n)
{
    // The first test protects the second: both values are unsigned, so the difference would wrap
    // if pos_ were past the end.
    if (pos_ > size_ || size_ - pos_ < n || !ReadAt(buf, n, static_cast<int64_t>(pos_))) {
        pos_ = size_;
        // Open searches for the words "unexpected end of file" to recognise a short header, so the
        // two texts must change together.
        Fail("dcd file " + path_ + ": unexpected end of file");
    }
    pos_ += n;
}

// Reads at the cursor and moves past the marker. Depends on the two layout flags that DetectLayout
// sets.
int64_t DcdReader::ReadMarker()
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

void DcdReader::ExpectMarker(int64_t value, const char* what)
{
    if (ReadMarker() != value) Fail("dcd file " + path_ + ": bad record marker in " + what);
}

// The steps depend on each other: each record reader starts where the one before left the cursor.
// structureAtoms only serves an error message, and 0 means that the number is not known.
void DcdReader::Open(const std::string& path, std::size_t structureAtoms)
{
    path_ = path;
    // Clears the layout flags and titles of an earlier file.
    hdr_ = DcdHeader{};
    Close();
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) Fail("unable to read file: " + path);
    struct stat st {};
    // A pipe or device has no usable size, and both the frame count and reading by offset need
    // one.
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        Close();
        Fail("dcd file " + path + ": cannot seek");
    }
    size_ = static_cast<std::size_t>(st.st_size);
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
    // Must come before CountFrames: a wrong atom count gives a wrong frame size, and the file
    // would then be reported as truncated.
    CheckRecordAtomCount(structureAtoms);
    CountFrames();
}

void DcdReader::DetectLayout()
{
    const std::string& path = path_;
    // Byte order and marker size from the first marker, which must be 84 and
    // be followed by the "CORD" signature (a 64-bit little-endian marker also
    // begins with a 32-bit 84, so the signature's place decides).
    unsigned char first[12] = {};
    if (size_ < 12 || !ReadAt(first, 12, 0)) Fail("dcd file " + path + ": header does not parse (file too short)");
    auto sigAt = [&](int off) { return std::memcmp(first + off, "CORD", 4) == 0 || std::memcmp(first + off, "VELD", 4) == 0; };
    uint64_t v64;
    std::memcpy(&v64, first, 8);
    // A little-endian 64-bit marker also reads as 84 here, but its zero upper half stands where
    // the signature would be, so sigAt(4) fails and the test at offset 8 decides. bSwapped is
    // relative to the machine, not a fixed byte order.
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
    // Leaves the cursor on the signature, just behind the marker already examined.
    pos_ = hdr_.b64BitMarkers ? 8 : 4;
}

// The 84 bytes are the 4-byte signature and 20 integers of 4 bytes. The closing marker is checked
// before any of the values are stored.
void DcdReader::ReadControlRecord()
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
    // The last integer is zero in files that do not follow the CHARMM layout, and it decides how
    // the time step and flags below are read.
    hdr_.bCharmm = ic[19] != 0;
    if (hdr_.bCharmm) {
        float d;
        // Offset 40 is the place of ic[9]. CHARMM keeps a 4-byte float there; the other layout
        // keeps an 8-byte double that also covers ic[10], which is why the unit-cell flag is read
        // only in the CHARMM case.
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
    // With fixed atoms the later frames hold only the free ones, so frames would differ in size
    // and the offset arithmetic would not hold.
    if (hdr_.iNumFixed != 0)
        Fail("dcd file " + path + ": files with fixed atoms are not supported (" +
                                 std::to_string(hdr_.iNumFixed) + " fixed atoms)");
}

void DcdReader::ReadTitleRecord()
{
    const std::string& path = path_;
    // A count and 80-character lines.
    int64_t len = ReadMarker();
    // Two titles give 4 + 2 * 80 = 164 bytes. The limit of 1000 lines is applied before any title
    // is read.
    if (len < 4 || (len - 4) % 80 != 0 || len > 4 + 80 * 1000)
        Fail("dcd file " + path + ": header does not parse (bad title record)");
    unsigned char nb[4];
    ReadExact(nb, 4);
    int32_t ntitle = GetInt32(nb, hdr_.bSwapped);
    // Computed in 64 bits so that a damaged count cannot overflow. Equality with the checked
    // length also keeps the count between 0 and 1000.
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

void DcdReader::ReadAtomCountRecord()
{
    ExpectMarker(4, "the atom count record");
    unsigned char nb[4];
    ReadExact(nb, 4);
    hdr_.iNumAtoms = GetInt32(nb, hdr_.bSwapped);
    ExpectMarker(4, "the atom count record");
    // At the upper limit a coordinate record takes 2^30 bytes, which still fits a signed 32-bit
    // marker.
    if (hdr_.iNumAtoms <= 0 || hdr_.iNumAtoms > (1 << 28))
        Fail("dcd file " + path_ + ": header does not parse (bad atom count " + std::to_string(hdr_.iNumAtoms) + ")");
}

// A header whose atom count disagrees with the coordinate records of the
// first frame, all six of whose markers agree with each other on another
// whole number of atoms, is a damaged header: said here with both counts.
// Any other disagreement is a damaged record, which the frame reader names.
void DcdReader::CheckRecordAtomCount(std::size_t structureAtoms)
{
    // The markers are read through the cursor, which is put back below so that CountFrames starts
    // at the first frame.
    const std::size_t start = pos_;
    const int64_t m = hdr_.b64BitMarkers ? 8 : 4;
    const int64_t headerBytes = 4 * static_cast<int64_t>(hdr_.iNumAtoms);
    // Skips the unit-cell record, which takes 56 bytes with 4-byte markers: 48 for six doubles and
    // 8 for the markers.
    const int64_t first = static_cast<int64_t>(start) + (hdr_.bUnitCell ? 2 * m + 48 : 0);
    auto markerAt = [&](int64_t at, int64_t& value) {
        // Returns false at the end of the file instead of letting ReadMarker fail, so a short or
        // empty trajectory is left for CountFrames to judge.
        if (static_cast<int64_t>(size_) < at + m) return false;
        pos_ = static_cast<std::size_t>(at);
        value = ReadMarker();
        return true;
    };
    int64_t bytes = 0;
    // A first marker equal to the header's size means there is no disagreement, and the check ends
    // here.
    bool bAgree = markerAt(first, bytes) && bytes > 0 && bytes % 4 == 0 && bytes != headerBytes;
    // The leading and trailing markers of the x, y and z records.
    for (int k = 0; bAgree && k < 3; ++k) {
        // If the header says 100 atoms but the first marker is 480, the records would hold 120
        // atoms; with 4-byte markers the next ones must then start 488 and 976 bytes further on.
        const int64_t lead = first + k * (2 * m + bytes);
        int64_t a = 0, b = 0;
        bAgree = markerAt(lead, a) && markerAt(lead + m + bytes, b) && a == bytes && b == bytes;
    }
    pos_ = start;
    if (!bAgree) return;
    const std::string records = std::to_string(bytes / 4);
    Fail("dcd file " + path_ + ": the header gives " + std::to_string(hdr_.iNumAtoms) + " atoms where " +
         (structureAtoms > 0 ? "the structure has " + std::to_string(structureAtoms) + " and the coordinate records " +
                                   records
                             : "the coordinate records hold " + records) +
         ": the header is damaged");
}

// Relies on all frames having the same size. Ten atoms with 4-byte markers take 48 bytes per
// coordinate record, so 144 per frame, 200 with a unit cell and 248 with a fourth dimension as
// well.
void DcdReader::CountFrames()
{
    const std::string& path = path_;
    firstFrameOffset_ = static_cast<int64_t>(pos_);
    const int64_t m = hdr_.b64BitMarkers ? 8 : 4;
    const int64_t coord = 2 * m + 4 * static_cast<int64_t>(hdr_.iNumAtoms);
    frameBytes_ = 3 * coord + (hdr_.bUnitCell ? 2 * m + 48 : 0) + (hdr_.b4D ? coord : 0);
    const int64_t size = static_cast<int64_t>(size_);
    int64_t rest = size - firstFrameOffset_;
    // A remainder means the last frame is incomplete, and the file is refused as a whole. A file
    // that ends after its header passes with 0 frames.
    if (rest % frameBytes_ != 0)
        Fail("dcd file " + path + ": truncated frame " + std::to_string(rest / frameBytes_ + 1) +
                                 " (" + std::to_string(rest % frameBytes_) + " of " + std::to_string(frameBytes_) +
                                 " bytes)");
    if (rest / frameBytes_ > INT32_MAX) Fail("dcd file " + path + ": too many frames");
    // Taken from the file size; the count stated in the header is kept apart in iHeaderFrames.
    hdr_.iNumFrames = static_cast<int32_t>(rest / frameBytes_);
}

// Frames count from 0 here but from 1 in messages. The pointer leads into the shared block buffer,
// so a later call for a frame outside the block makes it invalid.
const unsigned char* DcdReader::FrameBytes(int32_t i)
{
    if (fd_ < 0 || i < 0 || i >= hdr_.iNumFrames) Fail("dcd file " + path_ + ": no frame " + std::to_string(i + 1));
    if (i < blockFirst_ || i >= blockFirst_ + blockFrames_) {
        // Frames are read in blocks of about a megabyte straight into the
        // reader's buffer, in one call each.
        const int64_t perBlock = std::max<int64_t>(1, (int64_t{1} << 20) / frameBytes_);
        // Frames of 144 bytes give 7281 per block, and a frame larger than a megabyte is read
        // alone. Near the end of the file the block is cut to the frames that are left.
        const int32_t n = static_cast<int32_t>(std::min<int64_t>(perBlock, hdr_.iNumFrames - i));
        block_.resize(static_cast<std::size_t>(n * frameBytes_));
        blockFirst_ = -1;
        if (!ReadAt(block_.data(), block_.size(), firstFrameOffset_ + static_cast<int64_t>(i) * frameBytes_))
            Fail("dcd file " + path_ + ": unexpected end of file");
        blockFirst_ = i;
        blockFrames_ = n;
    }
    return block_.data() + static_cast<std::size_t>(i - blockFirst_) * static_cast<std::size_t>(frameBytes_);
}

// Counterpart of ReadMarker for bytes already in memory; it moves the caller's pointer past the
// marker. It does no bounds check and relies on the frame being complete.
int64_t DcdReader::MarkerAt(const unsigned char*& p) const
{
    int64_t r;
    if (hdr_.b64BitMarkers) {
        uint64_t v;
        std::memcpy(&v, p, 8);
        if (hdr_.bSwapped) v = Swap64(v);
        std::memcpy(&r, &v, 8);
        p += 8;
    } else {
        r = GetInt32(p, hdr_.bSwapped);
        p += 4;
    }
    return r;
}

// Walks one frame and returns where its x, y and z values start. The pointers lead into the block
// buffer, are still in file byte order, and must be used before another frame is fetched.
std::array<const unsigned char*, 3> DcdReader::FrameRecords(int32_t i, std::array<double, 6>& cell)
{
    const unsigned char* p = FrameBytes(i);
    auto expect = [&](int64_t value, const char* what) {
        if (MarkerAt(p) != value) Fail("dcd file " + path_ + ": bad record marker in " + what);
    };
    // A file without unit cells gives six zeros.
    cell.fill(0.0);
    if (hdr_.bUnitCell) {
        expect(48, "a unit-cell record");
        for (int k = 0; k < 6; ++k) {
            uint64_t v;
            // The six numbers are passed on in file order, only brought into the machine's byte
            // order.
            std::memcpy(&v, p + 8 * k, 8);
            if (hdr_.bSwapped) v = Swap64(v);
            std::memcpy(&cell[static_cast<std::size_t>(k)], &v, 8);
        }
        p += 48;
        expect(48, "a unit-cell record");
    }
    std::array<const unsigned char*, 3> blocks{};
    const std::size_t bytes = 4 * static_cast<std::size_t>(hdr_.iNumAtoms);
    for (std::size_t c = 0; c < 3; ++c) {
        expect(static_cast<int64_t>(bytes), "a coordinate record");
        blocks[c] = p;
        p += bytes;
        expect(static_cast<int64_t>(bytes), "a coordinate record");
    }
    // A fourth-dimension record, when there is one, is left unread.
    return blocks;
}

namespace {

// One coordinate of a block, in the machine's byte order.
float CoordAt(const unsigned char* block, std::size_t a, bool swap)
{
    uint32_t v;
    std::memcpy(&v, block + 4 * a, 4);
    if (swap) v = Swap32(v);
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}

}  // namespace

// The file stores all x, then all y, then all z; the result interleaves them, so two atoms come
// out as x0 y0 z0 x1 y1 z1. The vector is resized here and can be reused between frames.
void DcdReader::ReadFrame(int32_t i, std::vector<float>& xyz, std::array<double, 6>& cell)
{
    const std::array<const unsigned char*, 3> blocks = FrameRecords(i, cell);
    const std::size_t n = static_cast<std::size_t>(hdr_.iNumAtoms);
    xyz.resize(3 * n);
    float* out = xyz.data();
    // Swapped files take the slower path, one converted value at a time; the loop below copies
    // bytes as they are.
    if (hdr_.bSwapped) {
        for (std::size_t c = 0; c < 3; ++c)
            for (std::size_t a = 0; a < n; ++a) out[3 * a + c] = CoordAt(blocks[c], a, true);
        return;
    }
    // One pass over the three records, the frame written in order.
    const unsigned char *x = blocks[0], *y = blocks[1], *z = blocks[2];
    for (std::size_t a = 0; a < n; ++a, out += 3) {
        std::memcpy(out, x + 4 * a, 4);
        std::memcpy(out + 1, y + 4 * a, 4);
        std::memcpy(out + 2, z + 4 * a, 4);
    }
}

// Fills xyz in the order of the atoms list, so atoms[k] lands at 3k; repeated indices are allowed.
// The whole frame is still fetched and its markers checked, and the cell is dropped.
void DcdReader::ReadAtoms(int32_t i, const std::vector<std::size_t>& atoms, std::vector<float>& xyz)
{
    std::array<double, 6> cell{};
    const std::array<const unsigned char*, 3> blocks = FrameRecords(i, cell);
    const std::size_t n = static_cast<std::size_t>(hdr_.iNumAtoms);
    xyz.resize(3 * atoms.size());
    for (std::size_t k = 0; k < atoms.size(); ++k) {
        // Indices count from 0 while the message counts from 1. The check precedes the read
        // because CoordAt has none.
        if (atoms[k] >= n) Fail("dcd file " + path_ + ": no atom " + std::to_string(atoms[k] + 1));
        for (std::size_t c = 0; c < 3; ++c) xyz[3 * k + c] = CoordAt(blocks[c], atoms[k], hdr_.bSwapped);
    }
}

// The cell stays at zeros when the file has no unit cells or no frames. Otherwise frame 0 is read
// in full, so a bad marker in it is reported here too. The file is closed when the local reader
// goes out of scope.
DcdHeader ReadDcdHead(const std::string& path, std::array<double, 6>& firstCell)
{
    DcdReader r;
    r.Open(path);
    firstCell.fill(0.0);
    if (r.Header().bUnitCell && r.Header().iNumFrames > 0) {
        std::vector<float> xyz;
        r.ReadFrame(0, xyz, firstCell);
    }
    return r.Header();
}
