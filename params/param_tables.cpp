#include "params/param_tables.h"

std::string ParamDbTag()
{
    return "NFDB20220517, 0 entries";
}
