/*
 * Turns PDB text into structures, writes coordinates back into fixed columns, and opens dcd or PDB
 * trajectories. LoadStructure and StructureOfText share ZdStructureReader::Read, which keeps the
 * text, offsets into it and a separate coordinate array; Line and Rec cut fields from that text
 * later. On the way out, StructurePdbText and ConvertPdbFile build their atom lines with
 * AppendAtomLine. ZdTrajectory::Open must precede the frame reads: it picks the format once, and
 * whether dcd_ is set then sends each read to the DcdReader or to the PDB frames held in memory.
 */
#include "zendok/structure.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>

#include "util/error.h"
#include "structure/pdbfile.h"
#include "zendok/outfile.h"

namespace {

std::vector<std::string> ReadLines(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) Fail("unable to read file: " + path);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        // Binary mode leaves the carriage return of a CRLF line end in place, so it is dropped
        // here.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    // getline stops the loop both at the end of the file and on a read error; only bad() tells a
    // broken read from a complete one.
    if (in.bad()) Fail("unable to read file: " + path);
    return lines;
}

std::string ReadText(const std::string& path) { return PdbFileText(path, "unable to read file: " + path); }

// The blank after MODEL is part of the match so that a longer word such as "MODELS" is not taken;
// a bare "MODEL" is too short for that test and gets its own.
bool IsModelLine(const std::string& l) { return l.compare(0, 6, "MODEL ") == 0 || l == "MODEL"; }

// A coordinate that is not a number would be read as 0, one too large for
// its columns could not be written back: the file is refused.
void CheckCoordinates(const std::string& line, std::size_t index, const std::string& path)
{
    const std::string error = PdbCoordError(line, index + 1, path);
    if (!error.empty()) Fail(error);
}

// The notes of the reading of a structure (its models, the records outside
// them, numbers continued past a wrap).
void PrintNotes(const std::string& path, const PdbReadReport& report)
{
    for (const std::string& note : report.Notes(path)) std::cerr << "zendok: " << note << '\n';
    std::cerr << std::flush;
}

// The atom records of a structure file, every one refused that has a
// coordinate that is no number or does not fit its columns.
PdbReadReport ReadAtoms(const std::string& path, const std::string& text,
                        const std::function<void(const PdbAtom&)>& take)
{
    PdbReadReport report = ReadPdbAtoms(text, path, PdbRecordCheck::Refuse, take, "");
    if (report.iAtoms == 0) Fail(PdbNoAtomsError(path, report.iModels));
    return report;
}

}  // namespace

// The reading of a structure into its kept text.
struct ZdStructureReader {
    // The structure of a file `path` holding `text`, with what the reader found.
    static ZdStructure Read(const std::string& path, std::string text, PdbReadReport& report)
    {
        ZdStructure s;
        s.sPath = path;
        // The text moves to its shared home before parsing, because the offsets stored below are
        // measured from the start of that very buffer.
        s.text_ = std::make_shared<std::string>(std::move(text));
        const std::string& kept = *s.text_;
        const std::size_t room = PdbAtomLineCount(kept);
        s.atoms_.reserve(room);
        s.vXyz.reserve(3 * room);
        report = ReadAtoms(path, kept, [&s, &kept](const PdbAtom& atom) {
            // vXyz and atoms_ grow together and only past this test, so atom a owns vXyz[3a] to
            // vXyz[3a + 2].
            if (!atom.bAltLocPasses) return;
            s.vXyz.push_back(atom.rec.fX);
            s.vXyz.push_back(atom.rec.fY);
            s.vXyz.push_back(atom.rec.fZ);
            // Stored as an offset, not a pointer, so it stays valid when the text is copied or
            // reallocated. The line must be a view into `kept` for the subtraction to mean
            // anything.
            s.atoms_.push_back({static_cast<std::size_t>(atom.sLine.data() - kept.data()),
                                static_cast<std::uint32_t>(atom.sLine.size()), atom.iNumberOffset});
        });
        // ReadAtoms has already refused a file with no atom records; this catches one whose
        // records all fail the alternate-location test.
        if (s.atoms_.empty()) Fail(PdbNoAtomsError(path, report.iModels));
        return s;
    }
};

