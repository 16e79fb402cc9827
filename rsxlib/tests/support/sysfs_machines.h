// Serial devices laid out in a fixture tree (sysfs_tree.h) as the kernel
// shows them in sysfs: folders, attributes and links copied from real
// machines.
#ifndef RSXLIB_TEST_SYSFS_MACHINES_H
#define RSXLIB_TEST_SYSFS_MACHINES_H

#include <string>

// 8250 ports as kernels before 6.5 show them: ttyS0 and ttyS1 found through
// PNP (driver "serial"), ttyS2 and ttyS3 on the serial8250 platform device
// without a UART (type 0, "uart:unknown").
void addLegacyUarts(const std::string &root);

// 8250 ports as kernels from 6.5 on show them, each tty below the serial
// core's own controller and port devices (bus serial-base): ttyS0 through
// PNP, ttyS1 on serial8250 without a UART, ttyS3 on serial8250 with one.
void addSerialBaseUarts(const std::string &root);

// The USB device usb1/<usbPath> (below the xHCI root hub) with one
// interface bound to the usb-serial driver `driver`, whose port is the tty
// `tty`. Empty strings leave the attribute out.
struct UsbAdapter {
    std::string usbPath; // e.g. "1-2", or "1-1/1-1.4" behind a hub
    std::string tty;
    std::string driver;
    std::string vendor;  // idVendor, e.g. "0403"
    std::string product; // idProduct
    std::string manufacturerName;
    std::string productName;
    std::string serial;
};
void addUsbAdapter(const std::string &root, const UsbAdapter &adapter);

// An FTDI FT232R adapter, 0403:6001, at usb1/1-2, as `tty`.
void addFtdiAdapter(const std::string &root, const std::string &tty = "ttyUSB0");

// A CDC-ACM modem (an Arduino board, no product string) at usb1/1-3:
// ttyACM0 on its control interface, a data interface without tty.
void addAcmModem(const std::string &root);

// A USB hub at usb1/1-1 with a PL2303 adapter (ttyUSB1, no serial number)
// and a CP2102 adapter (ttyUSB2) behind it.
void addHubWithTwoAdapters(const std::string &root);

// An FTDI FT2232H, 0403:6010, at usb1/1-5 with its two ports: ttyUSB3 on
// interface 0 and ttyUSB4 on interface 1.
void addTwoPortAdapter(const std::string &root);

// The device node dev/<tty> and, as udev makes them, the links
// dev/serial/by-id/<byId> and dev/serial/by-path/<byPath> to it (none
// for an empty name).
void addSerialLinks(const std::string &root, const std::string &tty, const std::string &byId,
                    const std::string &byPath);

// tty, tty0, tty1, console and ptmx: ttys without device.
void addVirtualTtys(const std::string &root);

#endif
