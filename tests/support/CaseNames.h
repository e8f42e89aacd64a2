#pragma once

// Names for the cases of parameterised suites, so that ctest's list and a
// failing case say which case it is instead of the bytes of its value.

#include <gtest/gtest.h>

#include <cctype>
#include <cstddef>
#include <string>

namespace tessaly::test {

// The case's position, then what PrintTo makes of it reduced to letters,
// digits and underscores (all a test name may hold), at most 48 of them:
// "3_COUNT", "17_select_1". The position keeps names apart that reduce alike.
inline std::string NamedCase(std::size_t index, const std::string& printed) {
    std::string name = std::to_string(index);
    bool gap = true;
    for (const char c : printed) {
        if (name.size() >= 48)
            break;
        if (std::isalnum(static_cast<unsigned char>(c)) && static_cast<unsigned char>(c) < 0x80) {
            if (gap)
                name += '_';
            name += c;
            gap = false;
        } else {
            gap = true;
        }
    }
    return name;
}

// A name generator for INSTANTIATE_TEST_SUITE_P: the value as PrintTo shows it.
struct PrintedCaseName {
    template <class T> std::string operator()(const ::testing::TestParamInfo<T>& info) const {
        return NamedCase(info.index, ::testing::PrintToString(info.param));
    }
};

} // namespace tessaly::test
