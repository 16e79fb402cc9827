// rsxports: lists the serial devices of this machine, USB adapters
// included, as a table or as JSON. One run, one list; exit status 0 with
// devices, 1 with none, 2 on error.
#include "port_json.h"
#include "port_table.h"

#include "rsxlib.h"
#include "shown_text.h"

#include <cstdio>
#include <cstring>

namespace {

// The last lines of HELP state these numbers too, so the two change together.
constexpr int EXIT_LISTED = 0;
constexpr int EXIT_NONE = 1;
constexpr int EXIT_ERROR = 2;

// Columns, JSON keys and exit statuses are spelled out by hand here; a change to the output has to
// be made in this text as well.
constexpr const char *HELP =
    "Usage: rsxports [--json]\n"
    "List the serial devices of this machine, USB adapters included, with what\n"
    "they are. Reads sysfs only; opens no device.\n"
    "\n"
    "Options:\n"
    "  --json      print JSON instead of the table\n"
    "  -h, --help  print this help and exit\n"
    "\n"
    "Table columns: DEVICE (device path), KIND, DRIVER, USB ID (vendor:product),\n"
    "IF (the USB interface: which port of a multi-port adapter), MANUFACTURER,\n"
    "PRODUCT, SERIAL (the USB device's strings), LOCK and BY-ID (the link udev\n"
    "made in /dev/serial/by-id); \"-\" is an empty cell.\n"
    "Kinds: uart (a UART of the machine, on the board or on a card),\n"
    "usb-serial (USB serial converter), usb-modem (USB modem, CDC-ACM), other.\n"
    "Lock, from /var/lock/LCK..<name>: free, locked by <pid> (another live\n"
    "process), own, unreadable (the lock file cannot be judged).\n"
    "\n"
    "JSON: {\"ports\": [...]}, one object per device, keys in this order:\n"
    "  \"device\", \"name\", \"kind\", \"driver\": strings;\n"
    "  \"usb\": null, or {\"vendor_id\", \"product_id\" (four lower-case hex\n"
    "         digits), \"interface\" (number, null when unknown), \"location\"\n"
    "         (where it is plugged in, e.g. \"1-1.2\"), \"manufacturer\", \"product\",\n"
    "         \"serial\" (strings, \"\" when the device gives none)};\n"
    "  \"by_id\", \"by_path\": the links udev made in /dev/serial/by-id and\n"
    "         /dev/serial/by-path, or null;\n"
    "  \"lock\": \"free\", \"locked\", \"own\" or \"unreadable\";\n"
    "  \"lock_pid\": the lock owner's process id with \"locked\" and \"own\", else null.\n"
    "\n"
    "Environment: RSXLIB_SYSTEM_ROOT, a folder that stands for / (sysfs is read\n"
    "from its sys/, device paths are given under its dev/).\n"
    "\n"
    "Exit status: 0 when devices were listed, 1 when there are none, 2 on error.\n";

// Matches the whole argument: neither "--js" nor "--json=1" counts as "--json".
bool isOption(const char *argument, const char *option)
{
    return std::strcmp(argument, option) == 0;
}

// Whether all that went to standard output was written; if not, says why.
bool outputWritten()
{
    // The flush brings out errors of text still in the buffer, such as a full disk; ferror()
    // catches a write that failed earlier, even when this last flush succeeds.
    if (std::fflush(stdout) == 0 && !std::ferror(stdout))
        return true;
    std::perror("rsxports: standard output");
    return false;
}

} // namespace

// Arguments are read from left to right, and the first that settles the run ends it: "--json
// --help" prints the help, while an unknown argument before "--help" ends with the error. No
// device is looked up until all of them have passed.
int main(int argc, char **argv)
{
    bool json = false;
    for (int index = 1; index < argc; ++index) {
        if (isOption(argv[index], "--json")) {
            json = true;
        } else if (isOption(argv[index], "-h") || isOption(argv[index], "--help")) {
            std::fputs(HELP, stdout);
            // Help is output like the list: when it cannot be written, the status is 2 and not 0.
            return outputWritten() ? EXIT_LISTED : EXIT_ERROR;
        } else {
            std::fputs("rsxports: unknown argument `", stderr);
            // The argument may hold control characters; they are shown escaped so that the
            // terminal does not act on them.
            write_shown_text(stderr, argv[index]);
            std::fputs("'\nUsage: rsxports [--json] (rsxports --help tells more)\n", stderr);
            return EXIT_ERROR;
        }
    }

    rsx_port_info *ports = nullptr;
    int count = rsxListPorts(&ports); // prints its own line on failure
    // Only a negative count is a failure; zero is a valid answer with a status of its own.
    if (count < 0)
        return EXIT_ERROR;
    // JSON is printed for zero devices too, so a program reading it still gets a document. Without
    // --json, standard output stays empty then and the message goes to standard error.
    if (json)
        printJson(stdout, ports, count);
    else if (count > 0)
        printTable(stdout, ports, count);
    else
        std::fputs("rsxports: no serial devices found\n", stderr);
    rsxFreePortList(ports);
    // A failed write outranks the count: three devices listed into a full disk give 2, not 0.
    if (!outputWritten())
        return EXIT_ERROR;
    return count > 0 ? EXIT_LISTED : EXIT_NONE;
}
