// Test helper: the normalisation-factor contact sums computed by the plain
// double loop over every atom pair, to check the grid search against.
#pragma once

#include <map>
#include <string>

#include "params/norm_factors.h"
#include "util/numeric.h"

// The contact sum exactly as a plain loop over all atom pairs computes it.
inline float LiteralContactSum(const NormFactStructure& st, std::size_t k)
{
    float s = 0.0f;
    for (std::size_t j = 0; j < st.vsMolecules.size(); ++j) {
        if (st.vsMolecules[j] == st.vsMolecules[k]) continue;
        float c = 0.0f;
        for (const NormFactAtom& a : st.vAtoms[k])
            for (const NormFactAtom& b : st.vAtoms[j]) {
                float d = Distance({a.fX, a.fY, a.fZ}, {b.fX, b.fY, b.fZ});
                if (d <= 4.5f) c = c + 1;
            }
        s = s + c;
    }
    return s;
}

inline std::map<std::string, float> LiteralMissingFactors(const NormFactStructure& st, std::map<std::string, float> table)
{
    for (const auto& [key, code] : st.vComputed) {
        if (!table.count(code)) table[code] = 0;
        float s = LiteralContactSum(st, st.mMolIndex.at(key));
        if (s > table[code]) table[code] = s;
    }
    return table;
}

