// Tiles an eighth of the program's on each side, for the life of one object:
// a matrix of a few hundred rows then spans several tiles, and a
// factorisation of a small box reaches the tiled Cholesky, solves and rank
// updates as a large one does at the real sizes.
#pragma once

#include "zendok/blas_tiles.h"

namespace zdfix {

class SmallBlasTiles {
public:
    // Edge 32, Cholesky blocks from order 128, and calls tiled from 8,000
    // multiply-adds (about the real threshold's share of a cube of tiles).
    static constexpr BlasTileSizes kSizes{8.0e3, kTileEdge / 8, kTiledCholeskyOrder / 8};

    SmallBlasTiles() : saved_(CurrentBlasTileSizes()) { SetBlasTileSizes(kSizes); }
    ~SmallBlasTiles() { SetBlasTileSizes(saved_); }
    SmallBlasTiles(const SmallBlasTiles&) = delete;
    SmallBlasTiles& operator=(const SmallBlasTiles&) = delete;

private:
    BlasTileSizes saved_;
};

}  // namespace zdfix
