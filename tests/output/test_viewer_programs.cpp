// The viewer scripts run in the real interpreters: PyMOL, tclsh with stub
// procedures for VMD's commands, node with stub pv objects.
#include <gtest/gtest.h>

#include <dirent.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "output/diffdrawing.h"
#include "output/netdrawing.h"
#include "script_fixture.h"
#include "script_lines.h"
#include "support/pymol_batch.h"
#include "lifecycle/process.h"
#include "lifecycle/scratch.h"

namespace {

using namespace scriptfix;

bool Runs(const CommandLine& argv)
{
    ProcessSpec spec;
    spec.argv = argv;
    spec.bCaptureOut = true;
    spec.bCaptureErr = true;
    const ProcessResult r = RunProcess(spec);
    return r.bStarted && r.iStatus == 0;
}

// The module is found without loading it (loading it is most of the start
// of PyMOL itself).
bool HavePymol()
{
    return Runs({"/usr/bin/python3", "-c", "import importlib.util, sys; sys.exit(importlib.util.find_spec('pymol') is None)"});
}
bool HaveTclsh() { return Runs({"tclsh", "/dev/null"}); }
bool HaveNode() { return Runs({"node", "-e", "0"}); }

ProcessResult RunIn(const std::string& dir, const CommandLine& argv)
{
    ProcessSpec spec;
    spec.argv = argv;
    spec.input = std::string();
    spec.bCaptureOut = true;
    spec.bCaptureErr = true;
    spec.sWorkDir = dir;
    return RunProcess(spec);
}

void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

std::set<std::string> FilesIn(const std::string& dir)
{
    std::set<std::string> names;
    if (DIR* d = ::opendir(dir.c_str())) {
        while (dirent* e = ::readdir(d)) {
            const std::string n = e->d_name;
            if (n != "." && n != "..") names.insert(n);
        }
        ::closedir(d);
    }
    return names;
}

// Stubs of the VMD commands the scripts use. A colour must be a colour id, a
// radius a number; every atom selection text is printed.
const char* const kTclDriver = R"TCL(
proc display {args} {}
proc mol {args} {}
proc material {args} {}
proc color {args} {
    if {[lindex $args 0] eq "change"} {
        if {![string is integer -strict [lindex $args 2]]} { error "bad colour id: $args" }
        foreach c [lrange $args 3 5] { if {![string is double -strict $c]} { error "bad component: $args" } }
    }
}
proc atomselect {top text} {
    puts "SELE $text"
    return ::stubsel
}
proc ::stubsel {cmd what} { return {{1.0 2.0 3.0}} }
proc draw {what value} {
    if {$what ne "color" || ![string is integer -strict $value]} { error "bad draw: $what $value" }
}
proc graphics {args} {
    set i [lsearch -exact $args radius]
    if {$i < 0 || ![string is double -strict [lindex $args [expr {$i + 1}]]]} { error "bad radius: $args" }
    foreach p [lrange $args 2 [expr {$i - 1}]] {
        if {[llength $p] != 3} { error "bad position: $p" }
    }
}
if {[catch {source [lindex $argv 0]} msg]} {
    puts stderr "ERROR $msg"
    exit 1
}
)TCL";

// Stub pv objects: a size must be a number and a colour a "#RRGGBB" text;
// every atom name is printed. Each script named on the command line runs in
// a context of its own (as in a page of its own), after a line
// "=== script K"; one that throws prints "ERROR ..." and the status is 1.
const char* const kNodeDriver = R"JS(
const fs = require('fs');
const vm = require('vm');
const hex = /^#[0-9A-Fa-f]{6}$/;
const structure = { atom: (name) => { console.log('ATOM ' + name); return { pos: () => [1, 2, 3] }; } };
function check(size, options) {
  if (typeof size !== 'number' || isNaN(size)) throw new Error('bad size ' + size);
  if (typeof options.color !== 'string' || !hex.test(options.color)) throw new Error('bad colour ' + options.color);
}
const cm = {
  addTube: (a, b, size, options) => check(size, options),
  addSphere: (a, size, options) => check(size, options),
};
for (let k = 2; k < process.argv.length; ++k) {
  console.log('=== script ' + (k - 2));
  const text = fs.readFileSync(process.argv[k], 'utf8');
  try {
    vm.runInNewContext('new Function("structure", "cm", text)(structure, cm)', { text, structure, cm });
  } catch (e) {
    console.log('ERROR ' + e.name + ': ' + e.message);
    process.exitCode = 1;
  }
}
)JS";

