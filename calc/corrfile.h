// Correlation pairs files: one pair of nodes per line, the node names in
// fields 3 and 4 and the correlation in field 5.
#pragma once

#include <map>
#include <string>

#include "network/vgrclass.h"
#include "util/corrpairsmap.h"

// Reads a correlation pairs file into a map from link key to correlation:
// labels applied, absolute values when `useAbs`, values at or below `floor`
// dropped, pairs on one key combined by `sharedMode` ("sum", "avg" or "max";
// any other mode sums). Lines holding "#", empty lines, lines with fewer
// than five fields and lines naming one node twice are skipped. The file is
// read in large blocks, each line taken from the block without copying it. An
// unreadable file throws "error: unable to open corr file: <name>: <reason>"
// (status 1); a line whose correlation is no finite number (inf, -inf, nan,
// a value beyond the range of a float), which no network may hold, throws
// "error: invalid or corrupted file: <name>: line <n>: the correlation
// <field> is not a number". The lines of a large file are split on up to `threads`
// threads; the map is the same on any count.
CorrPairsMap LoadCorrFile(std::string fileName, bool useAbs, const std::map<std::string, std::string>& labels,
                          float floor, const std::string& sharedMode, int threads = 1);

// The size from which a block of a pairs file is split on threads; smaller
// ones are read on the calling thread alone.
inline constexpr std::size_t kCorrSplitBytes = std::size_t{1} << 20;

// LoadCorrFile reading blocks of `blockBytes` instead of its own (8 MiB, 32
// MiB on threads), each split on threads from `splitBytes`: the same map on
// any block and split size, so that a small file shows the edges of many
// blocks and of their pieces.
CorrPairsMap LoadCorrFileInBlocks(const std::string& fileName, bool useAbs,
                                  const std::map<std::string, std::string>& labels, float floor,
                                  const std::string& sharedMode, int threads, std::size_t blockBytes,
                                  std::size_t splitBytes = kCorrSplitBytes);

// LoadCorrFile of a pairs file that a zendok run wrote into a scratch
// directory: the file is removed as soon as it is read, so that it holds no
// room in TMPDIR while the map is finished and the run goes on.
CorrPairsMap LoadScratchCorrFile(const std::string& fileName, bool useAbs,
                                 const std::map<std::string, std::string>& labels, float floor,
                                 const std::string& sharedMode, int threads);

