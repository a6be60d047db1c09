// The error text of a call that must fail.
#pragma once

#include <string>

#include <gtest/gtest.h>

#include "base/error.h"

namespace zb::testing {

// Runs `body`, which must throw zb::error; returns its message. The running
// test fails when `body` returns normally.
template <typename Body> std::string error_of(Body&& body)
{
    try {
        body();
    } catch (const error& e) {
        return e.what();
    }
    ADD_FAILURE() << "no error";
    return {};
}

} // namespace zb::testing
