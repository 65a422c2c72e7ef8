/*
 * Returns the command-line manual as one constant string, so nothing in it follows from the
 * options, defaults or limits that the program applies. A changed default, output format or
 * formula therefore has to be changed here by hand as well. Several statements describe other
 * functions: the r of -ia CORR is the value LmiOfPair computes, its rows have the shape
 * AppendCorrPair gives them, and the promise that r does not depend on N rests on LmiCorrelation
 * cutting its tiles without regard to the thread count. Altering one of those makes the text wrong
 * without a compile error.
 */
#include "zendok/zendok_cli.h"

// The string is built from the literal on each call, so the caller owns its copy and there is no
// shared state or order of calls to respect. It starts with the program name and not with a blank
// line, because the text begins right after the opening parenthesis, and it ends with a newline,
// so a caller can write it out as it is. It has to be written as data, not passed as a printf
// format: it contains %8.3f, for which printf would look for an argument that is not there.
std::string ZendokHelpText()
{
    return R"(zendok: trajectory engine of tarvelix

Runs (exactly one per command line):
  -conv -imol IN -omol OUT
      Rewrite a PDB file in fixed columns: ATOM/HETATM records padded to 80
      characters with coordinates in %8.3f (segment id stays in columns
      73-76); every other line (MODEL, ENDMDL, TER, ...) is kept. A file
      of several models gives its first model. A file without atom records
      is an error.
  -head TRJ
      Header report of a dcd file; line 5 is "natoms : N".
  -F N -imol PDB -itrj TRJ -omol OUT
      Frame N (1-based) written with the atom records of PDB.
  -avg -imol PDB -itrj TRJ -omol OUT [--THREADS N]
      Average structure: the mean position of every atom over all frames
      (read and summed a frame at a time: --THREADS is accepted, and the
      reading, the bulk of the work, needs no more threads).
  -ia rmsd --SELE LIST --TRJOUT OUT -imol REF -itrj TRJ [-otxt TXT]
          [--REFFRAME F] [--AVGOUT AVG [--AVGMOL PDB] [--ROUNDS K]
          [--CORROUT LMI]] [--THREADS N]
      Every frame superposed on REF by a least-squares fit (Kabsch, equal
      weights, proper rotation) over the atoms whose serials LIST holds (all
      atoms without --SELE), written as a CHARMM dcd; TXT gets
      "frame rmsd" rows, the RMSD over the fitted atoms after the fit.
      With --AVGOUT, AVG gets the average structure of the fitted frames, as
      -avg -imol PDB -itrj OUT would write it (PDB: REF when not given),
      taken in the same pass. --ROUNDS K (1 to 100, default 1) fits K times,
      each round's frames on the average of the round before (the frames of
      the first on REF): the files of K runs in turn, each with -imol the AVG
      and -itrj the OUT of the run before, without writing the frames of any
      round but the last. --REFFRAME F fits on frame F of TRJ instead, as
      -F F -imol REF -itrj TRJ writes it (the run that -F, then this one
      with -imol its OUT, would make). --CORROUT LMI (needs --AVGOUT and
      --SELE) writes LMI as -ia CORR --TITLE LMI --SELE LIST -imol AVG -itrj
      OUT would, from the frames of the last round as they are fitted;
      --TRJOUT is then optional. It all runs on N threads (default 1); the
      result does not depend on N.
  -ia CORR --TYPE LMI --LEVEL RES [--THREADS N] --SELE LIST --TITLE OUT
          -imol PDB -itrj TRJ
      Generalised correlation coefficient from the linear mutual information
      of the positional fluctuations of the listed atoms (one per residue):
      r = sqrt(1 - exp(-2 I / 3)), I = (ln det Ci + ln det Cj - ln det Cij)/2,
      in 0..1. OUT gets "i j node_i node_j r" for every pair. The pairs run
      on N threads (default: all cores, at most 8); the result does not
      depend on N.
  -ia enm --INTYPE kovacs --CORREL A-B [--PRINT] [--FULLMATRICES]
          [--ABSCORR yes|no] [--RESCALECORR yes|no] [--ENMCUTOFF D]
          [--THREADS N] --SELE LIST --TITLE T -imol PDB [-itrj TRJ]
      Elastic network of the listed atoms (frame 1 of TRJ, or PDB) with
      Kovacs springs k = (3.8/r)^6 between atoms closer than D (default 15 A),
      its lowest normal modes (shift-invert Lanczos) and the correlation of
      the atomic fluctuations over non-trivial modes A..B: C_ij = sum_k
      v_k,i . v_k,j / lambda_k normalised by sqrt(C_ii C_jj). Trivial modes
      are skipped, however many there are: the rigid-body motions of every
      connected piece of the network and every mode whose eigenvalue is below
      1e-8 of the largest absolute row sum of the Hessian (the floppy modes
      of loosely tied pieces). T-corrpairs_fr1.txt gets every pair; with
      --PRINT also T-eigval_fr1.txt, T-eigvec_fr1.txt, T-eigvec_fr1.dcd (one
      mode per frame) and selection_mol.pdb; with --FULLMATRICES also the
      full N x N matrices T-corrmat_fr1.txt and T-covarmatrix_fr1.txt.
      --RESCALECORR yes divides by the largest |value|. --THREADS N (1 to
      1024, default 1): the large dense steps of the factorisation run on N
      threads, in pieces fixed by the sizes, so the result does not depend on N.
  -ia VGR --TITLE T --SELE SELE --DISTCUTOFF 4.5 --IMIN AVGVAL|X
          [--IGNORESELFINT CHAIN]... [--PARAM "CODE FACTOR"]... [--VERBOSE yes|no]
          [--THREADS N] -imol PDB -itrj TRJ
      The residue interaction network of every frame, computed as the
      single-structure calculation of tarvelix does (same nodes, contacts,
      normalisation factors and strengths; amino-acid factors built in, the
      others from --PARAM, missing ones 0), the critical Imin of each frame
      and the network Imin (AVGVAL: the mean of the frame values; a number:
      that value). A link of a frame is formed when its strength is at or
      above the network Imin; a node is a hub of a frame when it has more
      than 3 formed links. T.trj: every link with its strength per frame and
      the frame Imin. T.avg: for every link formed in at least one frame its
      average strength over the frames where it is formed and its frequency
      (percent of frames); the hub frequency of every node that is a hub in
      some frame; frame count; Imin. --IGNORESELFINT drops the links between
      two nodes of that chain. Frames run on N threads (default: all cores);
      the result does not depend on N.