PdbAtomRecord ZdStructure::Rec(std::size_t a) const
{
    // The coordinates come from vXyz, not from the columns of the line, so a caller that changes
    // vXyz sees the change here.
    PdbAtomRecord rec;
    ReadPdbAtomRecord(Line(a), rec, {vXyz[3 * a], vXyz[3 * a + 1], vXyz[3 * a + 2]});
    if (atoms_[a].offset != 0) rec.sResNum = PdbContinuedNumber(rec.sResNum, atoms_[a].offset);
    return rec;
}

void ZdStructure::AddAtom(std::string_view line, float x, float y, float z)
{
    // A text shared with a copy of the structure is copied before it grows.
    if (text_.use_count() > 1) text_ = std::make_shared<std::string>(*text_);
    // The start is the text size before the line is appended, so this must come first. Offset 0
    // makes Rec leave the residue number as written.
    atoms_.push_back({text_->size(), static_cast<std::uint32_t>(line.size()), 0});
    *text_ += line;
    vXyz.insert(vXyz.end(), {x, y, z});
}

ZdStructure LoadStructure(const std::string& path)
{
    PdbReadReport report;
    ZdStructure s = ZdStructureReader::Read(path, ReadText(path), report);
    PrintNotes(path, report);
    return s;
}

ZdStructure StructureOfText(const std::string& path, std::string text)
{
    PdbReadReport report;
    return ZdStructureReader::Read(path, std::move(text), report);
}

namespace {

// Writes the 8 columns of one coordinate (FormatPdbCoord) at `to`.
void PutPdbCoord(float v, char* to)
{
    if (!std::isfinite(v)) Fail("coordinate is not a finite number");
    // to_chars writes the digits printf's "%.*f" writes; they stand at the
    // right of the columns, as "%8.*f" pads them.
    char buf[64];
    // Tries three decimals, then fewer until the text fits: 12.5 becomes "12.500" behind two
    // blanks, while 12345.678 needs nine characters at three decimals and is written "12345.68".
    // At zero decimals there is no point either, which leaves all eight columns for sign and
    // digits.
    for (int dec = 3; dec >= 0; --dec) {
        const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, static_cast<double>(v), std::chars_format::fixed, dec);
        const auto n = static_cast<std::size_t>(end - buf);
        if (ec == std::errc() && n <= 8) {
            std::memset(to, ' ', 8 - n);
            std::memcpy(to + (8 - n), buf, n);
            return;
        }
    }
    Fail("coordinate " + std::to_string(v) + " does not fit the PDB columns");
}

}  // namespace

std::string FormatPdbCoord(float v)
{
    std::string text(8, ' ');
    PutPdbCoord(v, text.data());
    return text;
}

void AppendAtomLine(std::string& out, std::string_view line, float x, float y, float z)
{
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Remembers where this record starts, since `out` may already hold others. The pointers below
    // are taken only after the appends, which can reallocate the buffer.
    const std::size_t at = out.size();
    out += line;
    // Padding guarantees that the coordinate columns exist even on a short line; a line longer
    // than 80 characters keeps its tail.
    if (line.size() < 80) out.append(80 - line.size(), ' ');
    // Zero-based offsets 30, 38 and 46 are columns 31, 39 and 47, each field eight wide.
    PutPdbCoord(x, out.data() + at + 30);
    PutPdbCoord(y, out.data() + at + 38);
    PutPdbCoord(z, out.data() + at + 46);
}

std::vector<float> WrittenCoordinates(const std::vector<float>& xyz)
{
    std::vector<float> out(xyz.size());
    char field[8];
    for (std::size_t k = 0; k < xyz.size(); ++k) {
        PutPdbCoord(xyz[k], field);
        // The field has no terminating null, so the view carries its length. A value that lost
        // decimals comes back rounded: 12345.678 returns as about 12345.68.
        out[k] = PdbCoordField(std::string_view(field, sizeof field), 0);
    }
    return out;
}

std::string FormatAtomLine(std::string_view line, float x, float y, float z)
{
    std::string out;
    AppendAtomLine(out, line, x, y, z);
    return out;
}

