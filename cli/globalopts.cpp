/*
 * Walks the command line once, splits off the global options and stores their checked values in
 * vgrenv; the words it does not know are handed back in order as the command and its arguments.
 * Each global option takes exactly one value, the word after it. Options take effect as they are
 * met, so a later one overrides an earlier one of the same kind, and messages depend on the debug
 * flag as it stands at that moment.
 */
#include "cli/globalopts.h"

#include <iostream>
#include <initializer_list>
#include <string_view>

#include "util/error.h"
#include "util/globalenv.h"
#include "util/options.h"
#include "util/strings.h"
#include "lifecycle/zendok_env.h"

namespace {

using WordList = std::initializer_list<std::string_view>;

const WordList kColorModes = {"auto",   "cls", "comm", "force",  "freq",  "hforce", "hfreq",
                                  "rec",    "cons", "outval", "hpert", "lpert", "consurf"};
const WordList kSizeModes = {"auto", "fix",  "force",  "freq",  "hforce", "hfreq",
                                 "rec",  "cons", "outval", "hpert", "lpert"};

// An empty result marks the first word, so no separator leads the list: {"auto", "fix"} gives
// "auto, fix".
std::string JoinWords(WordList words)
{
    std::string out;
    for (std::string_view w : words) {
        if (!out.empty()) out += ", ";
        out += w;
    }
    return out;
}

std::string InvalidValueMessage(const std::string& option, const std::string& valid, const std::string& value)
{
    return "error: invalid value passed to global option ``" + option + "''; valid values are: " + valid + "; ``" +
           value + "'' passed";
}

// Reads the flag at the time of the call: options standing before -debug on the command line are
// applied without a message.
void Echo(const std::string& line)
{
    if (vgrenv.bDebugFlag) std::cout << line << '\n';
}

// This list and the branches of ApplyGlobalOption must stay in step. A word listed only here would
// swallow its value without effect, and one handled only there would be passed on as a command
// word.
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
        vgrenv.sOutFormat = ChoiceValue(value, {"txt", "bin"}, InvalidValueMessage(option, "txt, bin", value));
        Echo("[i] setting vgrenv.sOutFormat to " + value);
    } else if (option == "-zendok") {
        vgrenv.sZendokPath = value;
        Echo("[i] setting vgrenv.sZendokPath to " + value);
    } else if (option == "-sharedlabslinks") {
        vgrenv.sSharedLabsForce = ChoiceValue(value, {"sum", "avg", "max"},
                                              InvalidValueMessage(option, "sum (default), avg and max", value));
        Echo("[i] setting vgrenv.sSharedLabsForce to " + value);
    } else if (option == "-debug") {
        vgrenv.bDebugFlag = YesNoValue(value, InvalidValueMessage(option, "true, yes, false, no", value));
        // The new value already governs this message, so switching debug on is echoed and
        // switching it off is not.
        if (vgrenv.bDebugFlag) Echo("[i] setting vgrenv.bDebugFlag to " + value);
    } else if (option == "-info") {
        vgrenv.bWriteInfoFile = YesNoValue(value, InvalidValueMessage(option, "true, yes, false, no", value));
        Echo("[i] setting vgrenv.bWriteInfoFile to " + value);
    } else if (option == "-out3d" || option == "-out3D") {
        // The list was emptied before the value was looked at.
        std::vector<std::string> kinds;
        if (StrContains(value, ","))
            kinds = Split(value, ",");
        else
            kinds.push_back(value);
        const std::string message = InvalidValueMessage(option, "pml, vmd and pv", value);
        // Each kind is checked on its own, but the message quotes the whole value, so a bad part
        // of "pml,xyz" is reported with its neighbours. A kind given twice is added twice.
        for (const auto& kind : kinds) {
            vgrenv.vsOut3DFormatVect.push_back(ChoiceValue(kind, {"pml", "vmd", "pv"}, message));
            Echo("[i] adding " + kind + " to vgrenv.vsOut3DFormatVect");
        }
    } else if (option == "-color") {
        vgrenv.sColorMode = ChoiceValue(value, kColorModes,
                                        "error: invalid value passed to -color option: ``" + value +
                                            "''; valid values are: " + JoinWords(kColorModes));
    } else if (option == "-size") {
        vgrenv.sSizeMode = ChoiceValue(value, kSizeModes,
                                       "error: invalid value passed to -size option: ``" + value +
                                           "''; valid values are: " + JoinWords(kSizeModes));
    } else if (option == "-corrfloor") {
        const std::string message = InvalidValueMessage(option, "real numbers between 0 and 1", value);
        // The range holds for the value as stored, a float.
        vgrenv.fCorrFloor = static_cast<float>(RealValue(value, message));
        // Written as a negated range so that NaN, for which both comparisons are false, is refused
        // too. Rounding comes first: 1.00000001 is stored as 1.0f and passes this test.
        if (!(vgrenv.fCorrFloor >= 0.0f && vgrenv.fCorrFloor <= 1.0f)) Fail(message);
        Echo("[i] setting vgrenv.fCorrFloor to " + value);
    } else if (option == "-tnum") {
        // zendok's own rule and bound (--THREADS), so a trajectory run never
        // fails inside zendok after its preparation.
        const std::string message =
            InvalidValueMessage(option, "integer numbers from 1 to " + std::to_string(kMaxThreads), value);
        // The bounds 1 to kMaxThreads are handed to the check, which keeps the result within the
        // range of int.
        vgrenv.iNumOfThreads = static_cast<int>(CountValue(value, message, 1, kMaxThreads));
        Echo("[i] setting vgrenv.iNumOfThreads to " + value);
    }
}

}  // namespace

std::vector<std::string> ParseGlobalOptions(int argc, char** argv)
{
    std::vector<std::string> rest;
    // argv[0] is the program's name, so the walk starts at 1.
    int i = 1;
    while (i < argc) {
        std::string word = argv[i];
        if (!IsGlobalOption(word)) {
            rest.push_back(word);
            ++i;
            continue;
        }
        // Each occurrence starts a fresh list, since ApplyGlobalOption only appends: "-out3d pml
        // -out3d vmd" leaves vmd alone, while "-out3d pml,vmd" keeps both.
        if (word == "-out3d" || word == "-out3D") vgrenv.vsOut3DFormatVect.clear();
        // The number in the message counts the program's name as argument 1: for "tarvelix
        // -debug", i is 1 and the text says #2.
        if (i + 1 >= argc) {
            Fail("error: global option ``" + word +
                 "'' needs a parameter, nothing left on command line after argument #" + std::to_string(i + 1));
        }
        // The next word is taken as the value whatever it looks like: in "-debug -fmt" the word
        // -fmt is checked as the value of -debug and is not read as an option.
        ApplyGlobalOption(word, argv[i + 1]);
        i += 2;
    }
    return rest;
}
