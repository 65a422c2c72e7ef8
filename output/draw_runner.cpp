#include "output/draw_runner.h"

#include <iostream>
#include <sstream>

#include "util/process.h"

namespace {

// The first line of a program's complaint, as one line of text.
std::string FirstLine(const std::string& text)
{
    std::string line = text.substr(0, text.find('\n'));
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    return line;
}

}  // namespace

bool RunDrawingProgram(const std::string& program, const std::vector<std::string>& args,
                       const std::string& inputText, const std::string& pngName)
{
    ProcessSpec spec;
    spec.argv.push_back(program);
    spec.argv.insert(spec.argv.end(), args.begin(), args.end());
    spec.input = inputText;
    spec.bCaptureOut = true;
    spec.bCaptureErr = true;
    const ProcessResult result = RunProcess(spec);

    std::string reason;
    if (!result.bStarted) {
        reason = result.sStartError.empty() ? "cannot be started" : result.sStartError;
    } else if (result.iStatus != 0) {
        reason = "exited with status " + std::to_string(result.iStatus);
        const std::string said = FirstLine(result.sErr);
        if (!said.empty()) reason += " (" + said + ")";
    } else if (!FirstLine(result.sErr).empty()) {
        reason = "reported: " + FirstLine(result.sErr);
    } else {
        return true;
    }
    std::ostringstream line;
    line << "warning: unable to draw " << pngName << ": " << program << ' ' << reason << '\n';
    std::cerr << line.str() << std::flush;
    return false;
}

std::string DrawingFileArg(const std::string& fileName)
{
    if (!fileName.empty() && fileName.front() == '-') return "./" + fileName;
    return fileName;
}
