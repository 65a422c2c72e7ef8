// The yardstick of the trajectory network road: a bare, single-threaded count
// of the atom pairs closer than 4.5 A in every frame of a dcd trajectory,
// found with a cell list. It reads the frames and searches them and does
// nothing else (no residues, no strengths, no files written), so the CPU time
// of a whole trajectory calculation can be set against it.
//
//   bare_pair_count TRAJ.dcd [ATOMS.pdb]
//
// With ATOMS.pdb only the atoms the network counts take part: those of the
// ATOM/HETATM records that are no hydrogen (an atom name starting with H, or
// a digit and then H). Without it, every atom of the trajectory does.
// Reads native-order CHARMM files with 32-bit record markers, with or without
// a unit cell record. Prints the frames, the atoms searched and the pairs.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

[[noreturn]] void Die(const std::string& what)
{
    std::fprintf(stderr, "bare_pair_count: %s\n", what.c_str());
    std::exit(1);
}

struct Dcd {
    std::FILE* fp = nullptr;
    int32_t frames = 0, atoms = 0;
    bool cell = false;

    int32_t Marker()
    {
        int32_t v = 0;
        if (std::fread(&v, 4, 1, fp) != 1) Die("unexpected end of file");
        return v;
    }
    void Record(std::vector<char>& buf)
    {
        const int32_t n = Marker();
        if (n < 0) Die("bad record marker");
        buf.resize(static_cast<std::size_t>(n));
        if (n > 0 && std::fread(buf.data(), 1, buf.size(), fp) != buf.size()) Die("unexpected end of file");
        if (Marker() != n) Die("bad record marker");
    }
    void Open(const char* path)
    {
        fp = std::fopen(path, "rb");
        if (fp == nullptr) Die(std::string("cannot read ") + path);
        std::vector<char> rec;
        Record(rec);
        if (rec.size() < 84 || std::memcmp(rec.data(), "CORD", 4) != 0) Die("not a CHARMM dcd file");
        std::memcpy(&frames, rec.data() + 4, 4);
        int32_t hasCell = 0;
        std::memcpy(&hasCell, rec.data() + 44, 4);
        cell = hasCell != 0;
        Record(rec);  // titles
        Record(rec);
        if (rec.size() != 4) Die("bad atom count record");
        std::memcpy(&atoms, rec.data(), 4);
    }
    // One frame into xyz (x, y, z of each atom in turn).
    void Frame(std::vector<char>& buf, std::vector<float>& xyz)
    {
        if (cell) Record(buf);
        xyz.resize(3 * static_cast<std::size_t>(atoms));
        for (int k = 0; k < 3; ++k) {
            Record(buf);
            if (buf.size() != 4 * static_cast<std::size_t>(atoms)) Die("bad coordinate record");
            const float* v = reinterpret_cast<const float*>(buf.data());
            for (int32_t a = 0; a < atoms; ++a) xyz[3 * static_cast<std::size_t>(a) + k] = v[a];
        }
    }
};

// The trajectory atoms of the heavy-atom records of a PDB file.
std::vector<int32_t> HeavyAtoms(const char* path)
{
    std::ifstream in(path);
    if (!in) Die(std::string("cannot read ") + path);
    std::vector<int32_t> keep;
    std::string line;
    int32_t index = 0;
    while (std::getline(in, line)) {
        if (line.compare(0, 6, "ATOM  ") != 0 && line.compare(0, 6, "HETATM") != 0) continue;
        std::string name = line.size() > 16 ? line.substr(12, 4) : "";
        const auto b = name.find_first_not_of(' ');
        name = b == std::string::npos ? "" : name.substr(b);
        const bool hydrogen = (!name.empty() && name[0] == 'H') ||
                              (name.size() > 1 && name[0] >= '0' && name[0] <= '9' && name[1] == 'H');
        if (!hydrogen) keep.push_back(index);
        ++index;
    }
    return keep;
}

