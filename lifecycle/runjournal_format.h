// The journal's file format, written once here, as its writer and its reader
// share it: the words of its lines, the names it gives, and the one record
// type a journal file is read back into. Nothing here knows the live state
// of a run (lifecycle/runjournal.h).
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <functional>
#include <initializer_list>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "lifecycle/filewords.h"
#include "lifecycle/runidentity.h"

// The journal file, `.tarvelix-run.<pid>.<tag>`: lines of blank-separated
// words, names written with every blank, control byte and '%' as %XX.
//
//   tarvelix-run 2                      the first line (1: the journal of an
//                                       earlier build, still read; an
//                                       earlier build leaves any other
//                                       version alone)
//   owner <pid> <start> <uid> <boot> <host>
//                                       the run (RunIdentityText)
//   tag <XXXXXX>                        the tag of its kept copies (none in
//                                       an earlier build's journal)
//   M <dev> <ino> <path>                the journal holding the run's commit
//                                       point, where this is another one
//   D <path>                            another journal of the run, written
//                                       before it is made (commit point only)
//   T <dev> <ino> 0 <name>              a temporary file: first all 0 (its
//                                       name, before it is made), then its
//                                       device and inode
//   P <dev> <ino> <mtime> <name> <kept> [<kdev> <kino>]
//                                       a file published under name; kept is
//                                       the hidden copy of the file it
//                                       replaced, `-` for none, `+` for a
//                                       name published before in the run;
//                                       kdev and kino: the file kept (none
//                                       in an earlier build's journal)
//   R <name> <kept> [<kdev> <kino>]     a name removed (`+`: published before)
//   C                                   committed: the outputs are durable
//   K <claim>                           a claim file of the run, written
//                                       before it is made (a temporary name
//                                       it has first is a T line)
//   W <path> <run>                      the claim the run waits for, and the
//                                       run named in it; `W -`: none (the
//                                       last W line holds)
//
// A line cut by the end of the run is ignored, and so is one of a kind not
// known. A journal that another run is undoing is named
// `.tarvelix-run.<run>.by.<holder>` (see above).
//
// The claim file `.<base>.tarvelix-claim.<uid>` (base cut as for kept
// copies; `.<base>.tarvelix-claim` for earlier builds): lifecycle/claim.h.
namespace journalformat {
inline constexpr char kPrefix[] = ".tarvelix-run.";
inline constexpr char kHeaderWord[] = "tarvelix-run";
inline constexpr int kVersion = 2;
inline constexpr char kHeader[] = "tarvelix-run 2";
inline constexpr char kBy[] = "by";
inline constexpr char kOwner[] = "owner";
inline constexpr char kTag[] = "tag";
inline constexpr char kMain[] = "M";
inline constexpr char kOther[] = "D";
inline constexpr char kTemp[] = "T";
inline constexpr char kPublished[] = "P";
inline constexpr char kRemoved[] = "R";
inline constexpr char kCommitted[] = "C";
inline constexpr char kNone[] = "-";
inline constexpr char kAgain[] = "+";
inline constexpr char kClaim[] = "K";
inline constexpr char kWaits[] = "W";
inline constexpr char kClaimSuffix[] = ".tarvelix-claim";
}  // namespace journalformat

// A file as the journal knows it: device and inode, and the modification
// time it was published with, since a file system gives the inode of a file
// removed to the next one it makes. A temporary file, still being written,
// is known by device and inode alone (mtime 0); one recorded before it was
// made by its name alone (all 0).
struct JournalFileId {
    dev_t dev = 0;
    ino_t ino = 0;
    long long mtime = 0;  // ns
    bool operator==(const JournalFileId&) const = default;
    bool SameFile(const JournalFileId& o) const { return dev == o.dev && ino == o.ino; }
};

// One name a run has published (P) or removed (R) in a directory, as the
// run records it and as a later run reads it back: every file the run put
// there under that name, and the kept copy of the file it replaced (""
// when there was none).
struct JournalEntry {
    std::string name;
    std::string backup;
    std::vector<JournalFileId> ids;
    // The file the kept copy holds (device and inode), as it was under the
    // name before the run replaced it; all 0 where not known. It makes the
    // kept copy the run's own whoever owns it: root replacing a user's file
    // keeps a copy of that user.
    JournalFileId kept;
};

