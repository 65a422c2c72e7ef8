// The one runner of the drawing programs (gnuplot, dot, neato). The script or
// graph text goes to the program's standard input; the program is started with
// an argument vector and waited for, so the picture is complete (or known to
// be missing) when the call returns. Safe to call from several threads.
//
// The program draws into a temporary file beside the picture, which the run
// opens and hands to the program as a descriptor (the name it is given is
// "/dev/fd/N"), so that a program outliving a killed run never makes a file
// in the directory. The file takes the picture's name only when the program
// succeeded and the file is a whole PNG (its signature first, its IEND chunk
// last); a special file under the picture's name (/dev/null) is drawn into
// directly and taken as it is. A program that fails, or runs
// out of disk space, never leaves a cut picture under the final name, and an
// older picture of that name stays as it was.
#pragma once
#include <functional>
#include <string>
#include <vector>

// What a drawing program is given: its arguments (argv[0] excluded) and the
// text for its standard input.
struct DrawingCall {
    std::vector<std::string> args;
    std::string input;
};

// Runs `program` with what `call` gives for the file it must draw into (a
// /dev/fd name, which never begins with "-"), feeding the input text on standard input,
// and waits for it. Returns true when the program ran, exited with status 0
// and left a whole PNG, which now stands under pngName; lines the program
// wrote on standard error all the same are passed on to standard error, each
// after "<pngName>: ". Otherwise removes the temporary file, says so by
// DrawingFailed (the earlier picture is removed unless the user made it
// read-only) and returns false; it ends the run only where the earlier
// picture cannot be removed.
bool RunDrawingProgram(const std::string& program, const std::string& pngName,
                       const std::function<DrawingCall(const std::string& drawInto)>& call);

// What a picture that cannot be drawn leaves: with bRemoveEarlier a regular
// file pngName of an earlier run is removed in the run (RemoveFileInRun),
// and one line "warning: unable to draw <pngName>: <reason>" goes to
// standard error, followed by "; the earlier picture is removed" when one
// was. An earlier picture that cannot be removed ends the run (status 1,
// "error: unable to remove the earlier picture <pngName>: <cause>").
void DrawingFailed(const std::string& pngName, const std::string& reason, bool bRemoveEarlier);

// A file name as it may be passed to a drawing program as one argument: a name
// beginning with "-" becomes "./name" so that it is never read as an option.
std::string DrawingFileArg(const std::string& fileName);
