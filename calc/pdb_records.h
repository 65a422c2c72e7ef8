// PDB atom records and node identifiers for the structure readers of calc/.
//
// The record type and its readers (PdbAtomRecord, IsPdbAtomLine,
// ReadPdbAtomRecord, PassesAltLocTest, MakeNodeId, ...) are defined in
// params/pdb_records.h, because the normalisation factors in params/ read the
// same records and params/ cannot depend on calc/. Include this header from
// calc/ code; it adds nothing of its own.
#pragma once

#include "params/pdb_records.h"