Common options: -nopbc (accepted; coordinates are never wrapped), -otxt
(the RMSD table of -ia rmsd; accepted and unused by the other runs),
-debug (after the run, a line on standard error says whether the BLAS calls
of the factorisation reach the tiles of --THREADS, on how many threads, and
which BLAS library is under them).
Trajectories: CHARMM/NAMD/X-PLOR dcd in either byte order, 32- or 64-bit
record markers, with or without unit cell; files with fixed atoms, a
truncated frame or a bad header are rejected. A PDB file may stand for a
trajectory (each MODEL is a frame). The atoms of a structure are its
ATOM/HETATM records with alternate location blank or A, in file order, of
its first model when it holds several, with the records outside every
MODEL block (a note on standard error says so). Residue numbers that start
again from 0 or 1 after 9999 within a chain (chain and segment) are read on
as 10000, 10001, ... (20000 after a second fold) when the numbers from the
restart up to the chain's next restart meet a number already read in the
chain since its last fold; a restart that meets none (waters numbered from
1 after residues 9990-9999) keeps its numbers as written, and negative and
hybrid-36 numbers always do (a note says how many residues are read on).
--SELE LIST files hold one atom serial per line, in file order; a serial
that several records share stands for the first of them after the atom of
the previous entry.
Errors: one line on standard error, exit status 1; 4 for an elastic network
with fewer internal modes than B (n atoms give at most 3n - 6, and at least
3 atoms are needed; pieces out of reach and floppy modes leave fewer).
)";
}
