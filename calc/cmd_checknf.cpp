#include "calc/cmd_checknf.h"

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <map>

#include "params/norm_factors.h"
#include "util/options.h"
#include "util/strings.h"

namespace {

[[noreturn]] void Fail(const std::string& message)
{
    std::cerr << message << "\n";
    std::exit(1);
}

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
            if (!StrContains(value, ":")) Fail(kParamMessage);
            std::vector<std::string> pieces = Split(value, ":");
            const char* text = pieces[1].c_str();
            char* end = nullptr;
            double number = std::strtod(text, &end);
            float factor = static_cast<float>(number);
            // A factor must be a number above 0: 0 or less would make the
            // interaction strengths infinite or undefined.
            if (end == text || !(factor > 0.0f) || !std::isfinite(factor)) Fail(kParamMessage);
            overrides.clear();
            overrides[pieces[0]] = factor;
        } else {
            Fail("error: unknown/invalid option passed: ``" + option + "''");
        }
    }
    if (pdbFile.empty()) Fail("error: -checknf needs at very least 1 arguments, a pdb file");
    GetNormFactors(paramDbFile, overrides, pdbFile);
    return 0;
}
