#pragma once

#include <map>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace e2e {

// A test/API combination of the program as `apiduel -list` shows it. The
// tables of end-to-end tests that cover every combination take their rows
// from the built program's list, so that a test added to the program's table
// is a row in each of them, under a name made from its title.
struct Combination {
    std::string name;              // "VkMultithreadedTerrain": the API, then the title's class without "SceneTest"
    std::vector<std::string> args; // {"-t", "2", "-api", "vk", "-m"}
    int number = 0;
    std::string api; // "gl" or "vk"
    bool multithreaded = false;
    std::string scene; // "terrain"
    std::string title; // "[VK] MultithreadedTerrainSceneTest"
    bool ramp = false; // -ramp can run it

    bool gl() const { return api == "gl"; }
    // "t2-vk-m", as the comparison suite names the combination's runs.
    std::string id() const;
};

void PrintTo(const Combination& combination, std::ostream* os);

// The combinations of a listing, one a line; a line of another form throws
// std::runtime_error.
std::vector<Combination> parseListing(const std::string& listing);

// The built program's combinations, read once from `apiduel -list`; throws
// std::runtime_error when it cannot be read.
const std::vector<Combination>& combinations();
int highestTestNumber();
// The scenes, in the order of the list.
std::vector<std::string> scenes();
// The combinations that -ramp can run, in the order of the list.
std::vector<Combination> rampCombinations();

// What a test expects of each scene where scenes differ (a picture, draw
// counts), by the scene's name in the list. A scene without an entry throws,
// which fails the test's rows of that scene naming it: a new scene is never
// skipped in silence.
template <typename Expectation>
const Expectation& forScene(const std::map<std::string, Expectation>& table, const std::string& scene) {
    const auto found = table.find(scene);
    if (found == table.end())
        throw std::runtime_error("no expectations for the scene \"" + scene +
                                 "\": give it an entry in this test's table of scenes");
    return found->second;
}

} // namespace e2e
