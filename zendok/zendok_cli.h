// Command line of zendok: option scanning and the runs.
#pragma once

#include <map>
#include <string>
#include <vector>

// Options of one command line: single-valued options keep their last value,
// --PARAM and --IGNORESELFINT keep every value; flags map to "".
struct ZdOptions {
    std::map<std::string, std::string> mValues;
    std::vector<std::string> vsParams;
    std::vector<std::string> vsIgnoreSelf;
    bool Has(const std::string& k) const { return mValues.count(k) != 0; }
    const std::string& Get(const std::string& k) const;  // throws when missing
    std::string GetOr(const std::string& k, const std::string& def) const;
};

// Scans the arguments (without the program name); throws on an unknown
// option or a missing value.
ZdOptions ParseZendokArgs(const std::vector<std::string>& args);

// The thread count of --THREADS (1..1024), `fallback` when not given;
// throws on any other value.
int ThreadsOption(const ZdOptions& o, int fallback);

// Runs one command line as the whole program, at the program boundary of
// lifecycle/boundary.h (RunProgram), and returns the exit status: an error prints
// one line "zendok: error: ..." on standard error and gives its status (1 but
// for a FatalError of another), a signal ends the program without leaving
// temporary files, and a run that fails, by an error or a signal, leaves every
// output file as it was (the run journal of lifecycle/runjournal.h). Called from
// main; a test may call it for one command line after another.
int ZendokMain(const std::vector<std::string>& args);

// The help text of --help.
std::string ZendokHelpText();

// Atom serial list of --SELE: one serial per line, mapped to atom indices of
// the structure's atom records (the first record with that serial).
struct ZdStructure;
std::vector<std::size_t> LoadSerialSelection(const std::string& listFile, const ZdStructure& s);
// The same naming `structurePath` as the structure in its messages.
std::vector<std::size_t> LoadSerialSelection(const std::string& listFile, const ZdStructure& s,
                                             const std::string& structurePath);
