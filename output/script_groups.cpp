/*
 * Turns mapped nodes and links into the text that draws them in PyMOL, VMD or pv, and writes the
 * result to disk. A caller picks the format, starts the string with the preamble, then appends a
 * group for an item whose atoms have addresses or a skip line for one that has none. Addresses
 * come from a cache over the network and are quoted differently for each target language. The
 * groups refer to colours and sizes by the names the preamble defines, so the preamble must come
 * first.
 */
#include "output/script_groups.h"

#include <memory>

#include "output/preambles.h"
#include "output/script_quote.h"
#include "lifecycle/atomicfile.h"
#include "util/error.h"
#include "util/strings.h"
#include "lifecycle/writefailure.h"

namespace {

// A selection value inside VMD's double-quoted atomselect text: plain names
// as they are, others quoted for VMD's selection language.
std::string VmdSeleValue(const std::string& text)
{
    if (IsPlainName(text)) return text;
    // The backslash stays in the script, so Tcl passes a plain quote on to VMD instead of ending
    // the atomselect string.
    return "\\\"" + TclQuotedBody(text) + "\\\"";
}

// An address field inside a PyMOL command line (not Python): control
// characters blanked, and so are ";" (which would end the command even when
// escaped) and "#" (which would cut the selection short).
std::string PmlCmdValue(const std::string& text)
{
    std::string out = CommentText(text);
    for (char& c : out)
        if (c == '\x07' || c == ';' || c == '#') c = ' ';
    return out;
}

// PyMOL reads a macro that begins with "/" from the object name on, so the
// leading empty fields (no segment, or no segment and no chain) are left out:
// the macro then names chain, residue and atom, or residue and atom alone.
std::string PmlMacro(const AtomAddress& a, std::string (*quote)(const std::string&))
{
    // The quoting function depends on where the macro lands: PyStringBody inside a Python string,
    // PmlCmdValue on a bare command line. Chain A, position 45, atom CA gives "A/45/CA"; adding
    // segment S gives "S/A/45/CA". With a segment but no chain the chain slot stays empty,
    // "S//45/CA", so the segment keeps its place.
    std::string macro = quote(a.sPos) + "/" + quote(a.sAtom);
    if (!a.sSeg.empty() || !a.sChain.empty()) macro = quote(a.sChain) + "/" + macro;
    if (!a.sSeg.empty()) macro = quote(a.sSeg) + "/" + macro;
    return macro;
}

// An atom without a segment or chain is selected without that clause (an
// empty value would leave the selection text unparsable).
std::string VmdSelection(const AtomAddress& a)
{
    std::string text;
    if (!a.sSeg.empty()) text += "segname " + VmdSeleValue(a.sSeg) + " and ";
    if (!a.sChain.empty()) text += "chain " + VmdSeleValue(a.sChain) + " and ";
    // Position and atom name are always written, so the " and " ending each optional clause has
    // something to join.
    return text + "resid " + VmdSeleValue(a.sPos) + " and name " + VmdSeleValue(a.sAtom);
}

std::string PvAtom(const AtomAddress& a)
{
    // The segment takes no part here: chain A, position 45, atom CA gives "A.45.CA", placed inside
    // a single-quoted JavaScript string.
    return JsStringBody(a.sChain) + "." + JsStringBody(a.sPos) + "." + JsStringBody(a.sAtom);
}

std::string InfoAtom(const AtomAddress& a)
{
    std::string text = a.sChain + "." + a.sPos + "." + a.sAtom;
    // A line break inside a name would split the row. The cast matters where char is signed: bytes
    // from 0x80 up would be negative, pass the < 0x20 test and be blanked.
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
    return text;
}

std::string Comment(ScriptFormat format, const std::string& text)
{
    switch (format) {
    case ScriptFormat::Pml: return PmlCommentText(text);
    case ScriptFormat::Vmd: return TclCommentText(text);
    default: return CommentText(text);
    }
}

}  // namespace

