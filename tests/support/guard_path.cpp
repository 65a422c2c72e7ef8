// The test programs lie in the build tree away from the guardian, which the
// two programs find beside them: each test program names the build's
// guardian before its first test.
#include "lifecycle/process.h"

namespace {

[[maybe_unused]] const bool kGuardNamed = [] {
    UseGuardProgram(TV_GUARD_BIN);
    return true;
}();

}  // namespace