// What the node driver printed for script k of its command line: the lines
// after its "=== script k" line, its ERROR lines apart.
struct NodeScriptRun {
    std::string out;
    std::string errors;
};
NodeScriptRun NodeScriptOutput(const std::string& all, std::size_t k)
{
    NodeScriptRun run;
    const std::string head = "=== script " + std::to_string(k) + "\n";
    const std::string text = "\n" + all;
    std::size_t at = text.find("\n" + head);
    if (at == std::string::npos) {
        run.errors = "no output";
        return run;
    }
    at += 1 + head.size();
    const std::size_t end = std::min(text.find("\n=== script ", at - 1), text.size());
    for (const std::string& line : LinesOf(text.substr(at, end + 1 - at)))
        (line.rfind("ERROR ", 0) == 0 ? run.errors : run.out) += line + "\n";
    return run;
}

// PyMOL exits 0 even when a line fails: its output tells.
std::vector<std::string> PymolProblems(const std::string& output)
{
    static const std::regex bad(R"((Error|Traceback|Exception|defined with 0 atoms|modified 0 atoms|Unknown))");
    std::vector<std::string> problems;
    for (const std::string& line : LinesOf(output))
        if (std::regex_search(line, bad)) problems.push_back(line);
    return problems;
}

struct Modes {
    const char* colour;
    const char* size;
};
const Modes kModes[] = {
    {"comm", "fix"},   {"cls", "cls"},         {"comm", "comm"},   {"force", "force"}, {"hforce", "hforce"},
    {"freq", "freq"},  {"hfreq", "hfreq"},     {"rec", "rec"},     {"outval", "outval"}, {"consurf", "consurf"},
    {"lpert", "lpert"}, {"hpert", "hpert"},    {"cons", "auto"},
};

// Writes every drawing of the fixture in one format into dir; returns the script names.
std::vector<std::string> WriteAllDrawings(const std::string& dir, const char* format)
{
    const VGRClass net = MakeNetwork();
    std::vector<std::string> names;
    for (const Modes& m : kModes) {
        const std::string name = std::string("net_") + m.colour + "_" + m.size + "." + format;
        WriteNetDrawing(dir + "/" + name, format, net, net.vsLinks, net.vsNodes, m.colour, m.size, ScriptSettings{});
        names.push_back(name);
    }
    const std::string diff = std::string("diff.") + format;
    WriteDiff3DScript(dir + "/" + diff, format, net, {net.vsLinks[0], net.vsLinks[3]}, {kD10, kS99},
                      {net.vsLinks[1]}, {kK11}, {net.vsLinks[2]}, {kL12, kA20}, ScriptSettings{});
    names.push_back(diff);
    return names;
}

TEST(ViewerPrograms, PymolRunsEveryScript)
{
    if (!HavePymol()) GTEST_SKIP() << "PyMOL for /usr/bin/python3 is not installed";
    EnvScope env;
    ScratchDir dir;
    WritePdb(dir.File("fixture.pdb"));
    // PyMOL takes most of a second to start: one process runs every script.
    const std::vector<std::string> names = WriteAllDrawings(dir.Path(), "pml");
    const std::vector<tvtest::RunResult> results = tvtest::RunPymolScripts(dir.Path(), names);
    for (std::size_t k = 0; k < names.size(); ++k) {
        const std::string& name = names[k];
        const tvtest::RunResult& r = results[k];
        EXPECT_EQ(r.status, 0) << name << "\n" << r.err;
        const std::string all = r.out + r.err;
        EXPECT_EQ(PymolProblems(all), std::vector<std::string>()) << name;
        EXPECT_NE(all.find("this is " + dir.File(name)), std::string::npos) << name;
    }
}

