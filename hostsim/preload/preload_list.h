// The value of LD_PRELOAD for a program run under the preload stand-ins,
// made so that no path of the libraries can split it (see
// preload_list.cpp for why). boardsim and every test that preloads a
// stand-in build the list here, and only here.
#ifndef HOSTSIM_PRELOAD_PRELOAD_LIST_H
#define HOSTSIM_PRELOAD_PRELOAD_LIST_H

#include <string>
#include <vector>

struct preload_list {
    std::string value;              // for LD_PRELOAD: the links, in order, separated by ':'
    std::string folder;             // the private folder of the links; empty when none is made
    std::vector<std::string> links; // one per library, in order
    std::string problem;            // why make_preload_list failed: "<what>: <system error>"
};

// Makes a private folder (mode 0700) whose path holds none of the
// characters that split or rewrite a preload list (blank, tab, line feed,
// ':', ',' and '$'): under $TMPDIR when its path holds none of them, else
// under /tmp. In it, one symbolic link to each of `libraries` (a relative
// path taken from the current folder), named after the library; fills
// list->value with the links, ready for LD_PRELOAD or for qemu-user's
// -E LD_PRELOAD=. Prints nothing.
//
// Returns 0. Returns -1 with errno set, nothing made and list->problem
// naming the library or the folder, when a library cannot be found or no
// folder can be made. Remove the list with remove_preload_list() once the
// program has ended (it may be called after a failure as well).
int make_preload_list(const std::vector<std::string> &libraries, preload_list *list);

// LD_PRELOAD for the program: `existing` (what the environment holds,
// such as a sanitizer's runtime, which must stay first; may be null or
// empty) followed by list.value.
std::string preload_value(const preload_list &list, const char *existing);

// Removes the links and their folder and empties the list.
void remove_preload_list(preload_list *list);

#endif
