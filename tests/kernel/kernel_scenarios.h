#pragma once
// Reads the shared render scenarios (golden/scenarios.txt) and plays one
// through the kernel's exports, returning the SHA-256 of its output stream.
#include <string>
#include <vector>

namespace kerneltest {

struct Command {
    char op;  // 'p' parameter, 'n' note-on, 'f' note-off, 'r' run
    double a = 0, b = 0;
    unsigned frame = 0;
};

struct Scenario {
    std::string name;
    double rate = 48000;
    std::vector<Command> commands;
};

std::vector<Scenario> loadScenarios(const std::string &path);
// Creates an instance, plays the scenario, destroys the instance. Empty on a
// failed kernel call.
std::string playScenario(const Scenario &s);
std::string sha256Hex(const void *data, size_t n);

}  // namespace kerneltest
