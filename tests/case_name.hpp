// Names the cases of a table by their "what", in the letters and digits
// that GoogleTest takes.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>

struct case_name {
    template <typename Case>
    std::string operator()(const testing::TestParamInfo<Case>& param) const
    {
        std::string name = param.param.what;
        for (char& c : name)
            c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    }
};
