/*
 * Turns the console logs of a run into scenario sections and answers queries about them. The first
 * lookup walks the run folder, splits each console.log into lines and files them under guest
 * folder and scenario name; later lookups reuse that map for the life of the process. Callers
 * narrow a section to one step, then to lines with a prefix, then to a key's value, working on
 * copies.
 */
#include "guest_output.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <map>
#include <sstream>

namespace {

// Every scenario section of every guest, keyed by guest folder and name.
using section_map = std::map<std::pair<std::string, std::string>, scenario_output>;

std::vector<std::string> split_lines(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // Drops the carriage return of a CR LF ending, which would otherwise break exact matches
        // on titles and text.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

bool starts_with(const std::string &text, const std::string &prefix)
{
    // compare() clamps the count to the text's length, so a text shorter than the prefix is simply
    // unequal.
    return text.compare(0, prefix.size(), prefix) == 0;
}

void read_console(const std::string &guest_dir, section_map &sections)
{
    for (const std::string &line : split_lines(read_file(guest_dir + "/console.log"))) {
        if (starts_with(line, "@@ ")) {
            std::istringstream words(line.substr(3));
            std::string name, what;
            words >> name >> what;
            // The begin line creates the section, even if the scenario then prints nothing; the
            // end line finds the same entry again.
            scenario_output &s = sections[{guest_dir, name}];
            s.name = name;
            s.guest_dir = guest_dir;
            if (what == "end") {
                s.ended = true;
                std::string status;
                words >> status;
                s.status = std::atoi(field(status, "status").c_str());
            }
            continue;
        }
        // A tagged line: "@<name>| text".
        size_t bar = line.find("| ");
        if (line.empty() || line[0] != '@' || bar == std::string::npos)
            continue;
        // For "@gpio| status: 0" bar is 5, so the name is the 4 characters "gpio" and the text
        // starts at 7. Using find() keeps a tagged line without a begin line from creating a
        // section.
        auto found = sections.find({guest_dir, line.substr(1, bar - 1)});
        if (found != sections.end() && !found->second.ended)
            found->second.lines.push_back(line.substr(bar + 2));
    }
}

const section_map &sections()
{
    static section_map all;
    static bool read = false;
    if (!read) {
        // Set before loading, so a missing run folder leaves an empty map and is not tried again.
        read = true;
        const std::string run = run_folder();
        DIR *dir = run.empty() ? nullptr : opendir(run.c_str());
        if (dir != nullptr) {
            while (dirent *entry = readdir(dir)) {
                if (entry->d_name[0] != '.')
                    read_console(run + "/" + entry->d_name, all);
            }
            closedir(dir);
        }
    }
    return all;
}

} // namespace

std::string run_folder()
{
    const char *run = std::getenv("VELMORA_VM_RUN");
    return run != nullptr ? run : "";
}

bool scenario_requested(const std::string &name)
{
    const char *list = std::getenv("VELMORA_VM_SCENARIOS");
    std::istringstream words(list != nullptr ? list : "");
    std::string word;
    while (words >> word) {
        if (word == name)
            return true;
    }
    return false;
}

const scenario_output *find_scenario(const std::string &name, const std::string &guest_dir)
{
    // Without a guest folder, the first match in the map's sorted folder order wins. The pointer
    // stays valid because the map is not changed after loading.
    for (const auto &entry : sections()) {
        if (entry.first.second == name && (guest_dir.empty() || entry.first.first == guest_dir))
            return &entry.second;
    }
    return nullptr;
}

std::string console_tail(const std::string &guest_dir, size_t count)
{
    std::vector<std::string> lines = split_lines(read_file(guest_dir + "/console.log"));
    // The guard keeps the erase range inside a log shorter than count.
    if (lines.size() > count)
        lines.erase(lines.begin(), lines.end() - static_cast<long>(count));
    return joined(lines);
}

std::vector<std::string> step_lines(const scenario_output &scenario, const std::string &title)
{
    std::vector<std::string> lines;
    bool inside = false;
    for (const std::string &line : scenario.lines) {
        if (starts_with(line, "== ")) {
            // The next title of any kind ends the step, so a repeated title yields its first block
            // only.
            if (inside)
                break;
            inside = line == "== " + title;
            continue;
        }
        if (inside)
            lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> lines_starting(const std::vector<std::string> &lines, const std::string &prefix)
{
    std::vector<std::string> found;
    for (const std::string &line : lines) {
        if (starts_with(line, prefix))
            found.push_back(line);
    }
    return found;
}

std::string field(const std::string &line, const std::string &key)
{
    std::istringstream words(line);
    std::string word;
    while (words >> word) {
        // Including "=" stops a key from matching a longer one: "value" does not match "values=1".
        if (starts_with(word, key + "="))
            return word.substr(key.size() + 1);
    }
    return "";
}

std::string joined(const std::vector<std::string> &lines)
{
    std::string text;
    for (const std::string &line : lines)
        text += line + "\n";
    return text;
}

std::string read_file(const std::string &path)
{
    std::string text;
    std::FILE *file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return text;
    char buffer[65536];
    size_t n;
    // Appending by count keeps any zero bytes in the log.
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        text.append(buffer, n);
    std::fclose(file);
    return text;
}