TEST(ViewerPrograms, TclshSourcesEveryVmdScript)
{
    if (!HaveTclsh()) GTEST_SKIP() << "tclsh is not installed";
    EnvScope env;
    ScratchDir dir;
    WriteText(dir.File("driver.tcl"), kTclDriver);
    for (const std::string& name : WriteAllDrawings(dir.Path(), "vmd")) {
        const ProcessResult r = RunIn(dir.Path(), {"tclsh", "driver.tcl", name});
        EXPECT_EQ(r.iStatus, 0) << name << "\n" << r.sErr;
        EXPECT_EQ(r.sErr, "") << name;
        EXPECT_NE(r.sOut.find("SELE segname P and chain B and resid 20 and name \"C1'\""), std::string::npos)
            << name << "\n" << r.sOut;
    }
}

TEST(ViewerPrograms, NodeRunsEveryPvScript)
{
    if (!HaveNode()) GTEST_SKIP() << "node is not installed";
    EnvScope env;
    ScratchDir dir;
    WriteText(dir.File("driver.js"), kNodeDriver);
    // One node process runs every script.
    const std::vector<std::string> names = WriteAllDrawings(dir.Path(), "pv");
    CommandLine line = {"node", "driver.js"};
    line.insert(line.end(), names.begin(), names.end());
    const ProcessResult all = RunIn(dir.Path(), line);
    EXPECT_EQ(all.iStatus, 0) << all.sOut << all.sErr;
    EXPECT_EQ(all.sErr, "");
    for (std::size_t k = 0; k < names.size(); ++k) {
        const std::string& name = names[k];
        const NodeScriptRun r = NodeScriptOutput(all.sOut, k);
        EXPECT_EQ(r.errors, "") << name;
        EXPECT_NE(r.out.find("ATOM B.20.C1'\n"), std::string::npos) << name << "\n" << r.out;
    }
}

// Names from a hostile network file stay names in every script language.
TEST(ViewerPrograms, HostileNamesRunNothing)
{
    ScriptSettings settings;
    EnvScope env;
    ScratchDir dir;
    VGRClass net = MakeNetwork(dir.File("m\"ol'; touch INJ0 [exec touch INJ1].pdb"));
    WritePdb(dir.File("fixture.pdb"));
    const std::string evil = "A:P:X1";
    Map(net, evil, "P\"); open('INJ2','w') #", "A; cmd.do('print(1)'); [exec touch INJ3]",
        "1\nopen('INJ4','w')", "C'); require('fs').writeFileSync('INJ5', ''); //\\");
    Map(net, kD10, "P", "A", "10", "CA");
    const std::vector<std::string> links = {MakeLinkKey(kD10, evil)}, nodes = {evil, kD10};
    for (const char* f : {"pml", "vmd", "pv"}) WriteNetDrawing(dir.File(std::string("evil.") + f), f, net, links, nodes, "rec", "rec", settings);
    WriteText(dir.File("driver.tcl"), kTclDriver);
    WriteText(dir.File("driver.js"), kNodeDriver);
    if (HavePymol()) RunIn(dir.Path(), tvtest::PymolCommand({"evil.pml"}));
    if (HaveTclsh()) RunIn(dir.Path(), {"tclsh", "driver.tcl", "evil.vmd"});
    if (HaveNode()) {
        const ProcessResult r = RunIn(dir.Path(), {"node", "driver.js", "evil.pv"});
        EXPECT_EQ(r.iStatus, 0) << r.sErr;
        EXPECT_NE(r.sOut.find("ATOM A; cmd.do('print(1)'); [exec touch INJ3].1 open('INJ4','w').C'); "
                              "require('fs').writeFileSync('INJ5', ''); //\\\n"),
                  std::string::npos)
            << r.sOut;
    }
    for (const std::string& file : FilesIn(dir.Path())) EXPECT_EQ(file.find("INJ"), std::string::npos) << file;
}

}  // namespace
