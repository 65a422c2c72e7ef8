// Concentric shells of nodes around root nodes, drawn by graphviz: the
// drawing "<base>.png" and the table of the drawn links "<base>.csv".
#pragma once

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "network/vgrclass.h"

// Layer 0 holds the roots (each once, first occurrence first), layer k the
// nodes k selected links away; `vsDrawnLinks` the links drawn between them,
// in selected-link order. Links joining two roots are not drawn, and a root
// without a drawn link leaves layer 0. The walk ends at the first empty
// layer: the layers after it would be empty too.
struct ShellLayers {
    std::vector<std::vector<std::string>> vvsLayers;
    std::vector<std::string> vsDrawnLinks;
};
ShellLayers BuildShellLayers(const std::vector<std::string>& vsLinks, const std::vector<std::string>& vsRoots,
                             long long radius);

// The ring position "x,y" of node n of a layer of m nodes at depth k, for a
// base step b: the texts the drawing writes.
std::string ShellNodePos(int k, std::size_t n, std::size_t m, float b);
// The base step for a number of drawn nodes.
float ShellBaseStep(std::size_t drawnNodes);

// Node fill and edge colours of a colour mode ("consurf", "force", "freq";
// any other mode draws black), and the label colour that reads on a fill.
std::string ShellNodeFill(const VGRClass& net, const std::string& node, const std::string& colourMode);
std::string ShellEdgeColour(const VGRClass& net, const std::string& link, const std::string& colourMode);
std::string ShellFontColour(const std::string& fill);

// "neato" up to 100 drawn links, "dot" above.
std::string ShellDrawingTool(std::size_t drawnLinks);

// How one node is drawn.
struct ShellNodeStyle {
    std::string sFill, sFont, sShape;
};

// The drawing text of the layers: graph `graphName`, the command comment
// line, one node line per drawn node (styled by `style`), one edge line per
// drawn link (coloured by `edgeColour`).
std::string ShellDrawingText(const std::string& graphName, const ShellLayers& layers, const std::string& commandText,
                             const std::function<ShellNodeStyle(const std::string&)>& style,
                             const std::function<std::string(const std::string&)>& edgeColour);

// The drawing text and the table text of one network's shells.
std::string Shell2DText(const VGRClass& net, const ShellLayers& layers, const std::string& colourMode,
                        const std::string& commandText);
std::string Shell2DTable(const VGRClass& net, const ShellLayers& layers);

// Node id -> layer number of the drawn nodes.
std::unordered_map<std::string, long long> ShellLayerOf(const ShellLayers& layers);

// Runs the drawing tool on the text into `png` (which must be creatable:
// `failMessage` otherwise) and then writes the table into `csv`.
void RenderShells(const ShellLayers& layers, const std::string& baseName,
                  const std::function<std::string(const std::string& commandText)>& drawingText,
                  const std::string& tableText, const std::string& failMessage);

// The command text shown in a drawing: tool, -Tpng -o, the PNG name and the
// .dot name, each name as one shell word.
std::string ShellCommandText(const std::string& tool, const std::string& png, const std::string& dot);
// A name as one shell word: unchanged when made only of letters, digits and
// - _ . / + :, otherwise in single quotes (a quote inside written '\'').
std::string ShellWord(const std::string& name);

// Draws the shells of the network's base name: "<base>.png" through graphviz
// (drawing text on its standard input) and "<base>.csv".
void WriteShell2D(const VGRClass& net, const std::vector<std::string>& vsRoots, long long radius,
                  const std::string& colourMode);
