// The one message of a run whose output could not be written in full.
#pragma once

// Writes "ERROR: Couldn't write to the output file!" to standard output
// and returns the run status for it, -2.
int report_write_failure();
