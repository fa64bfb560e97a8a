/*
 * Installs the interruption handling, then runs one test from the command line, turning whatever
 * escapes it into a message on standard error and an exit code.
 */
#include <exception>
#include <iostream>
#include <system_error>

#include "framework/ArgumentParser.h"
#include "framework/Interruption.h"
#include "framework/program/StandardTests.h"
#include "framework/TestLauncher.h"

int main(int argc, char** argv) {
    framework::Interruption::install();
    try {
        return framework::launchTest(framework::ArgumentParser(argc, argv), framework::standardTests());
    } catch (const std::system_error& error) {
        // std::system_error derives from std::exception, so its handler has to come first to print
        // the code and return exitTestFailed.
        std::cerr << "Caught std::system_error!" << std::endl
                  << "  Code:    " << error.code() << std::endl
                  << "  Message: " << error.what() << std::endl;
        return framework::exitTestFailed;
    } catch (const std::exception& error) {
        std::cerr << "Caught std::exception!" << std::endl << "  Message: " << error.what() << std::endl;
        return -1;
    } catch (...) {
        std::cerr << "Caught unknown exception!" << std::endl;
        return -1;
    }
}
