// -msa2labs: labels files from a multiple sequence alignment, so that the
// residues of different structures in one alignment column share a label.
#include <array>
#include <cctype>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "netfile/cmd_labels.h"
#include "lifecycle/atomicfile.h"
#include "util/error.h"
#include "util/format.h"
#include "util/options.h"
#include "util/strings.h"
#include "lifecycle/writefailure.h"

namespace {

// Turns an alignment into one labels file per structure and a summary table across them. The
// alignment is read and checked first, then each column gets a consensus label from all sequences
// together. Each structure's residues are matched to their sequence's letters and take the column
// labels, while the remaining residues take ligand labels from a counter shared by the whole run.
// The vectors of sequences, labels files, texts and label maps are parallel, so their order must
// stay the same. Writing starts only when every text but the summary's is made.
const char* const kSummaryFile = "msa_to_labs_summary.csv";

// One sequence of the alignment: its id, the structure file it names and
// its aligned text.
struct AlignedSeq {
    std::string sId;
    std::string sPdbFile;
    std::string sText;
};

// Returns the sequences in file order; that order later fixes the summary's columns and the
// numbering of the ligand labels.
std::vector<AlignedSeq> ReadAlignment(const std::string& msaFile, const std::map<std::string, std::string>& seq2Pdb)
{
    std::string text;
    if (std::string why; !ReadLabelInput(msaFile, text, &why))
        Fail("error: unable to open msa file " + msaFile + ": " + why);
    std::vector<AlignedSeq> seqs;
    std::unordered_set<std::string> ids;
    for (const std::string& line : SplitTextLines(text)) {
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '>') {
            std::string id = line.substr(1);
            if (StrContains(id, " ")) {
                const std::vector<std::string> words = Split(id, "");
                id = words.empty() ? std::string() : words[0];
            }
            // The id is cut at the first blank and then at the first bar, so ">1GZM|A opsin" gives
            // "1GZM". The duplicate check and the lookup in seq2Pdb both use this short form, so
            // ">1GZM|A" and ">1GZM|B" in one file count as the same id and end the run.
            if (const std::size_t bar = id.find('|'); bar != std::string::npos) id = id.substr(0, bar);
            if (!ids.insert(id).second) Fail("error: sequence id " + id + " appears twice in msa file " + msaFile);
            const auto mapped = seq2Pdb.find(id);
            // Without a mapping the id itself serves as the structure's file name, so it must then
            // end in .pdb or .PDB to pass LabFileName.
            seqs.push_back({id, mapped != seq2Pdb.end() ? mapped->second : id, {}});
            continue;
        }
        // Text before the first header belongs to no sequence.
        if (seqs.empty()) continue;
        // A sequence may span several lines, which are joined here. Asterisks are dropped before
        // the lengths are compared, so they take up no column; gaps stay, as they hold the column
        // positions.
        for (char c : line)
            if (c != '*') seqs.back().sText += c;
    }
    if (seqs.empty()) Fail("error: msa file " + msaFile + " holds no sequence");
    return seqs;
}

// The name of a structure's labels file: a final ".pdb" or ".PDB" of its
// base name becomes ".lab", beside the structure file.
std::string LabFileName(const std::string& pdbFile)
{
    // Only the base name is tested, and it needs at least one character before the ending:
    // "dir/1gzm.pdb" gives "dir/1gzm.lab", while "dir/.pdb" is refused.
    const std::size_t slash = pdbFile.rfind('/');
    const std::string base = slash == std::string::npos ? pdbFile : pdbFile.substr(slash + 1);
    if (base.size() <= 4 || (base.compare(base.size() - 4, 4, ".pdb") != 0 &&
                             base.compare(base.size() - 4, 4, ".PDB") != 0))
        Fail("error: pdb file name " + pdbFile + " does not end in .pdb or .PDB: unable to name its labels file");
    return pdbFile.substr(0, pdbFile.size() - 4) + ".lab";
}

