#include "zendok/structure.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>

#include "util/error.h"
#include "util/pdbfile.h"
#include "zendok/outfile.h"

namespace {

std::vector<std::string> ReadLines(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) Fail("unable to read file: " + path);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    if (in.bad()) Fail("unable to read file: " + path);
    return lines;
}

bool IsModelLine(const std::string& l) { return l.compare(0, 6, "MODEL ") == 0 || l == "MODEL"; }

// A coordinate that is not a number would be read as 0, one too large for
// its columns could not be written back: the file is refused.
void CheckCoordinates(const std::string& line, std::size_t index, const std::string& path)
{
    const std::string error = PdbCoordError(line, index + 1, path);
    if (!error.empty()) Fail(error);
}

// A structure of several models is read as its first model, and says so.
void NoteModels(const std::string& path, const PdbModels& models)
{
    const std::string note = PdbModelsNote(path, models.Count());
    if (!note.empty()) std::cerr << "zendok: " << note << '\n' << std::flush;
}

}  // namespace

ZdStructure LoadStructure(const std::string& path)
{
    ZdStructure s;
    s.sPath = path;
    std::vector<std::string> lines = ReadLines(path);
    PdbModels models;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string& line = lines[i];
        CheckCoordinates(line, i, path);
        PdbAtomRecord rec;
        if (!models.Take(line) || !ReadPdbAtomRecord(line, rec) || !PassesAltLocTest(rec)) continue;
        s.vXyz.push_back(rec.fX);
        s.vXyz.push_back(rec.fY);
        s.vXyz.push_back(rec.fZ);
        s.vRecs.push_back(std::move(rec));
        s.vsLines.push_back(std::move(line));
    }
    if (s.vRecs.empty()) Fail(PdbNoAtomsError(path, models.Count()));
    NoteModels(path, models);
    return s;
}

std::string FormatPdbCoord(float v)
{
    if (!std::isfinite(v)) Fail("coordinate is not a finite number");
    char buf[64];
    for (int dec = 3; dec >= 0; --dec) {
        int n = std::snprintf(buf, sizeof buf, "%8.*f", dec, static_cast<double>(v));
        if (n == 8) return buf;
    }
    Fail("coordinate " + std::to_string(v) + " does not fit the PDB columns");
}

std::string FormatAtomLine(std::string_view line, float x, float y, float z)
{
    std::string out(line);
    if (!out.empty() && out.back() == '\r') out.pop_back();
    if (out.size() < 80) out.resize(80, ' ');
    out.replace(30, 24, FormatPdbCoord(x) + FormatPdbCoord(y) + FormatPdbCoord(z));
    return out;
}

void WriteStructurePdb(const std::string& path, const ZdStructure& s, const std::vector<float>& xyz,
                       const std::vector<std::size_t>* subset)
{
    if (xyz.size() != 3 * s.NumAtoms()) Fail("coordinates do not match the structure");
    std::string text;
    text.reserve(82 * (subset ? subset->size() : s.NumAtoms()) + 8);
    auto put = [&](std::size_t a) {
        text += FormatAtomLine(s.vsLines[a], xyz[3 * a], xyz[3 * a + 1], xyz[3 * a + 2]);
        text += '\n';
    };
    if (subset) {
        for (std::size_t a : *subset) put(a);
    } else {
        for (std::size_t a = 0; a < s.NumAtoms(); ++a) put(a);
    }
    text += "END\n";
    ZdWriteTextFile(path, text);
}

void ConvertPdbFile(const std::string& in, const std::string& out)
{
    std::vector<std::string> lines = ReadLines(in);
    std::string text;
    std::size_t atoms = 0;
    PdbModels models;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        CheckCoordinates(line, i, in);
        if (!models.Take(line)) continue;
        PdbAtomRecord rec;
        if (ReadPdbAtomRecord(line, rec)) {
            text += FormatAtomLine(line, rec.fX, rec.fY, rec.fZ);
            ++atoms;
        } else {
            text += line;
        }
        text += '\n';
    }
    if (atoms == 0) Fail(PdbNoAtomsError(in, models.Count()));
    NoteModels(in, models);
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
    dcd_.reset();
    pdbFrames_.clear();
    std::FILE* fp = std::fopen(path.c_str(), "rb");
    if (fp == nullptr) Fail("unable to read file: " + path);
    std::fclose(fp);
    if (LooksLikeDcd(path)) {
        dcd_ = std::make_unique<DcdReader>();
        dcd_->Open(path);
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
        if (!cur.empty()) pdbFrames_.push_back(std::move(cur));
        if (pdbFrames_.empty()) Fail("trajectory file " + path + " is neither a dcd file nor a PDB file with atoms");
        numAtoms_ = pdbFrames_[0].size() / 3;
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
    if (i < 0 || i >= numFrames_) Fail("trajectory " + path_ + ": no frame " + std::to_string(i + 1));
    xyz = pdbFrames_[static_cast<std::size_t>(i)];
    cell.fill(0.0);
}
