// The scratch folder of a fuzz target that runs a program in-process on
// files: made once under VELMORA_FUZZ_SCRATCH (/dev/shm when unset),
// removed with all it holds when the process ends. Runs go into it and
// back out again, as libFuzzer names its own files relative to the folder
// it started in. Every failure here ends the process with a message.
#pragma once

// Makes the folder <base>/<name>-XXXXXX and enters it.
void make_fuzz_scratch(const char* name);
void enter_fuzz_scratch();
void leave_fuzz_scratch();
