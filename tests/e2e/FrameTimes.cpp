/*
 * Splits a run's CSV text into lines and comma-separated fields and turns each line of eleven
 * fields into a CsvRow, recording test failures for bad lines and reading on.
 */
#include "FrameTimes.h"

#include <sstream>

#include <gtest/gtest.h>

#include "TempFiles.h"

namespace e2e {

std::vector<CsvRow> readFrameTimes(const std::string& path, std::string& header) {
    std::istringstream text(readFile(path));
    std::getline(text, header);
    std::vector<CsvRow> rows;
    for (std::string line; std::getline(text, line);) {
        std::vector<std::string> fields;
        std::istringstream cells(line);
        for (std::string field; std::getline(cells, field, ',');)
            fields.push_back(field);
        // A line ending in an empty field leaves it out of the split.
        if (fields.size() == 10)
            fields.emplace_back();
        EXPECT_EQ(fields.size(), 11u) << line;
        // EXPECT_EQ does not leave the function, so a short line is dropped here before a missing
        // field is indexed.
        if (fields.size() != 11)
            continue;
        // Frames count from 1: the first row is read while rows is empty.
        EXPECT_EQ(std::stoul(fields[0]), rows.size() + 1) << line;
        rows.push_back({std::stod(fields[1]), std::stod(fields[2]), std::stod(fields[3]),
                        unsigned(std::stoul(fields[4])), fields[5] == "1", std::stod(fields[6]), std::stod(fields[7]),
                        std::stod(fields[8]), fields[9], fields[10]});
    }
    return rows;
}

} // namespace e2e
