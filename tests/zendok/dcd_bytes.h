// Test-side dcd byte handling, written independently of zendok's reader:
// a writer of synthetic files in every layout and a minimal plain-fread
// reader for the common layout (little-endian, 32-bit markers).
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace dcdtest {

struct Layout {
    bool bigEndian = false;
    bool markers64 = false;
    bool unitCell = false;
    // A positive count adds a record of atom indices before the frames; the coordinate records
    // still hold all natoms values.
    int32_t fixedAtoms = 0;
    int32_t headerFrames = -1;  // -1: the real count
    int32_t charmmVersion = 24; // 0: X-PLOR layout
    bool fourthDim = false;     // a fourth coordinate record after each frame's three
};

// Appends everything to one buffer in the layout's byte order and marker width. Numbers have to go
// through Num or Marker; Raw copies bytes as they stand, which suits text such as the signature.
class Bytes {
public:
    explicit Bytes(const Layout& l) : l_(l) {}
    void Raw(const void* p, std::size_t n)
    {
        const auto* c = static_cast<const unsigned char*>(p);
        data.insert(data.end(), c, c + n);
    }
    template <typename T>
    void Num(T v)
    {
        unsigned char b[sizeof(T)];
        std::memcpy(b, &v, sizeof(T));
        // Swaps the outer bytes inwards, which takes the host to be little-endian: 84 as a 32-bit
        // integer, 54 00 00 00 in hex, becomes 00 00 00 54.
        if (l_.bigEndian)
            for (std::size_t i = 0; i < sizeof(T) / 2; ++i) std::swap(b[i], b[sizeof(T) - 1 - i]);
        Raw(b, sizeof(T));
    }
    // The value is the payload length in bytes without the markers themselves; the caller writes
    // it both before and after the payload.
    void Marker(int64_t v)
    {
        if (l_.markers64)
            Num<int64_t>(v);
        else
            Num<int32_t>(static_cast<int32_t>(v));
    }
    std::vector<unsigned char> data;

private:
    Layout l_;
};

// frames[f] holds x y z per atom; cells[f] the six unit-cell doubles.
inline std::vector<unsigned char> MakeDcd(const Layout& l, int32_t natoms, const std::vector<std::vector<float>>& frames,
                                          const std::vector<std::vector<double>>& cells = {})
{
    Bytes b(l);
    // The 4 bytes of the signature and twenty words of 4 bytes.
    b.Marker(84);
    b.Raw("CORD", 4);
    int32_t ic[20] = {};
    // Only a negative value selects the real count, so 0 is written as it is and can play a stale
    // count.
    ic[0] = l.headerFrames < 0 ? static_cast<int32_t>(frames.size()) : l.headerFrames;
    ic[1] = 100;
    ic[2] = 10;
    ic[8] = l.fixedAtoms;
    ic[10] = l.unitCell ? 1 : 0;
    ic[11] = l.fourthDim ? 1 : 0;
    ic[19] = l.charmmVersion;
    for (int k = 0; k < 20; ++k) {
        // Word 9 is a float when a version is set and an integer zero otherwise; both take 4
        // bytes, so the record keeps its length of 84.
        if (k == 9 && l.charmmVersion != 0) {
            b.Num<float>(0.5f);
        } else {
            b.Num<int32_t>(ic[k]);
        }
    }
    b.Marker(84);
    b.Marker(4 + 80);
    b.Num<int32_t>(1);
    char title[80];
    std::memset(title, ' ', 80);
    std::memcpy(title, "* synthetic", 11);
    b.Raw(title, 80);
    b.Marker(4 + 80);
    b.Marker(4);
    b.Num<int32_t>(natoms);
    b.Marker(4);
    // With 5 atoms of which 2 are fixed, the record lists 1, 2, 3 and its markers say 12.
    if (l.fixedAtoms > 0) {
        b.Marker(4 * (natoms - l.fixedAtoms));
        for (int32_t i = 0; i < natoms - l.fixedAtoms; ++i) b.Num<int32_t>(i + 1);
        b.Marker(4 * (natoms - l.fixedAtoms));
    }
    for (std::size_t f = 0; f < frames.size(); ++f) {
        if (l.unitCell) {
            b.Marker(48);
            // Without cells each frame gets the values 10 to 15; otherwise cells needs an entry of
            // six values for each frame.
            for (int k = 0; k < 6; ++k) b.Num<double>(cells.empty() ? 10.0 + k : cells[f][static_cast<std::size_t>(k)]);
            b.Marker(48);
        }
        for (int c = 0; c < 3; ++c) {
            b.Marker(4 * natoms);
            // Gathers one axis from the interleaved input: y of atom 2 (counted from 0) comes from
            // index 7.
            for (int32_t a = 0; a < natoms; ++a) b.Num<float>(frames[f][static_cast<std::size_t>(3 * a + c)]);
            b.Marker(4 * natoms);
        }
        if (l.fourthDim) {
            b.Marker(4 * natoms);
            for (int32_t a = 0; a < natoms; ++a) b.Num<float>(-7.0f);
            b.Marker(4 * natoms);
        }
    }
    return b.data;
}

inline void WriteBytes(const std::string& path, const std::vector<unsigned char>& d)
{
    std::FILE* fp = std::fopen(path.c_str(), "wb");
    // An empty vector still leaves an empty file, because opening for writing creates or truncates
    // it.
    if (!d.empty()) std::fwrite(d.data(), 1, d.size(), fp);
    std::fclose(fp);
}

// Minimal reader: little-endian CHARMM file with 32-bit markers and no unit
// cell. Fills frames (x y z per atom) and returns the atom count, or -1.
inline int32_t ReadSimpleDcd(const std::string& path, std::vector<std::vector<float>>& frames)
{
    std::FILE* fp = std::fopen(path.c_str(), "rb");
    if (!fp) return -1;
    int32_t m = 0, ntitle = 0, natoms = 0;
    char sig[4];
    int32_t ic[20];
    // The marker is read in host order, so on a little-endian host a big-endian file is refused
    // here.
    if (std::fread(&m, 4, 1, fp) != 1 || m != 84) { std::fclose(fp); return -1; }
    if (std::fread(sig, 1, 4, fp) != 4 || std::fread(ic, 4, 20, fp) != 20 || std::fread(&m, 4, 1, fp) != 1) { std::fclose(fp); return -1; }
    if (ic[10] != 0) { std::fclose(fp); return -1; }
    if (std::fread(&m, 4, 1, fp) != 1 || std::fread(&ntitle, 4, 1, fp) != 1) { std::fclose(fp); return -1; }
    // Passes over the titles and the record's closing marker: 84 bytes for one title.
    std::fseek(fp, 80L * ntitle + 4, SEEK_CUR);
    if (std::fread(&m, 4, 1, fp) != 1 || std::fread(&natoms, 4, 1, fp) != 1 || std::fread(&m, 4, 1, fp) != 1) { std::fclose(fp); return -1; }
    std::vector<float> x(static_cast<std::size_t>(natoms)), y(x.size()), z(x.size());
    frames.clear();
    // Frames are read until the data runs out, not up to the header's count, which may be stale.
    for (;;) {
        std::vector<float>* comp[3] = {&x, &y, &z};
        bool ok = true;
        for (auto* v : comp) {
            // After one failed read the short-circuit skips the others, and a partly read frame is
            // dropped.
            ok = ok && std::fread(&m, 4, 1, fp) == 1;
            ok = ok && std::fread(v->data(), 4, v->size(), fp) == v->size();
            ok = ok && std::fread(&m, 4, 1, fp) == 1;
        }
        if (!ok) break;
        std::vector<float> f(3 * x.size());
        for (std::size_t a = 0; a < x.size(); ++a) {
            f[3 * a] = x[a];
            f[3 * a + 1] = y[a];
            f[3 * a + 2] = z[a];
        }
        frames.push_back(std::move(f));
    }
    std::fclose(fp);
    return natoms;
}

// Comparing bit patterns tells -0.0 from 0.0, which == on floats does not.
inline uint32_t Bits(float f)
{
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

}  // namespace dcdtest
