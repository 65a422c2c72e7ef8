// The numerical libraries under the elastic network's factorisation.
#pragma once

// CHOLMOD and the libraries under it (BLAS, LAPACK, OpenMP), loaded into the
// program on first use and kept: a run that factorises nothing does not
// start them, nor pays for loading them. Their symbols join the program's
// (the BLAS routines zendok defines stay the ones their callers reach).
// Returns the handle of the libraries; throws std::bad_alloc when they
// cannot be mapped for lack of memory and a runtime error naming the
// library otherwise.
void* NumericLibraries();
