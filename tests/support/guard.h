// Runs a step the way the command boundary does: a FatalError it throws is
// printed on standard error and ends the process with the error's status.
// Death tests wrap a step in it to check the printed line and the status:
//     EXPECT_EXIT(tvtest::Guard([&] { Step(); }), ExitedWithCode(1), "message");
#pragma once

#include <cstdlib>
#include <utility>

#include "util/error.h"

namespace tvtest {

template <typename Step>
void Guard(Step&& step)
{
    try {
        std::forward<Step>(step)();
    } catch (const FatalError& e) {
        std::exit(ReportFatalError(e));
    }
}

}  // namespace tvtest
