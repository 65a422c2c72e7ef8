// -msa2labs: labels files and a summary from a multiple sequence alignment.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "labels_fixture.h"
#include "netfile/cmd_labels.h"

namespace {

using labtest::Atom;
using labtest::Het;

// Runs CmdMsa2Labs on small alignments and structures in a temporary directory and compares the
// labels files, the summary and the error texts character by character. Each alignment column gets
// a label, the residues of a structure take the labels of their sequence's letters in order, and
// ligands get Lig numbers of their own. Lab builds one expected line: the id padded to 25
// characters, a space and the label. Tests put their inputs in place first and, where a run must
// fail on its input, compare the directory listing before and after it.
std::string Lab(const std::string& id, const std::string& label)
{
    std::string line = id;
    if (line.size() < 25) line.append(25 - line.size(), ' ');
    return line + " " + label + "\n";
}

class Msa2Labs : public labtest::InTempDir {
protected:
    // The worked example: MK-L and M-QL, a.pdb with a ligand after its chain.
    void PutExample()
    {
        // The id ends at the first space or bar, giving s1 and s2, and the closing star is no
        // column: both sequences are four columns long.
        Put("aln.fasta", ">s1 first\nMK-L\n>s2|x\nM-QL*\n");
        Put("a.pdb", Atom("MET", 'A', 1) + Atom("LYS", 'A', 2) + Atom("LEU", 'A', 3) + Het("RET", 'A', 401));
        // The residue numbers jump from 1 to 5. Letters and residues are paired by order, not by
        // number, so Q, the second letter, belongs to residue 5.
        Put("b.pdb", Atom("MET", 'B', 1) + Atom("GLN", 'B', 5) + Atom("LEU", 'B', 6));
    }
};

TEST_F(Msa2Labs, WorkedExampleGivesItsLabelsAndSummary)
{
    PutExample();
    EXPECT_EQ(CmdMsa2Labs({"-msa", "aln.fasta", "-seq2pdb", "s1:a.pdb", "-seq2pdb", "s2:b.pdb"}), 0);
    // M fills column 1 in both sequences and gives M1. K stands in one of two, 50 percent, so
    // column 2 is only @2. Leucine is residue 3 but sits in column 4, hence L4: the number in a
    // label is the column's.
    EXPECT_EQ(Get("a.lab"), Lab("A::M1", "M1") + Lab("A::K2", "@2") + Lab("A::L3", "L4") + Lab("A::?401", "Lig1"));
    EXPECT_EQ(Get("b.lab"), Lab("B::M1", "M1") + Lab("B::Q5", "@3") + Lab("B::L6", "L4"));
    // PresentIn is a percentage of the sequences and stays empty for a ligand. A structure without
    // a residue for the row shows a dash.
    EXPECT_EQ(Get("msa_to_labs_summary.csv"),
              "N,Lab,PresentIn,a.pdb,b.pdb\n"
              "1,M1,100,A::M1,B::M1\n"
              "2,@2,50,A::K2,-\n"
              "3,@3,50,-,B::Q5\n"
              "4,L4,100,A::L3,B::L6\n"
              "5,Lig1,,A::?401,-\n");
}

TEST_F(Msa2Labs, HeaderIdIsTheFileNameWithoutSeq2pdb)
{
    // Ligand labels are numbered over the whole run; a ligand between the
    // chains takes no letter; comments and empty lines are skipped.
    Put("aln", "; comment\n>x.pdb\nAC\n\n>y.pdb\nAC\n");
    Put("x.pdb", Atom("ALA", 'A', 1) + Het("HOH", 'A', 50) + Atom("CYS", 'B', 2) + Het("HOH", 'B', 51));
    Put("y.pdb", Het("NAG", 'C', 9) + Atom("ALA", 'C', 1) + Atom("CYS", 'C', 2));
    EXPECT_EQ(CmdMsa2Labs({"-msa", "aln"}), 0);
    // The sequence AC runs on from chain A into chain B. Ligands are listed after all residues,
    // although HOH 50 comes before the cysteine in the structure.
    EXPECT_EQ(Get("x.lab"), Lab("A::A1", "A1") + Lab("B::C2", "C2") + Lab("A::?50", "Lig1") + Lab("B::?51", "Lig2"));
    // NAG opens y.pdb but is still written last, and its number goes on from the two ligands of
    // x.pdb.
    EXPECT_EQ(Get("y.lab"), Lab("C::A1", "A1") + Lab("C::C2", "C2") + Lab("C::?9", "Lig3"));
    EXPECT_EQ(Get("msa_to_labs_summary.csv"),
              "N,Lab,PresentIn,x.pdb,y.pdb\n"
              "1,A1,100,A::A1,C::A1\n"
              "2,C2,100,B::C2,C::C2\n"
              "3,Lig1,,A::?50,-\n"
              "4,Lig2,,B::?51,-\n"
              "5,Lig3,,-,C::?9\n");
}

TEST(MsaColumns, ConsensusLetterFollowsTheShareOfTheBestLetter)
{
    struct Case {
        std::vector<std::string> texts;
        std::vector<std::string> labels;
    };
    // A share of 100 gives a capital, 75 and 66.7 give a small letter, and 50 gives the @ form;
    // the exact limit between the last two is not pinned here. Letters are counted with their
    // case: in a, A, A the best is A with two of three, not one letter with three.
    const std::vector<Case> cases = {
        {{"K", "K", "K", "R"}, {"k1"}},        // 75
        {{"K", "K", "K", "K"}, {"K1"}},        // 100
        {{"K", "K", "-", "-"}, {"@1"}},        // 50: gaps count as absence
        {{"-", "-"}, {"@1"}},                  // no letter
        {{"a", "A", "A"}, {"a1"}},             // A at 66.7, in lower case
        {{"a", "a", "a"}, {"A1"}},             // a at 100, in upper case
        {{"KR", "KR", "RK"}, {"k1", "r2"}},
        {{"", ""}, {}},
        {{"AB-C"}, {"A1", "B2", "@3", "C4"}},
    };
    // The message takes the first text of the case, so a case needs at least one text, if only an
    // empty one.
    for (const Case& c : cases) EXPECT_EQ(MsaColumnLabels(c.texts), c.labels) << c.texts.front();
}

TEST_F(Msa2Labs, OptionMessages)
{
    const std::string missing =
        "error: -msa2labs needs a msa file provided via -msa option and, optionally, one or more -seq2pdb";
    const std::string format =
        "error: -seq2pdb option needs a value formatted as seq_id:pdb_file (i.e. 1GZM:1gzm.pdb)";
    // A missing -msa is reported even when the -seq2pdb value is well formed. That value needs
    // exactly one colon: none and two are both refused.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{}, missing},
        {{"-seq2pdb", "1GZM:1gzm.pdb"}, missing},
        {{"-msa", "a", "-seq2pdb", "1GZM:a:b"}, format},
        {{"-msa", "a", "-seq2pdb", "1GZM"}, format},
        {{"-msa", "a", "-pdb", "x"}, "error: unknown/invalid option passed: ``-pdb''"},
    };
    for (const auto& [words, message] : cases) EXPECT_EQ(FailureOf([&] { CmdMsa2Labs(words); }), message);
    // "1GZM:" maps the id to an empty file name: the run gets as far as the
    // alignment.
    EXPECT_EQ(FailureOf([] { CmdMsa2Labs({"-msa", "none.fasta", "-seq2pdb", "1GZM:"}); }),
              "error: unable to open msa file none.fasta: No such file or directory");
}

