// The one runner of the drawing programs (gnuplot, dot, neato). The script or
// graph text goes to the program's standard input; the program is started with
// an argument vector and waited for, so the picture is complete (or known to
// be missing) when the call returns. Safe to call from several threads.
#pragma once
#include <string>
#include <vector>

// Runs `program` with `args` (argv[0] excluded), feeding `inputText` on
// standard input, and waits for it. Returns true when the program ran and
// exited with status 0 and wrote nothing on standard error. Otherwise prints
// one line "warning: unable to draw <pngName>: <program> <reason>" on standard
// error, removes an empty file the program left under pngName, and returns
// false; it never ends the process.
bool RunDrawingProgram(const std::string& program, const std::vector<std::string>& args,
                       const std::string& inputText, const std::string& pngName);

// A file name as it may be passed to a drawing program as one argument: a name
// beginning with "-" becomes "./name" so that it is never read as an option.
std::string DrawingFileArg(const std::string& fileName);
