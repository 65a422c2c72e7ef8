// Writing CHARMM dcd trajectories (reading them: structure/dcdreader.h).
//
// Writing produces a CHARMM dcd in the machine's byte order with 32-bit
// markers, keeping the time fields and the unit cell of a source header.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "structure/dcdreader.h"
#include "zendok/outfile.h"

class DcdWriter {
public:
    // Creates the file with a header based on `like` (time fields, unit-cell
    // flag); the frame count is filled in by Close.
    DcdWriter(const std::string& path, const DcdHeader& like, int32_t numAtoms, const std::string& title);
    void WriteFrame(const std::vector<float>& xyz, const std::array<double, 6>& cell);
    // The bytes of one frame's records as WriteFrame writes them: EncodeFrame
    // puts them at `out` (FrameBytes() of room) and may run on several
    // threads at once; WriteEncoded writes `frames` such frames in a row.
    std::size_t FrameBytes() const;
    void EncodeFrame(const std::vector<float>& xyz, const std::array<double, 6>& cell, unsigned char* out) const;
    void WriteEncoded(const unsigned char* bytes, int32_t frames);
    // Completes the header and renames the file into place.
    void Close();
    int32_t Frames() const { return frames_; }

private:
    void Marker(int32_t v);

    ZdOutFile out_;
    bool unitCell_ = false;
    int32_t natoms_ = 0;
    int32_t frames_ = 0;
    std::vector<unsigned char> frame_;
};