struct RunFailure {
    const char* name;
    std::string alignment;
    std::vector<std::string> words;  // after -msa aln
    std::string message;
    std::vector<std::string> kept;   // files that a failure leaves written
};

TEST_F(Msa2Labs, FailuresEndWithStatusOneAndNoSummary)
{
    // In the row with more residues than letters, MK has nothing left for the third residue, so
    // the message prints an empty letter before "vs L". The last row passes -msa a second time and
    // the later value wins; s1:aln.pdb then leads to aln.lab, which is the alignment being read.
    const std::vector<RunFailure> cases = {
        {"pdb file missing", ">none.pdb\nM\n", {}, "error: unable to open pdb file: none.pdb; did you forget to use "
                                                    "-seq2pdb option ?", {}},
        {"empty id", ">\nM\n", {}, "error: pdb file name  does not end in .pdb or .PDB: unable to name its labels file",
         {}},
        {"mismatch", ">a.pdb\nMRL\n", {},
         "error: sequence missmatch between msa file ``aln'' and pdb file ``a.pdb'' for residue #2: R vs K", {}},
        {"more residues than letters", ">a.pdb\nMK\n", {},
         "error: sequence missmatch between msa file ``aln'' and pdb file ``a.pdb'' for residue #3:  vs L", {}},
        {"a matching sequence before writes nothing", ">b.pdb\nMQL\n>a.pdb\nMRL\n", {},
         "error: sequence missmatch between msa file ``aln'' and pdb file ``a.pdb'' for residue #2: R vs K", {}},
        {"different lengths", ">a.pdb\nMKL\n>b.pdb\nMQL-\n", {},
         "error: sequence b.pdb of msa file aln has 4 aligned letters, the first sequence has 3", {}},
        {"duplicate id", ">a.pdb|1\nMKL\n>a.pdb|2\nMKL\n", {}, "error: sequence id a.pdb appears twice in msa file aln",
         {}},
        {"two ids for one file", ">s1\nMKL\n>s2\nMKL\n", {"-seq2pdb", "s1:a.pdb", "-seq2pdb", "s2:a.pdb"},
         "error: sequences s1 and s2 of msa file aln name the same pdb file a.pdb", {}},
        {"existing file without pdb extension", ">notes.txt\nMKL\n", {},
         "error: pdb file name notes.txt does not end in .pdb or .PDB: unable to name its labels file", {}},
        {"labels file over the alignment", ">s1\nMKL\n", {"-seq2pdb", "s1:aln.pdb", "-msa", "aln.lab"},
         "error: labels file aln.lab would replace input file aln.lab", {}},
    };
    const std::string aPdb = Atom("MET", 'A', 1) + Atom("LYS", 'A', 2) + Atom("LEU", 'A', 3);
    for (const RunFailure& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row starts from an empty directory, so nothing left by an earlier row can hide a
        // missing file or upset the listing.
        for (const auto& e : std::filesystem::directory_iterator(dir_.path())) std::filesystem::remove_all(e.path());
        Put("aln", c.alignment);
        Put("aln.lab", c.alignment);
        Put("aln.pdb", aPdb);
        Put("a.pdb", aPdb);
        Put("b.pdb", Atom("MET", 'B', 1) + Atom("GLN", 'B', 2) + Atom("LEU", 'B', 3));
        Put("notes.txt", "keep me\n");
        const std::string before = Listing();
        std::vector<std::string> words = {"-msa", "aln"};
        words.insert(words.end(), c.words.begin(), c.words.end());
        EXPECT_EQ(FailureOf([&] { CmdMsa2Labs(words); }), c.message);
        for (const std::string& k : c.kept) EXPECT_TRUE(Exists(k)) << k;
        EXPECT_FALSE(Exists("msa_to_labs_summary.csv"));
        // The listing shows names, not contents, so files that a wrong output name could overwrite
        // are read back as well.
        EXPECT_EQ(Get("notes.txt"), "keep me\n");
        EXPECT_EQ(Get("aln.lab"), c.alignment);
        // With no kept files named, the listing must be unchanged: one stray new file fails the
        // row.
        if (c.kept.empty()) {
            EXPECT_EQ(Listing(), before);
        }
    }
}

