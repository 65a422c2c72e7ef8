// Runs a step that must fail with one FatalError: its message and status.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "util/error.h"

namespace tvtest {

template <typename Step>
void ExpectFatal(Step&& step, const std::string& message, int status = 1)
{
    try {
        step();
        ADD_FAILURE() << "no error; expected: " << message;
    } catch (const FatalError& e) {
        EXPECT_EQ(std::string(e.what()), message);
        EXPECT_EQ(e.Status(), status) << message;
    }
}

}  // namespace tvtest
