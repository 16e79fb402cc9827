// The run's temporary folder: made before the run, removed with all it
// holds afterwards.
#ifndef HOSTSIM_BOARDSIM_TEMP_FOLDER_H
#define HOSTSIM_BOARDSIM_TEMP_FOLDER_H

#include <string>

// Makes a new folder under $TMPDIR (or /tmp); empty on failure.
std::string make_temp_folder();
// Removes path and everything below it; symbolic links are not followed.
void remove_tree(const std::string &path);

#endif