std::string StructurePdbText(const ZdStructure& s, const std::vector<float>& xyz, const std::vector<std::size_t>* subset)
{
    // The coordinates must cover the whole structure even when a subset is written, because `put`
    // indexes them by structure atom. Subset entries must be below NumAtoms(); they are written in
    // the order listed, duplicates included.
    if (xyz.size() != 3 * s.NumAtoms()) Fail("coordinates do not match the structure");
    std::string text;
    text.reserve(82 * (subset ? subset->size() : s.NumAtoms()) + 8);
    auto put = [&](std::size_t a) {
        AppendAtomLine(text, s.Line(a), xyz[3 * a], xyz[3 * a + 1], xyz[3 * a + 2]);
        text += '\n';
    };
    if (subset) {
        for (std::size_t a : *subset) put(a);
    } else {
        for (std::size_t a = 0; a < s.NumAtoms(); ++a) put(a);
    }
    text += "END\n";
    return text;
}

void WriteStructurePdb(const std::string& path, const ZdStructure& s, const std::vector<float>& xyz,
                       const std::vector<std::size_t>* subset)
{
    ZdWriteTextFile(path, StructurePdbText(s, xyz, subset));
}

void ConvertPdbFile(const std::string& in, const std::string& out)
{
    const std::string source = ReadText(in);
    // The lines the reader reads, each atom record among them rewritten.
    std::string text;
    // The extra quarter leaves room for padding short atom lines; it only saves reallocations.
    text.reserve(source.size() + source.size() / 4);
    const PdbReadReport report = ReadPdbLines(source, in, PdbRecordCheck::Refuse, [&text](const PdbLine& line) {
        // Unlike the structure reader above, this applies no alternate-location test: each atom
        // record handed over is rewritten.
        if (line.bAtom)
            AppendAtomLine(text, line.sLine, line.fX, line.fY, line.fZ);
        else
            text += line.sLine;
        text += '\n';
    }, "");
    if (report.iAtoms == 0) Fail(PdbNoAtomsError(in, report.iModels));
    PrintNotes(in, report);
    // Written only once the whole input has been accepted, so a refused file produces no output.
    ZdWriteTextFile(out, text);
}

bool LooksLikeDcd(const std::string& path)
{
    std::FILE* fp = std::fopen(path.c_str(), "rb");
    if (fp == nullptr) return false;
    unsigned char b[8] = {};
    std::size_t n = std::fread(b, 1, 8, fp);
    std::fclose(fp);
    if (n < 4) return false;
    // The marker is assembled in both byte orders, so the answer does not depend on the machine:
    // bytes 84 0 0 0 give le = 84, and 0 0 0 84 give be = 84. The top byte is widened to unsigned
    // first to keep the shift out of the sign bit.
    auto le = static_cast<uint32_t>(b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<uint32_t>(b[3]) << 24));
    auto be = static_cast<uint32_t>(b[3] | (b[2] << 8) | (b[1] << 16) | (static_cast<uint32_t>(b[0]) << 24));
    if (le == 84 || be == 84) return true;
    if (n < 8) return false;
    bool zeroHigh = b[4] == 0 && b[5] == 0 && b[6] == 0 && b[7] == 0;
    bool zeroLow = b[0] == 0 && b[1] == 0 && b[2] == 0 && b[3] == 0;
    return (zeroHigh && le == 84) || (zeroLow && b[7] == 84 && b[4] == 0 && b[5] == 0 && b[6] == 0);
}

