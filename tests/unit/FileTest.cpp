/*
 * Checks base::File's three readers on files the tests write themselves and on paths that cannot
 * be read as files. The fixture writes a file into the temporary directory, keeps its path for the
 * readers and removes it after the test. One table feeds texts through that fixture to readText;
 * the other crosses each reader with a nonexistent path and a directory, and compares both the
 * line on standard error and the exception's text.
 */
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "StreamCapture.h"
#include "base/core/File.h"

using base::File;

namespace {

// A file in the temporary directory, removed when the fixture ends.
class FileReaders : public ::testing::Test {
protected:
    std::string write(const std::string& contents) {
        // The process id keeps test processes that run side by side on different files; tests
        // within one process reuse the name one after the other.
        path = ::testing::TempDir() + "apiduel_file_test_" + std::to_string(::getpid());
        // The stream is a temporary, closed and flushed at the end of this statement, before a
        // reader opens the file.
        std::ofstream(path, std::ios::binary) << contents;
        return path;
    }
    void TearDown() override {
        if (!path.empty())
            std::remove(path.c_str());
    }
    std::string path;
};

struct TextCase {
    std::string name;
    std::string contents;
    std::string expected;
};

class TextReading : public FileReaders, public ::testing::WithParamInterface<TextCase> {};

TEST_P(TextReading, ReproducesTheText) { EXPECT_EQ(File::readText(write(GetParam().contents)), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(Table, TextReading,
                         ::testing::Values(TextCase{"Empty", "", ""},
                                           TextCase{"LastLineWithoutLineEnd", "a\nb", "a\nb"},
                                           TextCase{"LastLineWithLineEnd", "a\nb\n", "a\nb\n"},
                                           TextCase{"EmptyLines", "\n\nx\n", "\n\nx\n"},
                                           TextCase{"OnlyALineEnd", "\n", "\n"}),
                         [](const auto& info) { return info.param.name; });

TEST_F(FileReaders, BinaryReadersKeepZeroBytes) {
    // The length is given because a plain literal would end at its first zero byte and leave just
    // "a".
    const std::string bytes("a\0b\0\0\xff\n", 7);
    write(bytes);
    EXPECT_EQ(File::readBinary(path), bytes);
    const auto vector = File::readBinaryBytes(path);
    EXPECT_EQ(std::string(vector.begin(), vector.end()), bytes);
}

TEST_F(FileReaders, BinaryReadersOfAnEmptyFileReturnNothing) {
    write("");
    EXPECT_EQ(File::readBinary(path), "");
    EXPECT_TRUE(File::readBinaryBytes(path).empty());
}

struct MissingCase {
    std::string name;
    void (*read)(const std::string&);
    // Start of the line on standard error; the bare path and a line end follow.
    std::string line;
    // Start of the exception's text; the path follows in single quotes.
    std::string message;
};

// A path that does not exist, or that names a directory.
class MissingFile : public ::testing::TestWithParam<std::tuple<MissingCase, std::string>> {};

TEST_P(MissingFile, ReportsOnStandardErrorAndThrows) {
    const auto& [c, path] = GetParam();
    StreamCapture err(std::cerr);
    try {
        c.read(path);
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), c.message + "'" + path + "'");
    }
    EXPECT_EQ(err.text(), c.line + path + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Table, MissingFile,
    ::testing::Combine(
        ::testing::Values(MissingCase{"ReadText", [](const std::string& p) { File::readText(p); },
                                      "base::File::readText > Couldn't open file: ", "Could not open file: "},
                          MissingCase{"ReadBinary", [](const std::string& p) { File::readBinary(p); },
                                      "base::File::readBinary > Couldn't open file: ", "Couldn't open file: "},
                          MissingCase{"ReadBinaryBytes", [](const std::string& p) { File::readBinaryBytes(p); },
                                      "base::File::readBinaryBytes > Couldn't open file: ", "Couldn't open file: "}),
        ::testing::Values(std::string("no/such/dir/file.raw"), ::testing::TempDir())),
    [](const auto& info) {
        // The suffix tells the two paths of a reader apart, as GoogleTest needs unique names:
        // ReadTextMissing and ReadTextDirectory, for example.
        return std::get<0>(info.param).name +
               (std::get<1>(info.param) == ::testing::TempDir() ? "Directory" : "Missing");
    });

} // namespace