// Fills labs with one name per sequence, in the order of seqs, which MsaToLabels relies on when it
// pairs names with texts by index. It runs before any structure is read, so a bad alignment or a
// clash of names ends the run early.
void CheckAlignment(const std::string& msaFile, const std::vector<AlignedSeq>& seqs, std::vector<std::string>& labs)
{
    std::unordered_map<std::string, std::string> owner;
    for (const AlignedSeq& s : seqs) {
        // Equal lengths are a precondition of LabelStructure, which indexes each text by the
        // columns of the first sequence without a bounds check.
        if (s.sText.size() != seqs.front().sText.size())
            Fail("error: sequence " + s.sId + " of msa file " + msaFile + " has " + std::to_string(s.sText.size()) +
                 " aligned letters, the first sequence has " + std::to_string(seqs.front().sText.size()));
        // When the file name is already taken, emplace keeps the earlier entry, so the message can
        // name both sequences.
        const auto [it, fresh] = owner.emplace(s.sPdbFile, s.sId);
        if (!fresh)
            Fail("error: sequences " + it->second + " and " + s.sId + " of msa file " + msaFile +
                 " name the same pdb file " + s.sPdbFile);
        labs.push_back(LabFileName(s.sPdbFile));
    }
    // Every labels file is compared with every structure file, not just its own, because one
    // structure's output could be another one's input.
    for (const std::string& lab : labs) {
        if (NamesSameFile(lab, msaFile)) Fail("error: labels file " + lab + " would replace input file " + msaFile);
        for (const AlignedSeq& s : seqs)
            if (NamesSameFile(lab, s.sPdbFile))
                Fail("error: labels file " + lab + " would replace input file " + s.sPdbFile);
    }
    if (NamesSameFile(kSummaryFile, msaFile))
        Fail(std::string("error: summary file ") + kSummaryFile + " would replace input file " + msaFile);
}

std::string LabLine(const std::string& id, const std::string& label)
{
    std::string line = id;
    // Ids shorter than 25 characters are padded so that the labels line up. Longer ids are kept
    // whole, and the blank added below still separates them from the label.
    if (line.size() < 25) line.append(25 - line.size(), ' ');
    return line + " " + label + "\n";
}

}  // namespace

// Builds one label per column: a consensus character and the column number counted from 1. The
// number keeps labels distinct where columns share a letter, which the label maps need for their
// keys.
std::vector<std::string> MsaColumnLabels(const std::vector<std::string>& alignedTexts)
{
    std::vector<std::string> labels;
    if (alignedTexts.empty()) return labels;
    const std::size_t length = alignedTexts.front().size();
    const float numOfSeqs = static_cast<float>(alignedTexts.size());
    labels.reserve(length);
    for (std::size_t c = 0; c < length; ++c) {
        std::array<std::int64_t, 256> counts{};
        std::vector<unsigned char> order;  // letters in the order first met
        for (const std::string& text : alignedTexts) {
            // A gap adds to no letter's count but its sequence stays in the divisor, so gaps lower
            // the share. Letters are counted by exact case: "a" and "A" in one column are two
            // different letters.
            if (c >= text.size() || text[c] == '-') continue;
            const auto letter = static_cast<unsigned char>(text[c]);
            if (counts[letter]++ == 0) order.push_back(letter);
        }
        std::int64_t best = 0;
        unsigned char bestLetter = 0;
        // On equal counts the letter met first stays, but this never shows in a label: tied
        // letters hold at most half of the sequences each, and such a column gets "@".
        for (unsigned char letter : order)
            if (counts[letter] > best) {
                best = counts[letter];
                bestLetter = letter;
            }
        // With four sequences, A in all of them at column 7 gives "A7", A in three gives "a7", and
        // A in two gives "@7", since exactly half is not enough. A column of gaps also gives "@".
        const float share = best == 0 ? 0.0f : Percent(static_cast<float>(best), numOfSeqs);
        char consensus = '@';
        if (best > 0 && share == 100.0f)
            consensus = static_cast<char>(std::toupper(bestLetter));
        else if (best > 0 && share > 50.0f)
            consensus = static_cast<char>(std::tolower(bestLetter));
        labels.push_back(std::string(1, consensus) + std::to_string(c + 1));
    }
    return labels;
}

