// The two forms of bootcheck's report on standard output: text for
// people, one JSON object for scripts. Both hold the same fields and
// checks under the same names.
#pragma once

#include "check_report.h"

#include <cstdio>

void print_report_text(const check_report& report, FILE* out);
void print_report_json(const check_report& report, FILE* out);

// The kind as the reports name it: "boot_image", "usb_image" or
// "unrecognised".
const char* kind_name(image_kind kind);

// "passed", "failed" or "cannot_tell", after report_status.
const char* verdict_name(int status);
