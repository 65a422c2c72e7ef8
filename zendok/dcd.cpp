/*
 * Lays out a trajectory as records, each enclosed by its byte length before and after. The
 * constructor writes the header, title and atom count; frames follow through one encoder, and
 * Close comes last because the frame count is known only then.
 */
#include "zendok/dcd.h"

#include <algorithm>
#include <cstring>

#include "util/error.h"

DcdWriter::DcdWriter(const std::string& path, const DcdHeader& like, int32_t numAtoms, const std::string& title)
    : out_(path), unitCell_(like.bUnitCell), natoms_(numAtoms)
{
    int32_t ic[20] = {};
    ic[1] = like.iStart;
    ic[2] = like.iSaveFreq;
    ic[3] = like.iNumSteps;
    float d = static_cast<float>(like.dDelta);
    // Copies the float's bits unconverted; assigning it would truncate 0.5 to 0.
    std::memcpy(&ic[9], &d, 4);
    ic[10] = unitCell_ ? 1 : 0;
    ic[19] = 24;
    Marker(84);
    out_.Write("CORD", 4);
    out_.Write(ic, sizeof ic);
    Marker(84);
    char line[80];
    std::memset(line, ' ', 80);
    // Longer titles are cut at 80 bytes, shorter ones stay padded with blanks.
    std::memcpy(line, title.data(), std::min<std::size_t>(80, title.size()));
    Marker(84);
    int32_t one = 1;
    out_.Write(&one, 4);
    out_.Write(line, 80);
    Marker(84);
    Marker(4);
    out_.Write(&numAtoms, 4);
    Marker(4);
}

void DcdWriter::Marker(int32_t v) { out_.Write(&v, 4); }

std::size_t DcdWriter::FrameBytes() const
{
    // Each record carries 8 bytes of markers: 10 atoms with a cell take 56 + 3 * 48 = 200 bytes.
    return (unitCell_ ? 56 : 0) + 3 * (8 + 4 * static_cast<std::size_t>(natoms_));
}

void DcdWriter::EncodeFrame(const std::vector<float>& xyz, const std::array<double, 6>& cell, unsigned char* out) const
{
    const std::size_t n = static_cast<std::size_t>(natoms_);
    if (xyz.size() != 3 * n) Fail("dcd writer: frame has a wrong atom count");
    auto put = [&out](const void* data, std::size_t size) {
        std::memcpy(out, data, size);
        out += size;
    };
    if (unitCell_) {
        const int32_t m = 48;
        put(&m, 4);
        put(cell.data(), 48);
        put(&m, 4);
    }
    const int32_t m = 4 * natoms_;
    for (std::size_t c = 0; c < 3; ++c) {
        put(&m, 4);
        // Gathers one axis from the interleaved xyz triples.
        for (std::size_t a = 0; a < n; ++a) put(&xyz[3 * a + c], 4);
        put(&m, 4);
    }
}

void DcdWriter::WriteEncoded(const unsigned char* bytes, int32_t frames)
{
    out_.Write(bytes, FrameBytes() * static_cast<std::size_t>(frames));
    frames_ += frames;
}

void DcdWriter::WriteFrame(const std::vector<float>& xyz, const std::array<double, 6>& cell)
{
    frame_.resize(FrameBytes());
    EncodeFrame(xyz, cell, frame_.data());
    WriteEncoded(frame_.data(), 1);
}

void DcdWriter::Close()
{
    // Offset 8 skips the marker and "CORD", landing on ic[0], left zero until now.
    out_.Patch(8, &frames_, 4);
    out_.Commit();
}
