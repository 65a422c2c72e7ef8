// Reading CHARMM / NAMD / X-PLOR dcd trajectories, for zendok's runs and for
// the header check of tarvelix's trajectory road.
//
// Reading accepts either byte order and 32- or 64-bit Fortran record markers,
// with or without the unit-cell record of each frame. The frame count is
// taken from the file size (writers often leave the header count stale); a
// file whose size is not a whole number of frames has a truncated last frame
// and is rejected. Files with fixed atoms are rejected. Every failure throws
// FatalError with a one-line message; nothing is read past the end.
//
// Frames are read a block of about a megabyte at a time, each block in one
// call straight into the reader's buffer, and the coordinates taken from
// there; only a regular file is read.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct DcdHeader {
    bool bSwapped = false;      // file byte order differs from the machine's
    bool b64BitMarkers = false; // record markers are 8 bytes
    bool bCharmm = true;        // CHARMM/NAMD layout (control word 20 non-zero); else X-PLOR
    bool bUnitCell = false;     // each frame starts with a 6-double unit-cell record
    bool b4D = false;           // each frame carries a fourth coordinate record
    int32_t iHeaderFrames = 0;  // frame count as written in the header
    int32_t iNumFrames = 0;     // frames actually present
    int32_t iStart = 0;         // first step
    int32_t iSaveFreq = 0;      // steps between frames
    int32_t iNumSteps = 0;
    int32_t iNumFixed = 0;
    int32_t iCharmmVersion = 0;
    double dDelta = 0.0;        // time step in AKMA units
    int32_t iNumAtoms = 0;
    std::vector<std::string> vsTitles;
};

// AKMA time unit in picoseconds.
constexpr double kAkmaPs = 0.0488882129;

class DcdReader {
public:
    DcdReader() = default;
    ~DcdReader();
    DcdReader(const DcdReader&) = delete;
    DcdReader& operator=(const DcdReader&) = delete;

    // Opens the file and parses its header; throws on any fault. A header
    // whose atom count is not that of the coordinate records (their markers
    // give 4 bytes an atom) is damaged: the message names both counts, and
    // the atoms of the structure the trajectory is read for when given
    // (structureAtoms > 0).
    void Open(const std::string& path, std::size_t structureAtoms = 0);
    const DcdHeader& Header() const { return hdr_; }
    // Reads frame i (0-based) into xyz (x0 y0 z0 x1 ...); cell gets the unit
    // cell (a, gamma, b, beta, alpha, c as stored) or zeros.
    void ReadFrame(int32_t i, std::vector<float>& xyz, std::array<double, 6>& cell);
    // Reads the coordinates of the listed atoms (0-based, in list order,
    // repeats allowed) of frame i into xyz (x y z of each in turn), checking
    // the frame's records as ReadFrame does.
    void ReadAtoms(int32_t i, const std::vector<std::size_t>& atoms, std::vector<float>& xyz);

private:
    // The stages of Open, in file order: byte order and marker size from the
    // first marker, the control record, the titles, the atom count and the
    // first coordinate record's length, then the frame count from the file
    // size.
    void DetectLayout();
    void ReadControlRecord();
    void ReadTitleRecord();
    void ReadAtomCountRecord();
    void CheckRecordAtomCount(std::size_t structureAtoms);
    void CountFrames();
    int64_t ReadMarker();
    void ReadExact(void* buf, std::size_t n);
    void ExpectMarker(int64_t value, const char* what);
    bool ReadAt(void* buf, std::size_t n, int64_t offset) const;
    // The bytes of frame i, from the block read last or a block read now.
    const unsigned char* FrameBytes(int32_t i);
    // The record marker at p, which then stands past it.
    int64_t MarkerAt(const unsigned char*& p) const;
    // Checks the records of frame i, reads its unit cell into cell and
    // returns the start of each of its three coordinate blocks.
    std::array<const unsigned char*, 3> FrameRecords(int32_t i, std::array<double, 6>& cell);
    void Close();

    std::string path_;
    int fd_ = -1;
    std::size_t size_ = 0;
    std::size_t pos_ = 0;                 // where the header is read next
    std::vector<unsigned char> block_;    // frames blockFirst_ .. blockFirst_ + blockFrames_ - 1
    int32_t blockFirst_ = -1;
    int32_t blockFrames_ = 0;
    DcdHeader hdr_;
    int64_t firstFrameOffset_ = 0;
    int64_t frameBytes_ = 0;
};

// The header of a dcd file as `zendok -head` reports it: the file opened
// (DcdReader::Open) and, when its frames carry a unit cell, the first
// frame's cell read into `firstCell` (zeros otherwise); throws as they do.
DcdHeader ReadDcdHead(const std::string& path, std::array<double, 6>& firstCell);
