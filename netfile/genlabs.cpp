// -genlabs: labels files from ranges of residues named in a definition file.
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <sstream>
#include <unordered_map>
#include <unordered_set>

#include "netfile/cmd_labels.h"
#include "lifecycle/atomicfile.h"
#include "util/error.h"
#include "util/format.h"
#include "util/smallfiles.h"
#include "util/strings.h"

namespace {

struct DefLine {
    std::int64_t iNumber;  // line number in the file, from 1
    std::vector<std::string> vsFields;
};

// One PDB file of the definition file: its residues, their positions and the
// labels given so far.
struct LabelledPdb {
    std::string sName;
    std::vector<PdbResidue> vResidues;
    std::unordered_map<std::string, std::size_t> mPosition;
    std::vector<std::string> vsLabels;
};

}  // namespace

bool NamesSameFile(const std::string& a, const std::string& b)
{
    std::error_code ec, ecA, ecB;
    if (std::filesystem::equivalent(a, b, ec)) return true;
    const auto pa = std::filesystem::weakly_canonical(a, ecA);
    const auto pb = std::filesystem::weakly_canonical(b, ecB);
    return !ecA && !ecB && pa == pb;
}

void FailIfOutputReplacesInput(const std::string& out, const std::string& in)
{
    if (NamesSameFile(out, in)) Fail("error: output file " + out + " would replace input file " + in);
}

bool ReadLabelInput(const std::string& name, std::string& text, std::string* reason)
{
    std::ifstream in;
    std::string why = OpenToRead(in, name, std::ios::binary);
    if (why.empty()) {
        std::ostringstream ss;
        errno = 0;
        ss << in.rdbuf();
        text = ss.str();
        if (in.bad()) why = std::strerror(errno != 0 ? errno : EIO);
    }
    if (reason != nullptr) *reason = why;
    return why.empty();
}

std::vector<std::string> SplitTextLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t from = 0;
    while (from < text.size()) {
        std::size_t end = text.find('\n', from);
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(from, end - from));
        from = end + 1;
    }
    return lines;
}

namespace {

std::string LineText(std::int64_t number)
{
    return std::to_string(number);
}

}  // namespace

std::vector<PdbResidue> ReadPdbResidues(const std::string& pdbText, bool altLocFilter, PdbReadNotes* notes,
                                        const std::string& pdbFile)
{
    std::vector<PdbResidue> residues;
    std::unordered_set<std::string> seen;
    PdbReadReport report = ReadPdbAtoms(pdbText, pdbFile, PdbRecordCheck::None, [&](const PdbAtom& atom) {
        // A record that ends just before its alternate location has an
        // empty one, which is neither blank nor "A"; shorter records read
        // their missing columns as blank.
        const std::string_view line = atom.sLine;
        if (altLocFilter && (line.size() == 16 || (line.size() > 16 && line[16] != ' ' && line[16] != 'A'))) return;
        std::string id = MakeNodeId(atom.rec);
        if (!seen.insert(id).second) return;
        residues.push_back({std::move(id), PdbResidueCode1(atom.rec.sResName)});
    });
    if (notes) notes->report = std::move(report);
    return residues;
}

void PrintPdbReadNotes(const std::string& pdbFile, const PdbReadNotes& notes, bool withFolds)
{
    for (const std::string& note : notes.report.Notes(pdbFile)) std::cerr << note << '\n';
    if (withFolds)
        for (const std::string& warning : notes.report.FoldWarnings()) std::cerr << warning << '\n';
    std::cerr.flush();
}