namespace {

using LabelNodes = std::unordered_map<std::string, std::string>;  // label -> node id of one structure

// The residues of known code take the non-gap letters of the aligned sequence
// in order; returns their positions. The residue number of the mismatch
// message is that of the record.
std::vector<std::size_t> AlignedResidues(const std::string& msaFile, const AlignedSeq& seq,
                                         const std::vector<PdbResidue>& residues)
{
    std::size_t at = 0;
    std::vector<std::size_t> residueNodes;
    for (std::size_t r = 0; r < residues.size(); ++r) {
        // A residue of unknown code uses up no letter and is left out of the result, so
        // LabelStructure later gives it a ligand label.
        if (residues[r].sCode == "?") continue;
        while (at < seq.sText.size() && seq.sText[at] == '-') ++at;
        // The letter is empty when the sequence ends before the residues do, which then counts as
        // a mismatch. Letters left over after the last residue are not checked.
        const std::string letter = at < seq.sText.size() ? seq.sText.substr(at, 1) : std::string();
        if (letter != residues[r].sCode) {
            const std::string& id = residues[r].sNodeId;
            // Finds where the number starts, after the second colon and the code: in "A:SEG:K12"
            // the second colon is at 5, so codeAt is 7 and the message shows "12".
            const std::size_t codeAt = id.find(':', id.find(':') + 1) + 1 + residues[r].sCode.size();
            Fail("error: sequence missmatch between msa file ``" + msaFile + "'' and pdb file ``" + seq.sPdbFile +
                 "'' for residue #" + id.substr(codeAt) + ": " + letter + " vs " + residues[r].sCode);
        }
        residueNodes.push_back(r);
        ++at;
    }
    return residueNodes;
}

// The labels of one structure: label -> node id, and the text of its labels
// file.
struct StructureLabels {
    LabelNodes nodes;
    std::string sLabText;
};

// Labels the residues of one structure: aligned residues take their column
// labels, the others ligand labels numbered over the whole run (appended to
// ligLabels). Nothing is written: a later structure that does not match its
// sequence ends the run with every labels file as it was.
StructureLabels LabelStructure(const std::string& msaFile, const AlignedSeq& seq,
                               const std::vector<std::string>& columnLabels, std::vector<std::string>& ligLabels)
{
    std::string pdbText;
    if (!ReadLabelInput(seq.sPdbFile, pdbText))
        Fail("error: unable to open pdb file: " + seq.sPdbFile + "; did you forget to use -seq2pdb option ?");
    PdbReadNotes notes;
    const std::vector<PdbResidue> residues = ReadPdbResidues(pdbText, false, &notes, seq.sPdbFile);
    PrintPdbReadNotes(seq.sPdbFile, notes, false);
    const std::vector<std::size_t> residueNodes = AlignedResidues(msaFile, seq, residues);

    LabelNodes nodes;
    std::string lab;
    std::vector<bool> labelled(residues.size(), false);
    std::size_t cursor = 0;
    // Visits the letters in the order AlignedResidues matched them, so the cursor moves once per
    // non-gap letter. For the text "-KV-A" and residues K, ?, V, residueNodes is {0, 2}: column 2
    // goes to residue 0, column 3 to residue 2, and the loop stops before A.
    for (std::size_t c = 0; c < columnLabels.size() && cursor < residueNodes.size(); ++c) {
        if (seq.sText[c] == '-') continue;
        const std::size_t r = residueNodes[cursor++];
        nodes[columnLabels[c]] = residues[r].sNodeId;
        labelled[r] = true;
        lab += LabLine(residues[r].sNodeId, columnLabels[c]);
    }
    for (std::size_t r = 0; r < residues.size(); ++r) {
        if (labelled[r]) continue;
        // The number comes from the list shared by all structures, so no ligand label repeats: if
        // the first structure made Lig1 and Lig2, the next one starts at Lig3. These lines follow
        // all aligned residues in the labels file, whatever their place in the structure.
        const std::string label = "Lig" + std::to_string(ligLabels.size() + 1);
        ligLabels.push_back(label);
        nodes[label] = residues[r].sNodeId;
        lab += LabLine(residues[r].sNodeId, label);
    }
    return {std::move(nodes), std::move(lab)};
}

// The summary table: one row per alignment column and per ligand label, with
// the node of every structure ("-" where it has none).
std::string LabelsSummary(const std::vector<AlignedSeq>& seqs, const std::vector<LabelNodes>& pdbLabels,
                          const std::vector<std::string>& columnLabels, const std::vector<std::string>& ligLabels)
{
    const std::size_t msaLength = columnLabels.size();
    std::vector<std::string> pdbNames;
    for (const AlignedSeq& s : seqs) pdbNames.push_back(s.sPdbFile);
    std::string summary = "N,Lab,PresentIn," + JoinStrings(pdbNames, ",") + "\n";
    // Builds the cells of one row in the order of pdbLabels, which is that of the names in the
    // header, and adds the structures that have the label to `present`. Each cell brings its own
    // leading comma.
    auto cells = [&](const std::string& label, std::int64_t& present) {
        std::string row;
        for (const auto& labels : pdbLabels) {
            const auto it = labels.find(label);
            row += ",";
            if (it == labels.end()) {
                row += "-";
            } else {
                row += it->second;
                ++present;
            }
        }
        return row;
    };
    const float numOfSeqs = static_cast<float>(seqs.size());
    for (std::size_t c = 0; c < msaLength; ++c) {
        std::int64_t present = 0;
        const std::string row = cells(columnLabels[c], present);
        // This counts the structures with a residue at the column, whatever its letter, unlike the
        // share behind the consensus character. Two of three structures give 66.67.
        const float percent = RoundFloat(2, Percent(static_cast<float>(present), numOfSeqs));
        summary += std::to_string(c + 1) + "," + columnLabels[c] + "," + FloatToString(percent) + row + "\n";
    }
    for (std::size_t j = 0; j < ligLabels.size(); ++j) {
        std::int64_t unused = 0;
        // Ligand rows continue the column numbering, so after 300 columns Lig1 is row 301. The
        // PresentIn field stays empty: the comma after the label is followed at once by the one
        // that starts the cells.
        summary += std::to_string(msaLength + 1 + j) + "," + ligLabels[j] + "," + cells(ligLabels[j], unused) + "\n";
    }
    return summary;
}

}  // namespace

