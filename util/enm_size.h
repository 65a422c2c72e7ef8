// The size of an elastic network, as tarvelix and zendok agree on it.
//
// The correlations of an elastic network are taken over its lowest internal
// modes 1..last (those that are no rigid-body motion). A network of n atoms
// has at most 3n - 6 of them, and zendok builds none on fewer than three
// atoms. tarvelix checks this count before it starts zendok; what only the
// network itself shows (pieces too far apart to be sprung together, floppy
// modes) zendok reports with its own exit status.
#pragma once

#include <algorithm>
#include <cstdint>

// The fewest atoms an elastic network is built on.
inline constexpr std::int64_t kEnmMinAtoms = 3;

// The fewest atoms whose network can have `lastMode` internal modes.
constexpr std::int64_t EnmMinAtoms(std::int64_t lastMode)
{
    return std::max<std::int64_t>(kEnmMinAtoms, (lastMode + 6 + 2) / 3);
}

// The exit status of a zendok elastic-network run whose network has fewer
// internal modes than the correlations ask for, or too few atoms: a property
// of the structure, not a failure of the run.
inline constexpr int kZendokTooFewModesStatus = 4;