// Pairs of the points closer than 4.5 A: the points are sorted into cells of
// 4.5 A, and each cell is searched with itself and its 13 forward neighbours.
uint64_t CountPairs(const std::vector<float>& p, std::vector<int32_t>& head, std::vector<int32_t>& next)
{
    const float edge = 4.5f, cut2 = 4.5f * 4.5f;
    const std::size_t n = p.size() / 3;
    float lo[3] = {p[0], p[1], p[2]}, hi[3] = {p[0], p[1], p[2]};
    for (std::size_t a = 0; a < n; ++a)
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::fmin(lo[k], p[3 * a + k]);
            hi[k] = std::fmax(hi[k], p[3 * a + k]);
        }
    int32_t dim[3];
    for (int k = 0; k < 3; ++k) dim[k] = static_cast<int32_t>((hi[k] - lo[k]) / edge) + 1;
    head.assign(static_cast<std::size_t>(dim[0]) * dim[1] * dim[2], -1);
    next.resize(n);
    auto cellOf = [&](std::size_t a, int32_t c[3]) {
        for (int k = 0; k < 3; ++k) c[k] = std::min(static_cast<int32_t>((p[3 * a + k] - lo[k]) / edge), dim[k] - 1);
    };
    for (std::size_t a = 0; a < n; ++a) {
        int32_t c[3];
        cellOf(a, c);
        int32_t& h = head[(static_cast<std::size_t>(c[0]) * dim[1] + c[1]) * dim[2] + c[2]];
        next[a] = h;
        h = static_cast<int32_t>(a);
    }
    auto near = [&](int32_t a, int32_t b) {
        const float dx = p[3 * a] - p[3 * b], dy = p[3 * a + 1] - p[3 * b + 1], dz = p[3 * a + 2] - p[3 * b + 2];
        return dx * dx + dy * dy + dz * dz < cut2;
    };
    uint64_t pairs = 0;
    for (int32_t x = 0; x < dim[0]; ++x)
        for (int32_t y = 0; y < dim[1]; ++y)
            for (int32_t z = 0; z < dim[2]; ++z) {
                const int32_t first = head[(static_cast<std::size_t>(x) * dim[1] + y) * dim[2] + z];
                for (int32_t a = first; a >= 0; a = next[a])
                    for (int32_t b = next[a]; b >= 0; b = next[b]) pairs += near(a, b);
                for (int dx = 0; dx <= 1; ++dx)
                    for (int dy = dx == 0 ? 0 : -1; dy <= 1; ++dy)
                        for (int dz = dx == 0 && dy == 0 ? 1 : -1; dz <= 1; ++dz) {
                            const int32_t nx = x + dx, ny = y + dy, nz = z + dz;
                            if (nx >= dim[0] || ny < 0 || ny >= dim[1] || nz < 0 || nz >= dim[2]) continue;
                            const int32_t other = head[(static_cast<std::size_t>(nx) * dim[1] + ny) * dim[2] + nz];
                            for (int32_t a = first; a >= 0; a = next[a])
                                for (int32_t b = other; b >= 0; b = next[b]) pairs += near(a, b);
                        }
            }
    return pairs;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: bare_pair_count TRAJ.dcd [ATOMS.pdb]\n");
        return 2;
    }
    Dcd dcd;
    dcd.Open(argv[1]);
    std::vector<int32_t> keep;
    if (argc == 3) {
        keep = HeavyAtoms(argv[2]);
        for (int32_t a : keep)
            if (a >= dcd.atoms) Die("the structure has more atoms than the trajectory");
    }
    std::vector<char> buf;
    std::vector<float> xyz, points;
    std::vector<int32_t> head, next;
    uint64_t pairs = 0;
    for (int32_t f = 0; f < dcd.frames; ++f) {
        dcd.Frame(buf, xyz);
        if (keep.empty()) {
            points.swap(xyz);
        } else {
            points.resize(3 * keep.size());
            for (std::size_t k = 0; k < keep.size(); ++k)
                for (int c = 0; c < 3; ++c) points[3 * k + c] = xyz[3 * static_cast<std::size_t>(keep[k]) + c];
        }
        if (!points.empty()) pairs += CountPairs(points, head, next);
        if (keep.empty()) points.swap(xyz);
    }
    std::printf("frames %d atoms %zu pairs %llu\n", dcd.frames, keep.empty() ? static_cast<std::size_t>(dcd.atoms) : keep.size(),
                static_cast<unsigned long long>(pairs));
    return 0;
}
