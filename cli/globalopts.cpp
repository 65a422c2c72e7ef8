#include "cli/globalopts.h"

#include <cstdlib>
#include <iostream>
#include <limits>

#include "util/error.h"
#include "util/globalenv.h"
#include "util/options.h"
#include "util/strings.h"

namespace {

const std::vector<std::string> kColorModes = {"auto", "cls",  "comm",  "force",  "freq",
                                              "hforce", "hfreq", "rec", "cons", "outval",
                                              "hpert", "lpert", "consurf"};
const std::vector<std::string> kSizeModes = {"auto", "fix",  "force",  "freq",  "hforce", "hfreq",
                                             "rec",  "cons", "outval", "hpert", "lpert"};
const std::vector<std::string> kOut3DKinds = {"pml", "vmd", "pv"};

[[noreturn]] void InvalidValue(const std::string& option, const std::string& valid,
                               const std::string& value)
{
    Fail("error: invalid value passed to global option ``" + option + "''; valid values are: " + valid +
         "; ``" + value + "'' passed");
}

void Echo(const std::string& line)
{
    if (vgrenv.bDebugFlag) std::cout << line << '\n';
}

bool IsGlobalOption(const std::string& word)
{
    static const std::vector<std::string> kOptions = {
        "-fmt",   "-zendok", "-sharedlabslinks", "-debug", "-info",     "-out3d",
        "-out3D", "-color",  "-size",            "-tnum",  "-corrfloor"};
    return VecContains(kOptions, word);
}

// Checks and applies one option with its value.
void ApplyGlobalOption(const std::string& option, const std::string& value)
{
    if (option == "-fmt") {
        if (value != "txt" && value != "bin") InvalidValue(option, "txt, bin", value);
        vgrenv.sOutFormat = value;
        Echo("[i] setting vgrenv.sOutFormat to " + value);
    } else if (option == "-zendok") {
        vgrenv.sZendokPath = value;
        Echo("[i] setting vgrenv.sZendokPath to " + value);
    } else if (option == "-sharedlabslinks") {
        vgrenv.sSharedLabsForce = value;
        if (value != "sum" && value != "avg" && value != "max")
            InvalidValue(option, "sum (default), avg and max", value);
        Echo("[i] setting vgrenv.sSharedLabsForce to " + value);
    } else if (option == "-debug") {
        if (value == "true" || value == "yes") {
            vgrenv.bDebugFlag = true;
            Echo("[i] setting vgrenv.bDebugFlag to " + value);
        } else if (value == "false" || value == "no") {
            vgrenv.bDebugFlag = false;
        } else {
            InvalidValue(option, "true, yes, false, no", value);
        }
    } else if (option == "-info") {
        if (value == "true" || value == "yes")
            vgrenv.bWriteInfoFile = true;
        else if (value == "false" || value == "no")
            vgrenv.bWriteInfoFile = false;
        else
            InvalidValue(option, "true, yes, false, no", value);
        Echo("[i] setting vgrenv.bWriteInfoFile to " + value);
    } else if (option == "-out3d" || option == "-out3D") {
        // The list was emptied before the value was looked at.
        std::vector<std::string> kinds;
        if (StrContains(value, ","))
            kinds = Split(value, ",");
        else
            kinds.push_back(value);
        for (const auto& kind : kinds) {
            if (!VecContains(kOut3DKinds, kind)) InvalidValue(option, "pml, vmd and pv", value);
            vgrenv.vsOut3DFormatVect.push_back(kind);
            Echo("[i] adding " + kind + " to vgrenv.vsOut3DFormatVect");
        }
    } else if (option == "-color") {
        if (!VecContains(kColorModes, value)) {
            Fail("error: invalid value passed to -color option: ``" + value +
                 "''; valid values are: " + JoinStrings(kColorModes, ", "));
        }
        vgrenv.sColorMode = value;
    } else if (option == "-size") {
        if (!VecContains(kSizeModes, value)) {
            Fail("error: invalid value passed to -size option: ``" + value +
                 "''; valid values are: " + JoinStrings(kSizeModes, ", "));
        }
        vgrenv.sSizeMode = value;
    } else if (option == "-corrfloor") {
        if (!IsNumberValue(value)) InvalidValue(option, "real numbers between 0 and 1", value);
        vgrenv.fCorrFloor = static_cast<float>(std::strtod(value.c_str(), nullptr));
        if (!(vgrenv.fCorrFloor >= 0.0f && vgrenv.fCorrFloor <= 1.0f))
            InvalidValue(option, "real numbers between 0 and 1", value);
        Echo("[i] setting vgrenv.fCorrFloor to " + value);
    } else if (option == "-tnum") {
        if (!IsNumberValue(value)) InvalidValue(option, "integer numbers between > 1", value);
        double d = std::strtod(value.c_str(), nullptr);
        // A count beyond the range of int cannot be stored; it is rejected
        // like any other count below 1.
        if (!(d >= 1.0 && d < static_cast<double>(std::numeric_limits<int>::max()) + 1.0))
            InvalidValue(option, "integer numbers between > 1", value);
        vgrenv.iNumOfThreads = static_cast<int>(d);
        Echo("[i] setting vgrenv.iNumOfThreads to " + value);
    }
}

}  // namespace

std::vector<std::string> ParseGlobalOptions(int argc, char** argv)
{
    std::vector<std::string> rest;
    int i = 1;
    while (i < argc) {
        std::string word = argv[i];
        if (!IsGlobalOption(word)) {
            rest.push_back(word);
            ++i;
            continue;
        }
        if (word == "-out3d" || word == "-out3D") vgrenv.vsOut3DFormatVect.clear();
        if (i + 1 >= argc) {
            Fail("error: global option ``" + word +
                 "'' needs a parameter, nothing left on command line after argument #" + std::to_string(i + 1));
        }
        ApplyGlobalOption(word, argv[i + 1]);
        i += 2;
    }
    return rest;
}