namespace runjournal {

namespace jf = journalformat;
// A journal file larger than this is not one of ours.
constexpr off_t kMaxJournalSize = off_t{64} << 20;
// Hidden names keep at most this much of the base name.
constexpr std::size_t kMaxBase = 200;

using FileId = JournalFileId;
using Published = JournalEntry;

// How a journal's reader knows a file the journal recorded (`recorded`) in
// a file it finds now (`found`, by fstat), the one rule for every reader.
// Where inode numbers prove identity (fskind::InodesProveIdentity of the
// file system both lie on) the file is its device and inode, and the mtime
// where one was recorded (a file system gives a removed file's inode to the
// next file it makes). Where they prove nothing (FUSE such as sshfs, network
// file systems, FAT) a recorded device and inode say nothing: a published
// file (recorded with its mtime) is known by its mtime alone (within two
// seconds, the coarsest time such a file system keeps), which its
// rename keeps; a record without an mtime (a kept copy, a temporary file,
// the journal of a commit point) is Unknown there, as one of an earlier
// build that recorded no id, and the reader applies its own rule for a file
// it cannot know by id (the owner of a kept copy or temporary file, the run
// named in a journal).
enum class Recognised { Same, Other, Unknown };
Recognised Recognise(const FileId& recorded, const FileId& found, bool bInodesProve);

FileId IdOf(const struct stat& st);
std::string IdText(const FileId& id);
// The words of a run's small files, shared with the claims
// (lifecycle/filewords.h): names with every blank, control byte and '%' as
// %XX, so that a line splits at blanks; random tags; whole writes; the
// entries of a directory.
using filewords::Decode;
using filewords::Encode;
using filewords::RandomSuffix;
using filewords::ForEachEntry;
using filewords::WriteAllTo;
void SplitName(const std::string& path, std::string& dir, std::string& base);
std::string InDir(const std::string& dir, const std::string& name);
// The hidden name of the kept copy of `base` that carries a tag.
std::string KeptName(const std::string& base, const std::string& tag);
bool LookUp(int dirFd, const std::string& name, FileId& id);
bool Exists(int dirFd, const std::string& name);
// A name of an entry of the directory itself: the journal names nothing
// elsewhere.
bool IsEntryName(const std::string& name);
// A line of a journal or claim file: its words, blank-separated.
std::string Line(std::initializer_list<std::string> words);
// The words of a P or R line that name the kept file.
std::string KeptIdText(const struct stat& st);

// The journal file of a run, as read back.
struct JournalRecord {
    int version = 0;  // of its first line
    RunIdentity owner;
    std::string tag;  // empty in an earlier build's journal
    bool bCommitted = false;
    std::vector<Published> published;
    // Temporary files by name, with the identities recorded for them (none
    // known when it was recorded only before it was made).
    std::map<std::string, std::vector<FileId>> temps;
    // The journal holding the run's commit point, where this is another one
    // (empty path: this is the run's only or first journal).
    FileId mainId;
    std::string mainPath;
    // The other journals of the run, where this one holds its commit point.
    std::vector<std::string> others;
    // The claim files the run made (or was about to make) in the directory.
    std::vector<std::string> claims;
    // The claim the run waits for (its path and the run named in it), empty
    // when it waits for none.
    std::string waitsFor;
    std::string waitsForRun;
};

bool ParseJournal(const std::string& text, JournalRecord& rec);
// Reads a journal file open as fd (checked as one of this user's); false
// when it is not one. `unreadable`, when given, then says why a regular file
// of this user cannot be read as a journal: "a newer build's: tarvelix-run
// N", or "damaged"; "" for any other file.
bool ReadJournal(int fd, JournalRecord& rec, std::string* unreadable = nullptr);
bool ReadJournalAt(int dirFd, const std::string& name, JournalRecord& rec);
std::vector<std::string> JournalNamesIn(int dirFd);

// A journal's name is `.tarvelix-run.<run>`, <run> being "<pid>.<tag>" of
// the run it records; while a later run ends it, `.tarvelix-run.<run>.by.<holder>`,
// <holder> being the <run> of the ending run's own journal in the
// directory. Splits a name of either form (false for neither).
bool SplitJournalName(const std::string& name, std::string& run, std::string& holder);
std::string JournalNameOf(const std::string& run);

}  // namespace runjournal
