// The test-only sizes of the tiles of zendok's dense kernels, set for the life
// of one object and put back as they were when the object goes.
#pragma once

#include <type_traits>

#include "zendok/blas_tiles.h"

namespace zdfix {

// Holds the value that Set gives from construction to destruction, and then
// sets again the one that Get read before.
template <auto Get, auto Set>
class ScopedSetting {
public:
    using Value = std::decay_t<decltype(Get())>;

    explicit ScopedSetting(const Value& value) : saved_(Get()) { Set(value); }
    ~ScopedSetting() { Set(saved_); }
    ScopedSetting(const ScopedSetting&) = delete;
    ScopedSetting& operator=(const ScopedSetting&) = delete;

private:
    Value saved_;
};

// Tiles an eighth of the program's on each side: a matrix of a few hundred
// rows then spans several tiles, and a factorisation of a small box reaches
// the tiled Cholesky, solves and rank updates as a large one does at the
// real sizes.
class SmallBlasTiles : public ScopedSetting<&CurrentBlasTileSizes, &SetBlasTileSizes> {
public:
    // Edge 32, Cholesky blocks from order 128, and calls tiled from 8,000
    // multiply-adds (about the real threshold's share of a cube of tiles).
    static constexpr BlasTileSizes kSizes{8.0e3, kTileEdge / 8, kTiledCholeskyOrder / 8};

    SmallBlasTiles() : ScopedSetting(kSizes) {}
};

}  // namespace zdfix
