// A real bootloader as the board on the far side of a console: Debian's
// U-Boot for QEMU's "virt" machine, its serial port on a pseudo-terminal.
// QEMU names the terminal on its first line; the board's side keeps it
// open from then on (QEMU drops what U-Boot writes while nothing has it
// open), stops the autoboot and waits for the prompt. QEMU is stopped by
// its process id.
#ifndef RSXLIB_TEST_UBOOT_BOARD_H
#define RSXLIB_TEST_UBOOT_BOARD_H

#include <string>
#include <sys/types.h>

struct UbootBoard {
    pid_t qemu = -1;
    int console = -1;   // the pseudo-terminal, raw
    std::string path;   // its name, /dev/pts/N
};

// Why U-Boot cannot run here (QEMU or the firmware missing), or empty.
std::string ubootMissing();
// Starts QEMU and waits for U-Boot's prompt; false (`problem` says why)
// when it did not come.
bool startBoard(UbootBoard *board, std::string *problem);
// What the console sends until `text` has come (true) or `milliseconds`
// have passed (false); `seen` receives it all.
bool readUntil(const UbootBoard &board, const std::string &text, int milliseconds, std::string *seen);
// Types `line` and CR; returns what U-Boot prints until its next prompt.
std::string runOnBoard(const UbootBoard &board, const std::string &line, int milliseconds = 20000);
// Stops QEMU and closes the console.
void stopBoard(UbootBoard *board);

constexpr const char *UBOOT_FIRMWARE = "/usr/lib/u-boot/qemu_arm/u-boot.bin";
constexpr const char *UBOOT_PROMPT = "=> ";

#endif