ScriptFormat ScriptFormatOf(const std::string& format)
{
    // The match is exact and case-sensitive, so "PML" gives None, for which the preamble is empty
    // and the append functions taking a format add nothing.
    if (format == "pml") return ScriptFormat::Pml;
    if (format == "vmd") return ScriptFormat::Vmd;
    if (format == "pv") return ScriptFormat::Pv;
    return ScriptFormat::None;
}

AtomAddress AddressOf(const VGRClass& network, const std::string& node)
{
    // The order must follow the fields of AtomAddress; all four are strings, so a swap would still
    // compile.
    return {network.GetNodeSegment(node), network.GetNodeChain(node), network.GetNodePos(node),
            network.GetNodeAtom(node)};
}

const AtomAddress* AddressBook::Find(const std::string& node)
{
    auto it = cache_.find(node);
    if (it == cache_.end()) {
        std::optional<AtomAddress> address;
        if (network_.IsValidNodeOrLink(node)) address = AddressOf(network_, node);
        // An unmapped node is stored as an empty optional, so it is not tested again. References
        // to unordered_map elements survive rehashing, so an address returned earlier stays usable
        // while later nodes are looked up, as long as the book lives.
        it = cache_.emplace(node, std::move(address)).first;
    }
    return it->second ? &*it->second : nullptr;
}

std::string ScriptPreamble(ScriptFormat format, const VGRClass& network, const std::string& outFile,
                           const std::string& pathSep)
{
    switch (format) {
    // Only PyMOL uses outFile, as the title the script prints, and pathSep, to shorten the
    // structure name.
    case ScriptFormat::Pml: return GetPmlHeader(network.sMapPdb, outFile, pathSep);
    case ScriptFormat::Vmd: return GetVmdHeader(network.sMapPdb);
    case ScriptFormat::Pv: return GetPvHeader();
    case ScriptFormat::None: break;
    }
    return std::string();
}

void AppendLinkGroup(std::string& out, ScriptFormat format, long long number, const std::string& node1,
                     const std::string& node2, const AtomAddress& a1, const AtomAddress& a2,
                     const std::string& colour, const std::string& size)
{
    // Only the PyMOL branch uses the number: 7 names the object "link7", so numbers should not
    // repeat within one script.
    const std::string n = std::to_string(number);
    switch (format) {
    case ScriptFormat::Pml:
        out += "# link: " + Comment(format, node1) + " " + Comment(format, node2) + "\n";
        // "psg" is the second, hidden copy of the structure loaded by the preamble; "molcart"
        // carries the cartoon. The size is a Python variable name, left unquoted.
        out += "cmd.dist(\"link" + n + "\", \"psg and " + PmlMacro(a1, PyStringBody) + "\", \"psg and " +
               PmlMacro(a2, PyStringBody) + "\", label = 0, width = " + size + ")\n";
        out += "color " + colour + ", link" + n + "\n";
        break;
    case ScriptFormat::Vmd:
        out += "# link: " + Comment(format, node1) + " " + Comment(format, node2) + "\n";
        out += "set sele1 [ atomselect top \"" + VmdSelection(a1) + "\" ]\n";
        out += "set sele2 [ atomselect top \"" + VmdSelection(a2) + "\" ]\n";
        // The query returns one coordinate triple per matching atom, and lassign keeps the first.
        out += "lassign [$sele1 get {x y z}] pos1\n";
        out += "lassign [$sele2 get {x y z}] pos2\n";
        // The dollar sign reads the Tcl variable set by the preamble: color_num_3 holds 48, the
        // colour id it was defined under.
        out += "draw color $" + colour + "\n";
        out += "graphics top cylinder $pos1 $pos2 radius $" + size + " resolution 60 filled yes\n\n";
        break;
    case ScriptFormat::Pv:
        // The preamble does not define cm or structure, so the page running the script has to
        // provide them.
        out += "cm.addTube(structure.atom('" + PvAtom(a1) + "').pos(), structure.atom('" + PvAtom(a2) +
               "').pos(), " + size + ", { cap : true, color : " + colour + " })\n";
        break;
    case ScriptFormat::None: break;
    }
}