TEST_F(Msa2Labs, MismatchLeavesEveryExistingLabelsFileAsItWas)
{
    // The first sequence matches its structure, the second does not: the
    // hand-made labels of the first structure stay as they were.
    PutExample();
    // R is the second letter of s2 and meets glutamine, the second residue of b.pdb. The message
    // says residue #5 because it gives the structure's own number, not the position in the
    // sequence.
    Put("aln.fasta", ">s1\nMK-L\n>s2\nM-RL\n");
    Put("a.lab", "A::M1 curated\n");
    const std::string before = Listing();
    EXPECT_EQ(FailureOf([] { CmdMsa2Labs({"-msa", "aln.fasta", "-seq2pdb", "s1:a.pdb", "-seq2pdb", "s2:b.pdb"}); }),
              "error: sequence missmatch between msa file ``aln.fasta'' and pdb file ``b.pdb'' for residue #5: R vs Q");
    // An overwritten a.lab would leave the listing the same, so its text is checked apart.
    EXPECT_EQ(Get("a.lab"), "A::M1 curated\n");
    EXPECT_EQ(Listing(), before);
}

TEST_F(Msa2Labs, UnwritableOutputsAreReported)
{
    // A directory in the place of an output cannot be replaced by the file.
    PutExample();
    std::filesystem::create_directory("b.lab");
    EXPECT_EQ(FailureOf([] { CmdMsa2Labs({"-msa", "aln.fasta", "-seq2pdb", "s1:a.pdb", "-seq2pdb", "s2:b.pdb"}); }),
              "error: unable to open lab file b.lab: Is a directory");
    std::filesystem::remove("b.lab");
    std::filesystem::create_directory("msa_to_labs_summary.csv");
    EXPECT_EQ(FailureOf([] { CmdMsa2Labs({"-msa", "aln.fasta", "-seq2pdb", "s1:a.pdb", "-seq2pdb", "s2:b.pdb"}); }),
              "error: unable to open summary file msa_to_labs_summary.csv: Is a directory");
    // The labels files are written before the summary, so a summary that cannot be opened leaves
    // them in place.
    EXPECT_EQ(Get("b.lab"), Lab("B::M1", "M1") + Lab("B::Q5", "@3") + Lab("B::L6", "L4"));
}

