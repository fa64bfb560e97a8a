#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace e2e {

// CTest labels of single end-to-end tests, beside "e2e", which they all have.
// "workers": the test's runs start worker threads (-m); the ThreadSanitizer
// pass of ./test.sh --sanitize runs the tests with this label.
// The test binary writes them for CTest after each build (see Main.cpp).

// Gives the label to test `test` of test suite `suite` (the fixture's name
// for table rows: the row's name is the test's last part).
void addLabel(const std::string& suite, const std::string& test, const std::string& label);

// "set_tests_properties(...)" lines for every labelled test that exists.
std::string ctestLabelCommands();

inline bool startsWorkers(const std::vector<std::string>& args) {
    return std::find(args.begin(), args.end(), "-m") != args.end();
}

// The name generator of a table whose rows have a name and args: the rows
// with -m are labelled "workers".
template <typename Row>
struct RowNames {
    const char* fixture;
    std::string operator()(const ::testing::TestParamInfo<Row>& info) const {
        const std::string name = info.param.name;
        if (startsWorkers(info.param.args))
            addLabel(fixture, name, "workers");
        return name;
    }
};

// Labels a plain TEST at static initialisation.
struct Label {
    Label(const char* suite, const char* test, const char* label) { addLabel(suite, test, label); }
};

} // namespace e2e