void ZdTrajectory::Open(const std::string& path, std::size_t expectedAtoms)
{
    path_ = path;
    // Clears what an earlier Open left; a stale dcd_ would send the reads of a PDB trajectory to
    // the old file.
    dcd_.reset();
    pdbFrames_.clear();
    // LooksLikeDcd answers false for a file it cannot open, so that failure is reported here,
    // before a format is chosen.
    std::FILE* fp = std::fopen(path.c_str(), "rb");
    if (fp == nullptr) Fail("unable to read file: " + path);
    std::fclose(fp);
    if (LooksLikeDcd(path)) {
        dcd_ = std::make_unique<DcdReader>();
        dcd_->Open(path, expectedAtoms);
        numFrames_ = dcd_->Header().iNumFrames;
        numAtoms_ = static_cast<std::size_t>(dcd_->Header().iNumAtoms);
    } else {
        // A PDB trajectory: each MODEL block is a frame.
        std::vector<std::string> lines = ReadLines(path);
        std::vector<float> cur;
        bool sawModel = false;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const std::string& line = lines[i];
            CheckCoordinates(line, i, path);
            if (IsModelLine(line)) {
                // A new MODEL closes the frame before it, and a model without atoms adds none.
                // Atoms ahead of the first MODEL are discarded by the clear below.
                if (sawModel && !cur.empty()) pdbFrames_.push_back(std::move(cur));
                cur.clear();
                sawModel = true;
                continue;
            }
            PdbAtomRecord rec;
            if (!ReadPdbAtomRecord(line, rec) || !PassesAltLocTest(rec)) continue;
            cur.push_back(rec.fX);
            cur.push_back(rec.fY);
            cur.push_back(rec.fZ);
        }
        // The last frame has no MODEL after it to close it; in a file with no MODEL record this is
        // the only frame.
        if (!cur.empty()) pdbFrames_.push_back(std::move(cur));
        if (pdbFrames_.empty()) Fail("trajectory file " + path + " is neither a dcd file nor a PDB file with atoms");
        numAtoms_ = pdbFrames_[0].size() / 3;
        // ReadAtoms checks indices against numAtoms_, taken from the first frame, so every frame
        // must have that size.
        for (std::size_t f = 1; f < pdbFrames_.size(); ++f)
            if (pdbFrames_[f].size() != pdbFrames_[0].size())
                Fail("models of PDB trajectory " + path + " differ in atom count");
        numFrames_ = static_cast<int32_t>(pdbFrames_.size());
        pdbHeader_ = DcdHeader{};
        pdbHeader_.iNumFrames = numFrames_;
        pdbHeader_.iNumAtoms = static_cast<int32_t>(numAtoms_);
        pdbHeader_.iSaveFreq = 1;
        pdbHeader_.iStart = 1;
    }
    // An expectedAtoms of 0 turns this check off.
    if (expectedAtoms > 0 && numAtoms_ != expectedAtoms)
        Fail("number of atoms in trajectory " + path + " (" + std::to_string(numAtoms_) +
                                 ") differs from that in the structure (" + std::to_string(expectedAtoms) + ")");
}

void ZdTrajectory::ReadFrame(int32_t i, std::vector<float>& xyz, std::array<double, 6>& cell)
{
    if (dcd_) {
        dcd_->ReadFrame(i, xyz, cell);
        return;
    }
    // Frames are numbered from 0 here but from 1 in the message.
    if (i < 0 || i >= numFrames_) Fail("trajectory " + path_ + ": no frame " + std::to_string(i + 1));
    xyz = pdbFrames_[static_cast<std::size_t>(i)];
    // The PDB branch reads no unit cell, so the caller gets zeros rather than values left from an
    // earlier call.
    cell.fill(0.0);
}

void ZdTrajectory::ReadAtoms(int32_t i, const std::vector<std::size_t>& atoms, std::vector<float>& xyz)
{
    if (dcd_) {
        dcd_->ReadAtoms(i, atoms, xyz);
        return;
    }
    if (i < 0 || i >= numFrames_) Fail("trajectory " + path_ + ": no frame " + std::to_string(i + 1));
    const std::vector<float>& frame = pdbFrames_[static_cast<std::size_t>(i)];
    xyz.resize(3 * atoms.size());
    for (std::size_t k = 0; k < atoms.size(); ++k) {
        if (atoms[k] >= numAtoms_) Fail("trajectory " + path_ + ": no atom " + std::to_string(atoms[k] + 1));
        // The output follows the order of the list: for atoms {5, 2}, xyz[0..2] comes from
        // frame[15..17] and xyz[3..5] from frame[6..8].
        for (std::size_t c = 0; c < 3; ++c) xyz[3 * k + c] = frame[3 * atoms[k] + c];
    }
}
