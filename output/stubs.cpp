/*
 * Supplies do-nothing definitions for functions of the output headers, so that code calling them
 * links without producing drawings, scripts or graphs. Functions with a result return an empty one
 * or hand their argument back, and the writers return at once. No state is kept, so calls may come
 * in any order. Each signature has to match its declaration exactly, because a differing parameter
 * list would define another overload and leave the declared one undefined.
 */
#include "output/colors.h"
#include "output/diffdrawing.h"
#include "output/metapathgraph.h"
#include "output/netdrawing.h"
#include "output/preambles.h"
#include "output/script_quote.h"

// Callers get an empty map, so a lookup of any class finds no entry.
std::map<std::string, std::string> GetColorClasses(const std::vector<std::string>&, const VGRClass&,
                                                   const std::string&, const std::string&) { return {}; }
std::map<std::string, std::string> GetSizeClasses(const std::vector<std::string>&, const VGRClass&,
                                                  const std::string&, const std::string&) { return {}; }
std::string GetPmlHeader(const std::string&, const std::string&) { return {}; }
std::string GetVmdHeader(const std::string&) { return {}; }
std::string GetPvHeader() { return {}; }
// This and the next three hand the text back unescaped: "a;b" stays "a;b", where
// output/script_quote.cpp gives "a\x3bb". Both files define these functions, so one program can
// link only one of them.
std::string PyStringBody(const std::string& t) { return t; }
std::string TclWord(const std::string& t) { return t; }
std::string JsStringBody(const std::string& t) { return t; }
std::string CommentText(const std::string& t) { return t; }
// Returns normally without creating a file, so a caller cannot tell from this call that nothing
// was written.
void WriteNetDrawing(const std::string&, const std::string&, const VGRClass&, const std::vector<std::string>&,
                     const std::vector<std::string>&, const std::string&, const std::string&) {}
// The empty braces value-initialise the returned NetDrawingText.
NetDrawingText BuildNetDrawing(const std::string&, const std::string&, const VGRClass&,
                               const std::vector<std::string>&, const std::vector<std::string>&,
                               const std::string&, const std::string&) { return {}; }
std::string InfoValueOfClass(const std::string&) { return {}; }
void WriteDiff3DScript(const std::string&, const std::string&, const VGRClass&, const std::vector<std::string>&,
                       const std::vector<std::string>&, const std::vector<std::string>&,
                       const std::vector<std::string>&, const std::vector<std::string>&,
                       const std::vector<std::string>&) {}
NetDrawingText BuildDiff3DScript(const std::string&, const std::string&, const VGRClass&,
                                 const std::vector<std::string>&, const std::vector<std::string>&,
                                 const std::vector<std::string>&, const std::vector<std::string>&,
                                 const std::vector<std::string>&, const std::vector<std::string>&) { return {}; }
void WriteMetaPaths2D(const VGRClass&) {}
std::string BuildMetaPaths2DGraph(const VGRClass&) { return {}; }
void WriteMetaPathsDiff2D(const std::string&, const std::vector<std::string>&, const std::vector<std::string>&,
                          const std::vector<std::string>&) {}
std::string BuildMetaPathsDiff2DGraph(const std::string&, const std::vector<std::string>&,
                                      const std::vector<std::string>&, const std::vector<std::string>&) { return {}; }
