// Structures and trajectories as zendok sees them.
//
// The atoms of a structure are the ATOM/HETATM records that the structure
// reader reads (ReadPdbAtoms: the first model of a file of several models,
// with the records outside every MODEL block) and that pass the
// alternate-location test (blank or "A"), in file order; the reader's notes
// go to standard error. It is the same count the trajectory readers of
// tarvelix compare with a dcd header. A trajectory is a dcd file, or a PDB
// file whose models (or, with no MODEL record, whose whole atom set) are its
// frames.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "structure/pdbfile.h"
#include "zendok/dcd.h"

// A structure keeps the text it was read from and, of each atom, where its
// line lies and what the fold rule adds to its residue number: the fields of
// a record are cut from its line when asked for, so that a large structure
// takes little more memory than its text.
struct ZdStructure {
    std::string sPath;
    std::vector<float> vXyz;  // the coordinates of the atoms, x y z per atom
    std::size_t NumAtoms() const { return atoms_.size(); }

    // The atom record line of atom `a`, carriage return removed.
    std::string_view Line(std::size_t a) const
    {
        return std::string_view(*text_).substr(atoms_[a].from, atoms_[a].size);
    }
    // Its fields as the structure reader hands them out, the coordinates
    // those of vXyz.
    PdbAtomRecord Rec(std::size_t a) const;

    // Adds an atom of a structure made in memory: its line (no line end), its
    // residue number as written there, and its coordinates.
    void AddAtom(std::string_view line, float x, float y, float z);

private:
    friend struct ZdStructureReader;
    struct Atom {
        std::size_t from = 0;
        std::uint32_t size = 0;
        std::int64_t offset = 0;  // PdbAtom::iNumberOffset
    };
    std::shared_ptr<std::string> text_ = std::make_shared<std::string>();
    std::vector<Atom> atoms_;
};

// Reads the atoms of a PDB file; throws FatalError when the file
// cannot be read, holds no atom record (in its first model), or holds an
// atom record whose coordinate is not a finite number that fits its columns
// (PdbCoordError).
ZdStructure LoadStructure(const std::string& path);

// The structure LoadStructure reads from a file `path` holding `text`, its
// notes not printed.
ZdStructure StructureOfText(const std::string& path, std::string text);

// The coordinate text of one value in 8 columns: three decimals, fewer when
// the value needs the room; throws for values that do not fit or are not finite.
std::string FormatPdbCoord(float v);

// An atom record in fixed columns: the line padded to 80 characters with the
// coordinates in columns 31-54 replaced.
std::string FormatAtomLine(std::string_view line, float x, float y, float z);

// FormatAtomLine appended to `out`, with no text of its own.
void AppendAtomLine(std::string& out, std::string_view line, float x, float y, float z);

// The coordinates that StructureOfText reads back from StructurePdbText(s,
// xyz), of any structure s: each value written in its columns
// (FormatPdbCoord) and read from them, with no text made or read.
std::vector<float> WrittenCoordinates(const std::vector<float>& xyz);

// Writes the atoms (all, or those listed in `subset`) with coordinates xyz
// (indexed like the structure's atoms) as a PDB file, ending with "END";
// StructurePdbText is the text of that file.
std::string StructurePdbText(const ZdStructure& s, const std::vector<float>& xyz,
                             const std::vector<std::size_t>* subset = nullptr);
void WriteStructurePdb(const std::string& path, const ZdStructure& s, const std::vector<float>& xyz,
                       const std::vector<std::size_t>* subset = nullptr);

// -conv: rewrites a PDB file in fixed columns (atom records padded to 80
// characters, coordinates reformatted, every other line kept without its
// carriage return); of a file of several models, the lines the structure
// reader reads (PdbFirstModelText), the residue columns as written. Throws
// when the input cannot be read, holds no atom, or holds an atom record whose
// coordinate is not a finite number that fits its columns.
void ConvertPdbFile(const std::string& in, const std::string& out);

// A trajectory opened for reading by frame number.
class ZdTrajectory {
public:
    // Opens a dcd or PDB trajectory; `expectedAtoms` > 0 makes a different
    // atom count an error.
    void Open(const std::string& path, std::size_t expectedAtoms);
    int32_t NumFrames() const { return numFrames_; }
    std::size_t NumAtoms() const { return numAtoms_; }
    bool IsDcd() const { return dcd_ != nullptr; }
    // Header of a dcd (defaults for a PDB trajectory).
    const DcdHeader& Header() const { return dcd_ ? dcd_->Header() : pdbHeader_; }
    void ReadFrame(int32_t i, std::vector<float>& xyz, std::array<double, 6>& cell);
    // The coordinates of the listed atoms of frame i (as DcdReader::ReadAtoms).
    void ReadAtoms(int32_t i, const std::vector<std::size_t>& atoms, std::vector<float>& xyz);

private:
    std::string path_;
    std::unique_ptr<DcdReader> dcd_;
    std::vector<std::vector<float>> pdbFrames_;
    DcdHeader pdbHeader_;
    int32_t numFrames_ = 0;
    std::size_t numAtoms_ = 0;
};

// True when the file begins like a dcd (a first record marker of 84).
bool LooksLikeDcd(const std::string& path);
