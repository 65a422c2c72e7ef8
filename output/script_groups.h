// The per-item command groups, skip lines and pv side-file rows shared by the
// drawings of one network and of two compared networks.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>

#include "network/vgrclass.h"

enum class ScriptFormat { Pml, Vmd, Pv, None };

ScriptFormat ScriptFormatOf(const std::string& format);

// The atom address of a mapped node.
struct AtomAddress {
    std::string sSeg, sChain, sPos, sAtom;
};
AtomAddress AddressOf(const VGRClass& network, const std::string& node);

// The mapping test and atom address of every node, looked up once per node.
class AddressBook {
public:
    explicit AddressBook(const VGRClass& network) : network_(network) {}
    // The node's address, or nullptr when the network cannot map it.
    const AtomAddress* Find(const std::string& node);

private:
    const VGRClass& network_;
    std::unordered_map<std::string, std::optional<AtomAddress>> cache_;
};

// The run settings a viewer script follows.
struct ScriptSettings {
    bool bInfoFile = false;      // pv scripts: also the side file "<outFile>.info"
    std::string sPathSep = "/";  // separator of the directories cut from the structure name (empty: none)
    std::string sColourMode;     // the run's colour mode: drawn where a drawing's own mode is left empty
};

// The preamble of the format for a network drawn into `outFile`.
std::string ScriptPreamble(ScriptFormat format, const VGRClass& network, const std::string& outFile,
                           const std::string& pathSep);

// One link command group; `number` names the PyMOL object.
void AppendLinkGroup(std::string& out, ScriptFormat format, long long number, const std::string& node1,
                     const std::string& node2, const AtomAddress& a1, const AtomAddress& a2,
                     const std::string& colour, const std::string& size);
// One node command group.
void AppendNodeGroup(std::string& out, ScriptFormat format, long long number, const std::string& node,
                     const AtomAddress& a, const std::string& colour, const std::string& size);
// The skip line of an unmapped link or node; `blankAfterVmd` adds the empty
// line that the single-network VMD drawing writes after it.
void AppendLinkSkip(std::string& out, ScriptFormat format, const std::string& key, bool blankAfterVmd);
void AppendNodeSkip(std::string& out, ScriptFormat format, const std::string& node, bool blankAfterVmd);
// pv side-file rows.
void AppendTubeRow(std::string& out, const AtomAddress& a1, const AtomAddress& a2, const std::string& value);
void AppendSphereRow(std::string& out, const AtomAddress& a, const std::string& value);

// Writes the script (and, when `bInfo`, the pv side file "<outFile>.info")
// under their final names only once both are complete. Throws FatalError
// "unable to open file: <path> in writing mode: <reason>" when a file cannot
// be created, "unable to write file: <path>: <reason>" when it was created and
// its write failed (a path too long to be a file name shown cut,
// ShownFileName).
void WriteScriptFiles(const std::string& outFile, const std::string& script, bool bInfo, const std::string& info);
