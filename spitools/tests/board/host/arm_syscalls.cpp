/*
 * Reads two text files line by line: the kernel header into a map from name to number, and the
 * strace log into a list of calls. Each log line gives a name or a number, and the map is used to
 * look up the other. Lines that do not have the expected form are skipped without a report, and a
 * file that cannot be opened reads as one with no lines.
 */
#include "arm_syscalls.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

std::vector<std::string> lines_of(const std::string &path)
{
    std::vector<std::string> lines;
    FILE *file = fopen(path.c_str(), "r");
    if (!file)
        return lines;
    std::string line;
    // An int, so that EOF stays distinct from the byte 0xFF.
    int c;
    while ((c = fgetc(file)) != EOF) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += static_cast<char>(c);
        }
    }
    // A last line without a newline still counts.
    if (!line.empty())
        lines.push_back(line);
    fclose(file);
    return lines;
}

bool is_name_char(char c)
{
    return isalnum(static_cast<unsigned char>(c)) || c == '_';
}

} // namespace

std::map<std::string, long> read_arm_syscall_table(const std::string &header)
{
    std::map<std::string, long> table;
    const std::string define = "#define __NR_";
    const std::string base = "(__NR_SYSCALL_BASE + ";
    for (const std::string &line : lines_of(header)) {
        if (line.compare(0, define.size(), define) != 0)
            continue;
        size_t end = define.size();
        while (end < line.size() && is_name_char(line[end]))
            end++;
        size_t at = line.find(base, end);
        // "#define __NR_open (__NR_SYSCALL_BASE + 5)" gives table["open"] = 5; a definition not
        // written as base plus number is left out.
        if (at == std::string::npos)
            continue;
        table[line.substr(define.size(), end - define.size())] =
            strtol(line.c_str() + at + base.size(), nullptr, 10);
    }
    return table;
}

std::vector<traced_call> read_strace_log(const std::string &log,
                                         const std::map<std::string, long> &table)
{
    std::vector<traced_call> calls;
    const std::string unknown = "Unknown syscall ";
    for (const std::string &line : lines_of(log)) {
        // "<pid> " first; signal lines ("--- SIGALRM ...") and the like are not calls.
        size_t pos = 0;
        while (pos < line.size() && isdigit(static_cast<unsigned char>(line[pos])))
            pos++;
        if (pos == 0 || pos >= line.size() || line[pos] != ' ')
            continue;
        pos++;
        traced_call call = {"", -1};
        if (line.compare(pos, unknown.size(), unknown) == 0) {
            call.number = strtol(line.c_str() + pos + unknown.size(), nullptr, 10);
            // The map is keyed by name, so a number needs a full scan; with no match the name
            // stays empty.
            for (const auto &entry : table)
                if (entry.second == call.number)
                    call.name = entry.first;
        } else {
            size_t end = pos;
            while (end < line.size() && is_name_char(line[end]))
                end++;
            // A call's name must be followed directly by '(', which drops the signal lines.
            if (end == pos || end >= line.size() || line[end] != '(')
                continue;
            call.name = line.substr(pos, end - pos);
            auto found = table.find(call.name);
            if (found != table.end())
                call.number = found->second;
        }
        calls.push_back(call);
    }
    return calls;
}