namespace {

// The label ranges of a definition file and the PDB files they name, in
// order of first mention.
struct LabelDefinitions {
    std::vector<DefLine> defLines;
    std::vector<LabelledPdb> pdbs;
    std::unordered_map<std::string, std::size_t> pdbIndex;
};

// Every line that is not skipped must hold five fields; this is checked for
// the whole file before any PDB file is opened.
LabelDefinitions ReadLabelDefinitions(const std::string& defFile, const std::string& defText)
{
    LabelDefinitions d;
    std::int64_t number = 0;
    for (const std::string& line : SplitTextLines(defText)) {
        ++number;
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> fields = Split(line, "");
        if (fields.size() != 5)
            Fail("error: line #" + LineText(number) + " in definition file " + defFile +
                 " has more than 5 fields.\nvalid format is:\n"
                 "pdb_file   first_rid   last_rid  lab_text   first_lab_num");
        if (d.pdbIndex.emplace(fields[0], d.pdbs.size()).second) d.pdbs.push_back({fields[0], {}, {}, {}});
        d.defLines.push_back({number, std::move(fields)});
    }
    if (d.defLines.empty()) Fail("error: labels definition file " + defFile + " defines no label range");
    return d;
}

// Each labels file is named after its PDB file, in the working directory:
// two PDB files of one base name, or a name that would replace one of the
// input files, are refused before anything is read.
std::vector<std::string> LabelsFileNames(const std::vector<LabelledPdb>& pdbs, const std::string& defFile)
{
    std::vector<std::string> labNames;
    std::unordered_map<std::string, std::size_t> labOwner;
    for (std::size_t i = 0; i < pdbs.size(); ++i) {
        std::string base = BaseName(pdbs[i].sName), ext = ".lab";
        const std::string lab = MakeFileName(base, ext);
        const auto [it, fresh] = labOwner.emplace(lab, i);
        if (!fresh)
            Fail("error: pdb files " + pdbs[it->second].sName + " and " + pdbs[i].sName + " of definition file " +
                 defFile + " would both write labels file " + lab);
        if (NamesSameFile(lab, defFile)) Fail("error: labels file " + lab + " would replace input file " + defFile);
        labNames.push_back(lab);
    }
    for (std::size_t i = 0; i < pdbs.size(); ++i)
        for (const LabelledPdb& other : pdbs)
            if (NamesSameFile(labNames[i], other.sName))
                Fail("error: labels file " + labNames[i] + " would replace input file " + other.sName);
    return labNames;
}

// Each PDB file is read once, whatever the number of lines naming it.
void ReadLabelledPdbs(std::vector<LabelledPdb>& pdbs)
{
    for (LabelledPdb& pdb : pdbs) {
        std::string text;
        if (!ReadLabelInput(pdb.sName, text)) Fail("error: unable to read pdb file: " + pdb.sName);
        PdbReadNotes notes;
        pdb.vResidues = ReadPdbResidues(text, true, &notes, pdb.sName);
        PrintPdbReadNotes(pdb.sName, notes, true);
        for (std::size_t i = 0; i < pdb.vResidues.size(); ++i) pdb.mPosition.emplace(pdb.vResidues[i].sNodeId, i);
        pdb.vsLabels.assign(pdb.vResidues.size(), std::string());
    }
}

// The number of the first label of a range of `count` residues, or -1 when
// the field is no integer >= 0 or the numbers of the range would pass what a
// label number can be.
std::int64_t FirstLabelNumber(const std::string& firstNum, std::size_t count)
{
    if (!IsInteger(firstNum)) return -1;
    const char* b = firstNum.data() + (firstNum[0] == '+' ? 1 : 0);
    const char* e = firstNum.data() + firstNum.size();
    std::int64_t value = 0;
    const auto [ptr, ec] = std::from_chars(b, e, value);
    if (ec == std::errc() && ptr == e && value >= 0 &&
        value <= std::numeric_limits<std::int64_t>::max() - static_cast<std::int64_t>(count))
        return value;
    return -1;
}

// Gives the residues of one definition line their labels.
void ApplyLabelRange(const DefLine& def, LabelDefinitions& d, const std::string& defFile)
{
    const std::string n = LineText(def.iNumber);
    const std::string& pdbName = def.vsFields[0];
    const std::string& first = def.vsFields[1];
    const std::string& last = def.vsFields[2];
    const std::string& label = def.vsFields[3];
    const std::string& firstNum = def.vsFields[4];
    LabelledPdb& pdb = d.pdbs[d.pdbIndex.at(pdbName)];
    if (LabelBreaksCharsRule(label))
        Fail("error: invalid label " + label + " defined in line #" + n + " in definition file " + defFile + ": " +
             kLabelCharsRule + " ");
    const auto firstAt = pdb.mPosition.find(first);
    if (firstAt == pdb.mPosition.end())
        Fail("error: first residue " + first + " of label " + label + " defined in line #" + n +
             " in definition file " + defFile + " is not present in pdb file " + pdbName);
    const auto lastAt = pdb.mPosition.find(last);
    if (lastAt == pdb.mPosition.end())
        Fail("error: last residue " + last + " of label " + label + " defined in line #" + n +
             " in definition file " + defFile + " is not present in pdb file " + pdbName);
    if (firstAt->second > lastAt->second)
        Fail("error: invalid label range in line #" + n + "; in pdb file " + pdbName + " first residue " + first +
             " comes after last residue " + last);
    const std::int64_t start = FirstLabelNumber(firstNum, lastAt->second - firstAt->second + 1);
    if (start < 0)
        Fail("error: line #" + n + " in definition file " + defFile +
             " has an invalid 5th field: must be an integer >= 0, " + firstNum + " passed");
    for (std::size_t i = firstAt->second; i <= lastAt->second; ++i) {
        if (!pdb.vsLabels[i].empty())
            Fail("error: residue " + pdb.vResidues[i].sNodeId + " in the range defined in line #" + n +
                 " for label " + label + " has been already assigned to another label range");
        pdb.vsLabels[i] = label + std::to_string(start + static_cast<std::int64_t>(i - firstAt->second));
    }
}

// The label of a residue that no range holds: the PDB base name and "_"
// before its id.
std::string OutsideLabel(const LabelledPdb& pdb, std::size_t i)
{
    return BaseName(pdb.sName) + "_" + pdb.vResidues[i].sNodeId;
}

// A residue outside every range must get a label a labels file may hold (a
// PDB file name or a negative residue number with a minus would not): such a
// residue is refused before any labels file is written.
void CheckOutsideLabels(const std::vector<LabelledPdb>& pdbs)
{
    for (const LabelledPdb& pdb : pdbs)
        for (std::size_t i = 0; i < pdb.vResidues.size(); ++i) {
            if (!pdb.vsLabels[i].empty()) continue;
            const std::string label = OutsideLabel(pdb, i);
            if (LabelBreaksCharsRule(label))
                Fail("error: residue " + pdb.vResidues[i].sNodeId + " of pdb file " + pdb.sName +
                     " is in no label range and would get the label " + label + ": " + kLabelCharsRule +
                     "; give it a range or copy the pdb file under a name without them");
        }
}

// One labels file per PDB file: every residue with its label, or with its
// outside label when no range holds it.
void WriteLabelsFiles(const std::vector<LabelledPdb>& pdbs, const std::vector<std::string>& labNames)
{
    for (std::size_t p = 0; p < pdbs.size(); ++p) {
        const LabelledPdb& pdb = pdbs[p];
        std::string text;
        for (std::size_t i = 0; i < pdb.vResidues.size(); ++i) {
            const std::string& id = pdb.vResidues[i].sNodeId;
            text += id;
            if (id.size() < 15) text.append(15 - id.size(), ' ');
            text += ' ';
            text += pdb.vsLabels[i].empty() ? OutsideLabel(pdb, i) : pdb.vsLabels[i];
            text += '\n';
        }
        const std::string& labName = labNames[p];
        WriteTextOrFail(labName, text, [&labName](AtomicWrite, const std::string& why) {
            return "error: unable to write labels file " + labName + ": " + why;
        });
    }
}

}  // namespace

int CmdGenLabs(std::vector<std::string> words)
{
    if (words.size() != 1) Fail("error: -genlabs needs a single labels definition file as parameter");
    const std::string defFile = words[0];
    std::string defText;
    if (std::string why; !ReadLabelInput(defFile, defText, &why))
        Fail("error: unable to read labels definition file " + defFile + ": " + why);
    LabelDefinitions d = ReadLabelDefinitions(defFile, defText);
    const std::vector<std::string> labNames = LabelsFileNames(d.pdbs, defFile);
    ReadLabelledPdbs(d.pdbs);
    for (const DefLine& def : d.defLines) ApplyLabelRange(def, d, defFile);
    CheckOutsideLabels(d.pdbs);
    WriteLabelsFiles(d.pdbs, labNames);
    return 0;
}
