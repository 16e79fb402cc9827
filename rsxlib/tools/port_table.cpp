/*
 * Prints the ports in columns as wide as their longest cell, in two passes. The first calls
 * writeCell() without an output to learn the length of each heading and cell; the second writes
 * the lines with the widths found. Both take their texts from cellText() and writeCell(), so that
 * the measured and the printed lengths agree.
 */
#include "port_table.h"

#include "port_text.h"
#include "shown_text.h"

#include <cstdint>

namespace {

// This order is the order on the line, and HEADINGS must follow it; COLUMNS has to stay last, as
// it serves as the count.
enum Column { DEVICE, KIND, DRIVER, USB_ID, INTERFACE, MANUFACTURER, PRODUCT, SERIAL, LOCK, BY_ID, COLUMNS };

constexpr const char *HEADINGS[COLUMNS] = {"DEVICE",  "KIND",    "DRIVER", "USB ID", "IF",
                                           "MANUFACTURER", "PRODUCT", "SERIAL", "LOCK", "BY-ID"};
constexpr size_t SCRATCH_SIZE = 32;

// The text of one cell; formatted ones are made in `scratch`.
const char *cellText(const rsx_port_info &port, int column, char *scratch)
{
    // A formatted result lives in `scratch` and lasts only until the next call with the same
    // buffer.
    switch (column) {
    case DEVICE:
        return port.device_path;
    case KIND:
        return kindWord(port.kind);
    case DRIVER:
        return port.driver;
    case USB_ID:
        if (port.usb_vendor_id < 0)
            return "";
        std::snprintf(scratch, SCRATCH_SIZE, "%04x:%04x", static_cast<unsigned>(port.usb_vendor_id),
                      static_cast<unsigned>(port.usb_product_id));
        return scratch;
    case INTERFACE:
        if (port.usb_interface < 0)
            return "";
        std::snprintf(scratch, SCRATCH_SIZE, "%d", static_cast<int>(port.usb_interface));
        return scratch;
    case MANUFACTURER:
        return port.usb_manufacturer;
    case PRODUCT:
        return port.usb_product;
    case SERIAL:
        return port.usb_serial;
    case BY_ID:
        return port.serial_by_id;
    default:
        // LOCK is the one column without a case of its own. The process id is shown only for
        // RSX_LOCK_LOCKED; other states get their word alone.
        if (port.lock_state == RSX_LOCK_LOCKED) {
            std::snprintf(scratch, SCRATCH_SIZE, "locked by %d", static_cast<int>(port.lock_pid));
            return scratch;
        }
        return lockWord(port.lock_state);
    }
}

// Writes a cell as the terminal should see it (nothing when `out` is null)
// and returns how many characters that takes.
size_t writeCell(std::FILE *out, const char *text)
{
    // An empty text becomes "-" and counts as one character, so that no column looks missing.
    return write_shown_text(out, *text == '\0' ? "-" : text);
}

void printLine(std::FILE *out, const char *const cells[COLUMNS], const size_t widths[COLUMNS])
{
    for (int column = 0; column < COLUMNS; ++column) {
        size_t shown = writeCell(out, cells[column]);
        // The last column is not padded, so that lines do not end in blanks.
        if (column + 1 == COLUMNS)
            break;
        // Two blanks part the columns: if the widest USB cell is "0403:6001", 9 characters, the 6
        // of "USB ID" are followed by 5 blanks.
        for (; shown < widths[column] + 2; ++shown)
            std::fputc(' ', out);
    }
    std::fputc('\n', out);
}

} // namespace

void printTable(std::FILE *out, const rsx_port_info *ports, int count)
{
    size_t widths[COLUMNS];
    // One buffer is enough for measuring, as each cell is measured before the next is made.
    char scratch[SCRATCH_SIZE];
    for (int column = 0; column < COLUMNS; ++column) {
        widths[column] = writeCell(nullptr, HEADINGS[column]);
        for (int index = 0; index < count; ++index) {
            size_t width = writeCell(nullptr, cellText(ports[index], column, scratch));
            if (width > widths[column])
                widths[column] = width;
        }
    }
    printLine(out, HEADINGS, widths);
    for (int index = 0; index < count; ++index) {
        // Here each column needs its own buffer: a row's cells are all made before the first is
        // printed, and a shared one would let a later cell overwrite the USB id.
        char scratches[COLUMNS][SCRATCH_SIZE];
        const char *cells[COLUMNS];
        for (int column = 0; column < COLUMNS; ++column)
            cells[column] = cellText(ports[index], column, scratches[column]);
        printLine(out, cells, widths);
    }
}
