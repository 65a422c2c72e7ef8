// The controls of the test suite: environment variables that shorten a
// lease or leave out the syncs, so that the suite runs in seconds. They
// change what a run promises (a claim another run may take within a second,
// outputs that a power loss may cut), so they hold only in the environment
// this build's own tests give their programs: beside the build's key
// (TARVELIX_TEST_KEY equal to a word drawn when the build was configured,
// which tests/CMakeLists.txt puts in every test's environment). A user's
// environment that names a control without that key changes nothing.
#pragma once

// The value of the test control `name` (TARVELIX_TEST_LEASE_MS,
// TARVELIX_TEST_FSYNC), or null where it is unset or the key is missing or
// wrong. Read anew at each call.
const char* TestControl(const char* name);
