// The adenylate kinase trajectory of the shared data in memory, and the large
// synthetic system made of copies of it on a grid: the structure and the
// frames that the benchmarks of the per-frame network run compute.
#pragma once

#include <array>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "params/param_tables.h"
#include "zendok/dcd.h"
#include "zendok/structure.h"

namespace tiledadk {

inline const std::string kTrj = std::string(TV_SHARED_DATA) + "/trajectory/";

inline std::map<std::string, float> Factors()
{
    std::map<std::string, float> f = mNormFactDB;
    f["HSD"] = 60.5f;
    return f;
}

struct Adk {
    ZdStructure s;
    std::vector<std::vector<float>> frames;
};

inline const Adk& LoadAdk()
{
    static Adk adk = [] {
        Adk a;
        a.s = LoadStructure(kTrj + "adk_open.pdb");
        DcdReader r;
        r.Open(kTrj + "adk_dims.dcd");
        std::vector<float> xyz;
        std::array<double, 6> cell{};
        for (int f = 0; f < r.Header().iNumFrames; ++f) {
            r.ReadFrame(f, xyz, cell);
            a.frames.push_back(xyz);
        }
        return a;
    }();
    return adk;
}

constexpr int kTiles = 23;  // 23 x 214 = 4,922 residues, 76,843 atoms
constexpr float kSpacing = 42.0f;

inline float TileOffset(int t, int c)
{
    int g[3] = {t % 3, (t / 3) % 3, t / 9};
    return kSpacing * static_cast<float>(g[c]);
}

// The structure repeated on a grid, each copy with its own segment id so that
// every copy has its own nodes.
inline ZdStructure TiledStructure(const ZdStructure& s)
{
    ZdStructure out;
    for (int t = 0; t < kTiles; ++t) {
        char seg[8];
        std::snprintf(seg, sizeof seg, "T%03d", t);
        for (std::size_t a = 0; a < s.NumAtoms(); ++a) {
            std::string line(s.Line(a));
            line.resize(80, ' ');
            line.replace(72, 4, seg);
            out.AddAtom(line, s.vXyz[3 * a] + TileOffset(t, 0), s.vXyz[3 * a + 1] + TileOffset(t, 1),
                        s.vXyz[3 * a + 2] + TileOffset(t, 2));
        }
    }
    return out;
}

// Frame f of the large system: copy t shows real frame (f + 7 t) mod 98,
// shifted to its grid place, with a small deterministic perturbation.
inline void TiledFrame(const Adk& adk, int32_t f, std::vector<float>& xyz)
{
    const std::size_t n = adk.s.NumAtoms();
    xyz.resize(3 * n * kTiles);
    std::mt19937 rng(static_cast<unsigned>(f) * 2654435761u + 17u);
    std::normal_distribution<float> g(0.0f, 0.05f);
    for (int t = 0; t < kTiles; ++t) {
        const auto& src = adk.frames[static_cast<std::size_t>((f + 7 * t) % static_cast<int32_t>(adk.frames.size()))];
        float* dst = xyz.data() + 3 * n * static_cast<std::size_t>(t);
        for (std::size_t k = 0; k < 3 * n; ++k) dst[k] = src[k] + TileOffset(t, static_cast<int>(k % 3)) + g(rng);
    }
}

}  // namespace tiledadk
