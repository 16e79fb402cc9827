// Where the port list finds sysfs and /dev: the real ones, or those under
// the folder that RSXLIB_SYSTEM_ROOT names (tests, unusual systems).
#ifndef RSXLIB_SYSTEM_ROOT_H
#define RSXLIB_SYSTEM_ROOT_H

// The folder that stands for "/": "" for the real root, else the value of
// RSXLIB_SYSTEM_ROOT without trailing slashes. Read once per process.
const char *systemRoot();

#endif
