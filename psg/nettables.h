// The summary files of one loaded network: property table "_info.csv", hub
// table "_hubs.csv", link table "_links.csv" and community report
// "_comm.txt", named after the stem (the base name, or the NAME of the
// network when none is set).
#pragma once

#include <string>

#include "network/vgrclass.h"

void WriteNetTables(const VGRClass& net);

// A CSV field: the text unchanged, or enclosed in double quotes (each quote
// doubled) when it holds a comma, a double quote or a line break.
std::string CsvField(const std::string& text);
