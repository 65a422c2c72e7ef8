// Bin ranges, matrix files and basins of two-dimensional population surfaces.
//
// A matrix file is gnuplot's nonuniform matrix text form: the first non-empty
// line holds the number of columns and the column coordinates, every further
// non-empty line a row coordinate and the row's cells.
#pragma once

#include <string>
#include <vector>

// The bin values from lower (inclusive, as (lower - step) + step) up to,
// not including, upper, accumulated step by step in single precision. pad
// widens the range by two steps on each side first. A step that is not
// above zero gives an empty list, and the list ends where adding the step
// no longer changes the value.
std::vector<float> MakeRange(bool pad, float lower, float upper, float step);

// Reads a matrix file into its column coordinates (vfVectX), row coordinates
// (vfVectY) and one list of cells per row (vvfMatrix); earlier contents are
// discarded. Throws FatalError "unable to read file: <name>" when the file
// cannot be opened, and refuses a number that is not finite. With `bDebug`
// the coordinates and cells are also printed on standard error, as the basin
// searches below print the largest cell they find.
void LoadMatrixFile(const std::string& fileName, std::vector<float>& vfVectX, std::vector<float>& vfVectY,
                    std::vector<std::vector<float>>& vvfMatrix, bool bDebug);

// One basin {MinX, MaxX, MinY, MaxY, Pop}: the largest cell (first in
// row-major order on ties) with the block of up to three by three cells
// around it and the sum of that block, whose cells are then set to 0. Pop is
// 0 and nothing changes when no cell is above -1.
std::vector<float> FindMaxBin(const std::vector<float>& vfVectX, const std::vector<float>& vfVectY,
                              std::vector<std::vector<float>>& vvfMatrix, bool bDebug);

// As FindMaxBin; the block's cells are set to 0 only when clear is true.
std::vector<float> FindMaxBin2(const std::vector<float>& vfVectX, const std::vector<float>& vfVectY,
                               std::vector<std::vector<float>>& vvfMatrix, bool clear, bool bDebug);

// Writes the basins table of a matrix file: header
// "Basin,MinX,MaxX,MinY,MaxY,Pop", then one line per basin. A count above
// zero asks for exactly that many lines (an empty basin is "<k>,-,-,-,-,-");
// zero or less lists basins until the first one whose population is not
// positive. Throws FatalError "unable to read file: <matrix>" or "unable to
// write to file: <table>"; the table appears complete or not at all.
void WriteBasinsTable(const std::string& tableFile, const std::string& matrixFile, int numOfBasins, bool bDebug);
