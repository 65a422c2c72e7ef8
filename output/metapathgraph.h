// Graph drawings of meta-paths: the graph text is kept as a .dot file beside
// the picture, and graphviz dot renders it from its standard input. A .dot
// file that cannot be written ends the run ("unable to write temporary file",
// status 1) before anything is drawn.
#pragma once

#include <string>
#include <vector>

#include "network/vgrclass.h"

// The meta-path of the network (the path links whose recurrence reaches
// fMinRec) written as "<sBaseName>_mpaths2d.dot" and drawn as
// "<sBaseName>_mpaths2d.png". Under the colour mode "consurf" the nodes and
// links show their conservation grades, under any other their recurrences.
void WriteMetaPaths2D(const VGRClass& network, const std::string& colourMode);
// The graph text WriteMetaPaths2D hands to dot.
std::string BuildMetaPaths2DGraph(const VGRClass& network, const std::string& colourMode);

// The meta-paths of two compared networks written as `dotFile` and drawn in
// one picture, named like `dotFile` with ".png" in place of its last
// extension.
void WriteMetaPathsDiff2D(const std::string& dotFile, const std::vector<std::string>& net1Links,
                          const std::vector<std::string>& sharedLinks, const std::vector<std::string>& net2Links);
// The graph text WriteMetaPathsDiff2D hands to dot.
std::string BuildMetaPathsDiff2DGraph(const std::string& dotFile, const std::vector<std::string>& net1Links,
                                      const std::vector<std::string>& sharedLinks,
                                      const std::vector<std::string>& net2Links);
