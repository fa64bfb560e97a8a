#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace e2e {

// A result file that the program or a suite wrote (a run's JSON; summary.json
// by its name), checked against its schema by scripts/check-results.py and
// parsed. A file that breaks its schema fails the test with the checker's
// line, which names the field and what is wrong.
nlohmann::json checkedJson(const std::string& path);

} // namespace e2e