TEST_F(Msa2Labs, LabelsFileStandsBesideItsStructure)
{
    // A header naming a structure in another directory writes its labels
    // there, replacing only the final extension: x.pdbfiles/a.PDB gives
    // x.pdbfiles/a.lab. The summary stays in the working directory.
    std::filesystem::create_directories("x.pdbfiles");
    std::filesystem::create_directories("work");
    Put("x.pdbfiles/a.PDB", Atom("MET", 'A', 1));
    Put("work/aln", ">../x.pdbfiles/a.PDB\nM\n");
    // Both the alignment and the structure path in its header are relative to the working
    // directory. The test steps back afterwards because the checks below use paths from the top
    // directory.
    std::filesystem::current_path("work");
    EXPECT_EQ(CmdMsa2Labs({"-msa", "aln"}), 0);
    std::filesystem::current_path("..");
    EXPECT_EQ(Get("x.pdbfiles/a.lab"), Lab("A::M1", "M1"));
    EXPECT_EQ(Get("work/msa_to_labs_summary.csv"), "N,Lab,PresentIn,../x.pdbfiles/a.PDB\n1,M1,100,A::M1\n");
    // Only the top level is listed, so this shows that neither the labels nor the summary landed
    // there.
    EXPECT_EQ(Listing(), "work x.pdbfiles ");
}

TEST_F(Msa2Labs, StructureShorterThanItsSequenceLabelsWhatItHas)
{
    // The last aligned letter has no residue: the structure is labelled as
    // far as it goes and the column shows "-" for it.
    Put("aln", ">a.pdb\nMKL\n>b.pdb\nMKL\n");
    // Fewer residues than letters is accepted, while more residues than letters is an error in the
    // failure table above.
    Put("a.pdb", Atom("MET", 'A', 1) + Atom("LYS", 'A', 2));
    Put("b.pdb", Atom("MET", 'B', 1) + Atom("LYS", 'B', 2) + Atom("LEU", 'B', 3));
    EXPECT_EQ(CmdMsa2Labs({"-msa", "aln"}), 0);
    EXPECT_EQ(Get("a.lab"), Lab("A::M1", "M1") + Lab("A::K2", "K2"));
    // The label and the share come from different counts. L stands in both sequences, so the
    // column is a full L3, but only b.pdb has the residue, so PresentIn is 1 of 2, or 50.
    EXPECT_EQ(Get("msa_to_labs_summary.csv"),
              "N,Lab,PresentIn,a.pdb,b.pdb\n1,M1,100,A::M1,B::M1\n2,K2,100,A::K2,B::K2\n3,L3,50,-,B::L3\n");
}

TEST_F(Msa2Labs, PresentInIsAShareOfAllSequences)
{
    Put("aln", ">a.pdb\nM--\n>b.pdb\nM--\n>c.pdb\nMKW\n");
    for (const char* name : {"a.pdb", "b.pdb"}) Put(name, Atom("MET", 'A', 1));
    Put("c.pdb", Atom("MET", 'A', 1) + Atom("LYS", 'A', 2) + Atom("TRP", 'A', 3));
    EXPECT_EQ(CmdMsa2Labs({"-msa", "aln"}), 0);
    // K and W each stand in one of three sequences: 100 / 3 prints as 33.33 with two decimals,
    // while a whole 100 prints without any. A third is also too small a share for a letter, hence
    // @2 and @3.
    EXPECT_EQ(Get("msa_to_labs_summary.csv"),
              "N,Lab,PresentIn,a.pdb,b.pdb,c.pdb\n1,M1,100,A::M1,A::M1,A::M1\n2,@2,33.33,-,-,A::K2\n"
              "3,@3,33.33,-,-,A::W3\n");
}

}  // namespace

namespace {

// An alignment without a sequence (text before the first header belongs to
// none), an empty file and a directory have nothing to label.
TEST_F(Msa2Labs, AlignmentWithoutSequencesIsRefused)
{
    Put("aln", "; only a comment\nMKL\n");
    Put("empty", "");
    std::filesystem::create_directory("adir");
    const std::string before = Listing();
    EXPECT_EQ(FailureOf([&] { CmdMsa2Labs({"-msa", "aln"}); }), "error: msa file aln holds no sequence");
    EXPECT_EQ(FailureOf([&] { CmdMsa2Labs({"-msa", "empty"}); }), "error: msa file empty holds no sequence");
    EXPECT_EQ(FailureOf([&] { CmdMsa2Labs({"-msa", "adir"}); }), "error: unable to open msa file adir: Is a directory");
    // None of the three refusals may leave an output behind, not even an empty summary.
    EXPECT_EQ(Listing(), before);
}

}  // namespace
