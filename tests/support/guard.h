// Runs a step the way the command boundary does: an error it throws (a
// FatalError or any other std::exception) is printed on standard error and
// ends the process with the error's status.
// Death tests wrap a step in it to check the printed line and the status:
//     EXPECT_EXIT(tvtest::Guard([&] { Step(); }), ExitedWithCode(1), "message");
#pragma once

#include <cstdlib>
#include <exception>
#include <utility>

#include "util/error.h"

namespace tvtest {

template <typename Step>
void Guard(Step&& step)
{
    try {
        std::forward<Step>(step)();
    } catch (const std::exception& e) {
        std::exit(ReportError(e));
    }
}

}  // namespace tvtest
