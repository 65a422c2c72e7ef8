/*
 * Parses the command words into options, checks the structure file, then hands the file and any
 * factor override to GetNormFactors. Errors leave by exception, so CmdCheckNF returns only 0.
 */
#include "calc/cmd_checknf.h"

#include <filesystem>
#include <map>

#include "calc/cmd_calc.h"
#include "params/norm_factors.h"
#include "util/options.h"
#include "util/smallfiles.h"
#include "util/strings.h"
#include "util/error.h"

namespace {

const char* const kParamMessage =
    "error: -param option needs a value formatted as lig_name:lig_param (i.e. RET:148)";

}  // namespace

int CmdCheckNF(std::vector<std::string> words)
{
    OptionMap options = ParseOptionMap(words, 0);
    std::string pdbFile, paramDbFile;
    std::map<std::string, float> overrides;
    for (const auto& [option, value] : options) {
        if (option == "-pdb") {
            if (!StrContains(value, ".pdb") && !StrContains(value, ".PDB"))
                Fail("error: -pdb option needs a pdb file as values, " + value + " passed");
            pdbFile = value;
        } else if (option == "-paramdb") {
            paramDbFile = value;
        } else if (option == "-param") {
            // RET:148 gives code RET and factor 148; a malformed piece fails with kParamMessage.
            const auto [code, factor] = ReadParamOverride(value, kParamMessage);
            overrides.clear();
            overrides[code] = factor;
        } else {
            FailUnknownOption(option);
        }
    }
    // Tested after the loop because options may come in any order; an empty -pdb value has already
    // failed the name test.
    if (pdbFile.empty()) Fail("error: -checknf needs at very least 1 arguments, a pdb file");
    // A directory opens like a file but reads as nothing.
    std::error_code ec;
    // With the error code, a missing path yields false instead of throwing and goes on to the
    // readers below.
    if (std::filesystem::is_directory(pdbFile, ec))
        Fail(WithReadFault("error: unable to read file: " + pdbFile, pdbFile));
    // Must come before GetNormFactors, so that a bad coordinate ends the command before any factor
    // is worked out.
    CheckStructureRecords(pdbFile);
    GetNormFactors(paramDbFile, overrides, pdbFile);
    return 0;
}
