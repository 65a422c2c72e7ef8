// Number text of zendok's large outputs (correlation pairs, network
// trajectories, averages): std::to_chars and std::from_chars, with the bytes
// that printf's "%.*f" / "%.*e" and an iostream in fixed notation give.
#pragma once

#include <cstdint>
#include <string>

// Appends v in decimal.
void AppendInt(std::string& out, uint64_t v);

// Appends v as printf "%.*f" with `prec` decimals does ("nan", "inf", "-inf"
// for the values that are not finite).
void AppendFixed(std::string& out, double v, int prec);

// Appends v as printf "%.*e" with `prec` decimals does.
void AppendScientific(std::string& out, double v, int prec);
