// The end-to-end tests' main: GoogleTest's, and two jobs for CTest.
//   --apiduel_probe_checkers      run every checker's canary once for this
//                                 ctest run (the fixture before the tests)
//   --apiduel_ctest_labels=FILE   write the labels of single tests (Labels.h)
//   --apiduel_stop_xservers       stop the X servers of this ctest run's
//                                 slots (the fixture after the tests, XServer.h)
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#include <gtest/gtest.h>

#include "Checkers.h"
#include "Labels.h"
#include "TempFiles.h"
#include "XServer.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    const std::string labelsOption = "--apiduel_ctest_labels=";
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--apiduel_probe_checkers") == 0)
            return e2e::runCheckerProbe();
        if (std::strcmp(argv[i], "--apiduel_stop_xservers") == 0) {
            std::cout << "stopped " << e2e::XServer::stopSlotServers() << " X servers\n";
            return 0;
        }
        if (std::strncmp(argv[i], labelsOption.c_str(), labelsOption.size()) == 0) {
            const std::string path = argv[i] + labelsOption.size();
            std::ofstream file(path);
            file << e2e::ctestLabelCommands();
            if (!file.flush()) {
                std::cerr << "cannot write " << path << "\n";
                return 1;
            }
            return 0;
        }
    }
    // The listeners own what they are given.
    ::testing::UnitTest::GetInstance()->listeners().Append(new e2e::TemporaryDirectories);
    return RUN_ALL_TESTS();
}
