// What the test-bed guests printed on their consoles, split by scenario.
//
// The guests' init tags every line a scenario prints ("@<name>| text")
// and frames it with "@@ <name> begin" and "@@ <name> end status=N" (see
// testbed/guest/init). The run folder holds one folder per guest with its
// console.log; this reads them all.
#ifndef TESTBED_GUEST_OUTPUT_H
#define TESTBED_GUEST_OUTPUT_H

#include <string>
#include <vector>

struct scenario_output {
    std::string name;
    std::string guest_dir;          // the run folder of the guest that ran it
    std::vector<std::string> lines; // what the scenario printed, tags removed
    bool ended = false;             // its end line was seen
    int status = -1;                // its exit status, once ended
};

// The run folder (VELMORA_VM_RUN), or "" when it is not set.
std::string run_folder();

// Whether the run was asked to include `name` (VELMORA_VM_SCENARIOS, a
// blank-separated list).
bool scenario_requested(const std::string &name);

// The output of scenario `name`, or null when no guest printed its begin
// line. "dmesg" is the kernel log that every guest prints last: ask for it
// with the guest's folder.
const scenario_output *find_scenario(const std::string &name, const std::string &guest_dir = "");

// The last lines of the console log of a guest, for failure messages.
std::string console_tail(const std::string &guest_dir, size_t lines);

// The lines of a scenario's step: those after "== <title>" up to the next
// step's title. Empty when the step is missing.
std::vector<std::string> step_lines(const scenario_output &scenario, const std::string &title);

// The lines that start with `prefix`.
std::vector<std::string> lines_starting(const std::vector<std::string> &lines, const std::string &prefix);

// The value of "key=value" in a line of blank-separated words, or "" when
// the key is missing.
std::string field(const std::string &line, const std::string &key);

// The lines joined, each followed by a line feed.
std::string joined(const std::vector<std::string> &lines);

// A whole file, or "" when it cannot be read.
std::string read_file(const std::string &path);

#endif