void MsaToLabels(std::string msaFile, std::map<std::string, std::string> mSeq2Pdb)
{
    const std::vector<AlignedSeq> seqs = ReadAlignment(msaFile, mSeq2Pdb);
    std::vector<std::string> labFiles;
    CheckAlignment(msaFile, seqs, labFiles);
    std::vector<std::string> texts;
    for (const AlignedSeq& s : seqs) texts.push_back(s.sText);
    const std::vector<std::string> columnLabels = MsaColumnLabels(texts);

    // Label -> node id of each structure, and every ligand label in the
    // order made (numbered over the whole run).
    std::vector<LabelNodes> pdbLabels;
    std::vector<std::string> labTexts;
    std::vector<std::string> ligLabels;
    // The sequences must be handled in this order, as each call extends ligLabels and the next one
    // numbers from its size.
    for (const AlignedSeq& seq : seqs) {
        StructureLabels labels = LabelStructure(msaFile, seq, columnLabels, ligLabels);
        pdbLabels.push_back(std::move(labels.nodes));
        labTexts.push_back(std::move(labels.sLabText));
    }

    std::vector<std::string> outputs = labFiles;
    outputs.push_back(kSummaryFile);
    // Called with the complete list of outputs, the summary included, before the first of them is
    // written.
    CheckMayReplaceAll(outputs);
    for (std::size_t k = 0; k < labFiles.size(); ++k) {
        const std::string& labFile = labFiles[k];
        WriteTextOrFail(labFile, labTexts[k], [&labFile](AtomicWrite status, const std::string& why) {
            return WriteFailureLine(status, "error: unable to open lab file " + labFile, labFile, why);
        });
    }
    // The summary goes last, after the labels files it describes.
    WriteTextOrFail(kSummaryFile, LabelsSummary(seqs, pdbLabels, columnLabels, ligLabels),
                    [](AtomicWrite status, const std::string& why) {
                        return WriteFailureLine(status, std::string("error: unable to open summary file ") + kSummaryFile,
                                                kSummaryFile, why);
                    });
}

int CmdMsa2Labs(std::vector<std::string> words)
{
    const std::string missing =
        "error: -msa2labs needs a msa file provided via -msa option and, optionally, one or more -seq2pdb";
    const OptionPairs pairs = ParseOptionPairs(words, 0);
    if (pairs.empty()) Fail(missing);
    std::string msaFile;
    bool haveMsa = false;
    std::map<std::string, std::string> seq2Pdb;
    for (const auto& [option, value] : pairs) {
        if (option == "-msa") {
            msaFile = value;
            haveMsa = true;
        } else if (option == "-seq2pdb") {
            // Exactly two pieces are required, so a structure path that itself contains a colon is
            // refused.
            const std::vector<std::string> pieces = Split(value, ":");
            if (!StrContains(value, ":") || pieces.size() != 2)
                Fail("error: -seq2pdb option needs a value formatted as seq_id:pdb_file (i.e. 1GZM:1gzm.pdb)");
            // The key has to be the shortened id that ReadAlignment makes, so "1GZM:1gzm.pdb" also
            // serves the header ">1GZM|A". If an id is given twice, the later file replaces the
            // earlier one.
            seq2Pdb[pieces[0]] = pieces[1];
        } else {
            FailUnknownOption(option);
        }
    }
    if (!haveMsa) Fail(missing);
    MsaToLabels(msaFile, seq2Pdb);
    return 0;
}