void AppendNodeGroup(std::string& out, ScriptFormat format, long long number, const std::string& node,
                     const AtomAddress& a, const std::string& colour, const std::string& size)
{
    const std::string i = std::to_string(number);
    switch (format) {
    case ScriptFormat::Pml:
        out += "# node: " + Comment(format, node) + "\n";
        // This is a plain PyMOL command, not a Python call, hence PmlCmdValue in place of
        // PyStringBody.
        out += "sele node" + i + ", psg and " + PmlMacro(a, PmlCmdValue) + "\n";
        out += "color " + colour + ", node" + i + "\n";
        // PyMOL draws spheres at the van der Waals radius, so the size is set there before the
        // sphere is shown.
        out += "alter node" + i + ", vdw = " + size + "\n";
        out += "show sphere, node" + i + "\n\n";
        break;
    case ScriptFormat::Vmd:
        out += "# node: " + Comment(format, node) + "\n";
        out += "set sele [ atomselect top \"" + VmdSelection(a) + "\" ]\n";
        out += "lassign [$sele get {x y z}] pos\n";
        out += "draw color $" + colour + "\n";
        out += "graphics top sphere $pos radius $" + size + " resolution 60\n\n";
        break;
    case ScriptFormat::Pv:
        out += "cm.addSphere(structure.atom('" + PvAtom(a) + "').pos(), " + size + ", { color : " + colour + " });\n";
        break;
    case ScriptFormat::None: break;
    }
}

void AppendLinkSkip(std::string& out, ScriptFormat format, const std::string& key, bool blankAfterVmd)
{
    if (format == ScriptFormat::None) return;
    // JavaScript needs its own comment mark; PyMOL and Tcl share "#".
    out += format == ScriptFormat::Pv ? "// skipping link: " : "# skipping link: ";
    out += Comment(format, key) + " 'cause there are no mapping info for one or both its nodes\n";
    if (blankAfterVmd && format == ScriptFormat::Vmd) out += "\n";
}

void AppendNodeSkip(std::string& out, ScriptFormat format, const std::string& node, bool blankAfterVmd)
{
    if (format == ScriptFormat::None) return;
    out += format == ScriptFormat::Pv ? "// skipping node: " : "# skipping node: ";
    out += Comment(format, node) + " 'cause there are no mapping info\n";
    if (blankAfterVmd && format == ScriptFormat::Vmd) out += "\n";
}

void AppendTubeRow(std::string& out, const AtomAddress& a1, const AtomAddress& a2, const std::string& value)
{
    // A row reads like "Tube,A.45.CA,B.12.CB,0.35", with the value copied in as given.
    out += "Tube," + InfoAtom(a1) + "," + InfoAtom(a2) + "," + value + "\n";
}

void AppendSphereRow(std::string& out, const AtomAddress& a, const std::string& value)
{
    out += "Sphere," + InfoAtom(a) + "," + value + "\n";
}

void WriteScriptFiles(const std::string& outFile, const std::string& script, bool bInfo, const std::string& info)
{
    const std::string infoFile = outFile + ".info";
    // The writer's status and error text go into the message. The steps below rely on Fail
    // throwing, since nothing after a call to this checks again.
    auto failed = [](const AtomicFileWriter& writer) {
        const std::string shown = ShownFileName(writer.FileName());
        Fail(WriteFailureLine(writer.Status(), "unable to open file: " + shown + " in writing mode", shown,
                              writer.ErrorText()));
    };
    std::unique_ptr<AtomicFileWriter> infoWriter;
    if (bInfo) {
        // Opening the side file first means that a failure to create it stops the run before the
        // script is written.
        infoWriter = std::make_unique<AtomicFileWriter>(infoFile);
        if (infoWriter->Status() != AtomicWrite::Ok) failed(*infoWriter);
    }
    AtomicFileWriter scriptWriter(outFile);
    // Commit is tried only after a successful Write, and either failure is reported the same way.
    if (!scriptWriter.Write(script) || !scriptWriter.Commit()) failed(scriptWriter);
    if (infoWriter && (!infoWriter->Write(info) || !infoWriter->Commit())) failed(*infoWriter);
}
