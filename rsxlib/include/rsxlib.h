/*
 * rsxlib.h - serial port access for host programs
 *
 * rsxlib lets a program on a Linux host use one of the machine's serial
 * ports (/dev/ttyS<n>, /dev/ttyUSB<n>, ...): open and close it, optionally
 * guarded by a lock file in /var/lock; set speed (by index, or any speed in
 * bit/s the driver takes), character size, parity, stop bits, flow control
 * and the read time-out; move bytes, blocks and lines in both directions,
 * send breaks and see what waits in either queue; wait on several ports at
 * once; drive and read the modem control lines; count the ports that the
 * kernel's 8250 serial driver reports as present; and list every serial
 * device of the machine, USB adapters included, with what it is. Ports on
 * another machine, served by a terminal server with the Telnet COM Port
 * Control Option (RFC 2217), are opened by their address,
 * "rfc2217://host:port", and used with the same calls.
 *
 * Usage in short:
 *
 *     rsx_handle *port = rsxOpenPort("/dev/ttyS0", RSX_OPT_LOCKFILE | RSX_OPT_REPORT);
 *     if (port == NULL)
 *         return 1;
 *     rsxSetParameters(port, RSX_SPEED_115200, RSX_BITS_8, RSX_PARITY_NONE);
 *     rsxPuts(port, "hello\n");
 *     rsxClosePort(port);
 *
 * Results. The control operations return an error code (RSX_OK, which is
 * 0, or one of the RSX_ERR_ codes below) and store the same code in the
 * handle's last_error field. The data operations return a count or a
 * byte, -1 on failure, and leave the code in last_error, where
 * rsxQueryLastError() finds it.
 *
 * Report lines. When a handle was opened with RSX_OPT_REPORT, each failure
 * on it prints one line to standard error:
 *
 *     rsxlib: <operation>: port `<device path>' error <code> \n
 *
 * A call made with a null handle always prints, whatever the options:
 *
 *     rsxlib: <operation>: error <code> \n
 *
 * Both lines end with a blank before the line feed. <operation> is the
 * name of the public call that failed, or one of "buildLockName",
 * "createLockFile" and "deleteLockFile" for failures in the lock-file
 * handling of rsxOpenPort and rsxClosePort.
 *
 * Null handles. Every call that takes a handle, except rsxQueryDeviceName
 * and rsxQueryLastError, answers a null handle by printing the line
 * without handle with code RSX_ERR_HANDLE and its own name, doing nothing
 * else and returning RSX_ERR_HANDLE (control operations) or -1 (data
 * operations and rsxQueryFileHandle).
 *
 * Threads. Every call may be made from several threads at once, each on
 * its own handle; separate handles are independent, also when they are for
 * the same port. One handle must be used by one thread at a time (a
 * handle passed to rsxWaitPorts() is in use until it returns), and
 * rsxClosePort() must not overlap any other call on that handle. The calls
 * without handle (rsxPortName, rsxCountPorts, rsxListPorts) may be made
 * from any thread at any time, and rsxFreePortList() from any thread, once
 * for each list. The lock-file steps of rsxOpenPort() and rsxClosePort() run
 * one at a time within the process, so threads opening and closing the same
 * port with RSX_OPT_LOCKFILE behave as if one thread made those calls one
 * after the other: every open succeeds (the lock is free or already the
 * process's own), and a close may find that another handle's close has
 * already removed the shared lock file (see rsxClosePort()). Apart from that
 * the library keeps no state outside its handles.
 *
 * fork(). A child made by fork() may open and close ports of its own, with
 * or without RSX_OPT_LOCKFILE, also when another thread of the parent was
 * opening or closing a port at that moment: a fork waits until lock-file
 * steps under way in other threads are done. The handles the child
 * inherits are the parent's: it should leave them alone. Closing one in
 * the child closes only the child's copy of the descriptor; the lock file
 * names the parent and is left alone (RSX_ERR_LOCK_REMOVE lines under
 * RSX_OPT_REPORT).
 *
 * Linking: the shared library is librsx.so, the static one librsx.a.
 * CMake: find_package(rsxlib) and target rsxlib::rsxlib. pkg-config: rsxlib.
 */
#ifndef RSXLIB_H
#define RSXLIB_H

#include <stdint.h>
#include <sys/types.h>

#if defined(__GNUC__)
#define RSX_API __attribute__((visibility("default")))
#else
#define RSX_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------ */
/* Port handle                                                               */
/* ------------------------------------------------------------------------ */

/** Length of the device_path field: 25 characters and a terminating zero. */
#define RSX_DEVICE_PATH_SIZE 26

/**
 * One open port. rsxOpenPort() allocates it and rsxClosePort() frees it.
 * Callers may read the fields; they change them only through the calls
 * below.
 */
typedef struct rsx_handle {
	int32_t port_fd;      /**< descriptor of the open device */
	int32_t last_error;   /**< code of the last failure, RSX_OK after success */
	int32_t lock_held;    /**< 1 while this handle owns the port's lock file */
	int32_t configured;   /**< 1 once rsxSetParameters() has programmed the line */
	char device_path[RSX_DEVICE_PATH_SIZE]; /**< path given to rsxOpenPort(), cut to 25 characters (a copy
	                                             for callers and report lines; the whole path is opened) */
	uint32_t options;     /**< option bits given to rsxOpenPort() */
	int32_t speed_index;  /**< speed index last passed to rsxSetParameters() */
	int32_t size_index;   /**< data-size index last passed to rsxSetParameters() */
	int32_t read_timeout; /**< read time-out in tenths of a second (600 after open) */
} rsx_handle;

/* ------------------------------------------------------------------------ */
/* Option bits for rsxOpenPort(), combined by OR                             */
/* ------------------------------------------------------------------------ */

/** Take the port's lock file /var/lock/LCK..<name> before opening; remove it on close. <name> is
 *  the base name of the device node that the path leads to (see rsxOpenPort()). Ignored for a
 *  network address ("rfc2217://..."): the lock directory belongs to the machine the port is on. */
#define RSX_OPT_LOCKFILE        0x0001u
/** Open non-blocking so the open does not wait for carrier; made blocking again afterwards
 *  unless RSX_OPT_IMMEDIATE_READ is also given. */
#define RSX_OPT_NO_CARRIER_WAIT 0x0002u
/** RTS/CTS hardware flow control. rsxGetCTS() and rsxSetRTS() then refuse to work. */
#define RSX_OPT_HW_FLOW         0x0004u
/** XON/XOFF software flow control. */
#define RSX_OPT_SW_FLOW         0x0008u
/** Lower the modem control lines when the device is last closed. */
#define RSX_OPT_HANGUP_ON_CLOSE 0x0010u
/** Keep the descriptor non-blocking: reads return at once. */
#define RSX_OPT_IMMEDIATE_READ  0x0020u
/** Open for synchronous writes; rsxWrite() waits until its output has been sent. */
#define RSX_OPT_SYNC_WRITE      0x0040u
/** Print a report line for every failure on this handle. */
#define RSX_OPT_REPORT          0x8000u

/* ------------------------------------------------------------------------ */
/* Error codes                                                               */
/* ------------------------------------------------------------------------ */

#define RSX_OK                  0   /**< success */
#define RSX_ERR_ARGUMENT        1   /**< argument not taken (line buffer < 2 bytes, stop bits not 1 or 2,
                                         RTS/CTS call under RSX_OPT_HW_FLOW, an unknown flow control,
                                         a break of 0 ms or less, no port to wait on) */
#define RSX_ERR_SPEED           2   /**< speed index above 17; a speed in bit/s of 0 or less, or one the
                                         driver does not take (rsxSetSpeed) */
#define RSX_ERR_DATA_SIZE       3   /**< data-size index above 3 */
#define RSX_ERR_PARITY          4   /**< parity code other than 0 to 3 */
#define RSX_ERR_HANDLE          5   /**< null handle */
#define RSX_ERR_TIMEOUT_VALUE   6   /**< time-out of 0 or less */
#define RSX_ERR_LOCK_CREATE     7   /**< the lock file cannot be created */
#define RSX_ERR_LOCK_READ       8   /**< an existing lock file cannot be opened or read, is not a regular file,
                                         or has a second link (is also another file's name) */
#define RSX_ERR_LOCK_REMOVE     9   /**< the lock file cannot be removed, is gone, is no longer ours, has a
                                         second link, or is kept busy by another process */
#define RSX_ERR_LOCK_WRITE      10  /**< nothing could be written into the new lock file */
#define RSX_ERR_LOCKED          11  /**< the lock file names another process that is alive, or another
                                         process keeps it busy */
#define RSX_ERR_NO_MEMORY       12  /**< no memory for the handle */
#define RSX_ERR_NULL            13  /**< a pointer argument that must not be null is null */
#define RSX_ERR_DEVICE_OPEN     14  /**< the device cannot be opened */
#define RSX_ERR_READ            15  /**< reading from the device failed (rsxGets) */
#define RSX_ERR_WRITE           16  /**< writing, or waiting for the output to be sent, failed (also on a
                                         device that is gone, and a network port whose connection ended) */
#define RSX_ERR_NOT_CONFIGURED  17  /**< stop bits or time-out set before rsxSetParameters() */
#define RSX_ERR_PORT_LIST       18  /**< the kernel's list of serial ports cannot be opened (/proc/tty/driver/serial;
                                         /sys/class/tty for rsxListPorts) */
/* 19 has no meaning. */
#define RSX_ERR_TIMED_OUT       20  /**< a read brought no byte within the time-out */
#define RSX_ERR_DEVICE          21  /**< the port's driver failed a request: its settings cannot be read or
                                         written, its modem lines cannot be read or driven (also a device
                                         that is gone, and a pseudo-terminal, which has none), it cannot
                                         send a break or tell its output queue, or the wait on the port
                                         failed */
/**
 * The device is gone: a USB adapter pulled out, a line hung up, a
 * pseudo-terminal whose other side closed. rsxRead, rsxGetc and rsxGets
 * give it (-1, at once, also on a port that is waiting for input when the
 * device goes), and print it under RSX_OPT_REPORT. A write on such a
 * device fails as any failed write, with RSX_ERR_WRITE (rsxWrite, rsxPutc,
 * rsxPuts); the reads tell why. The handle stays valid until rsxClosePort(), which still
 * removes the port's lock file; the device does not come back on it: a
 * new adapter is opened anew. The control calls answer a device that is
 * gone with their own codes (RSX_ERR_DEVICE; RSX_ERR_SPEED for
 * rsxSetSpeed), rsxWaitPorts counts it as ready, and rsxHaveData and the
 * flush calls stay silent. A port on another machine is gone when its
 * connection to the server ends, and answers the same way once the data
 * received before the end has been read.
 */
#define RSX_ERR_GONE            22
/* Failures of rsxOpenPort() on a network address ("rfc2217://host:port"): */
#define RSX_ERR_ADDRESS         23  /**< the network address is malformed: no host, no port, a port not
                                         1 to 65535, an IPv6 literal without its brackets */
#define RSX_ERR_HOST_UNKNOWN    24  /**< the host name of a network address is not found */
#define RSX_ERR_CONNECT         25  /**< no connection to the server: refused (nothing listens on that
                                         port), unreachable, or not made within 5 s */
#define RSX_ERR_PORT_IN_USE     26  /**< the server refused the connection because its port is in use
                                         ("Port already in use": another client has it, or another
                                         process holds its device) */
#define RSX_ERR_REMOTE_CLOSED   27  /**< the server ended the connection during the open without saying
                                         its port is in use (its device cannot be opened, for one) */
#define RSX_ERR_NO_PORT_CONTROL 28  /**< the server does not take the COM port control option (RFC 2217)
                                         within 3 s: not a terminal server, or one serving raw TCP */
/** Only ever printed, never stored or returned: a stale lock file is being replaced. */
#define RSX_NOTE_STALE_LOCK     101

/* ------------------------------------------------------------------------ */
/* Line parameters                                                           */
/* ------------------------------------------------------------------------ */

/* Speed indexes (second argument of rsxSetParameters()). */
#define RSX_SPEED_0       0   /**< hang up the line */
#define RSX_SPEED_50      1
#define RSX_SPEED_75      2
#define RSX_SPEED_110     3
#define RSX_SPEED_134     4   /**< 134.5 bit/s */
#define RSX_SPEED_150     5
#define RSX_SPEED_200     6
#define RSX_SPEED_300     7
#define RSX_SPEED_600     8
#define RSX_SPEED_1200    9
#define RSX_SPEED_1800    10
#define RSX_SPEED_2400    11
#define RSX_SPEED_4800    12
#define RSX_SPEED_9600    13
#define RSX_SPEED_19200   14
#define RSX_SPEED_38400   15
#define RSX_SPEED_57600   16
#define RSX_SPEED_115200  17

/* Data-size indexes (third argument of rsxSetParameters()). */
#define RSX_BITS_5  0
#define RSX_BITS_6  1
#define RSX_BITS_7  2
#define RSX_BITS_8  3

/* Parity codes (fourth argument of rsxSetParameters()). */
#define RSX_PARITY_NONE    0   /**< no parity bit, no input check */
#define RSX_PARITY_EVEN    1   /**< even parity, input checked */
#define RSX_PARITY_ODD     2   /**< odd parity, input checked */
#define RSX_PARITY_IGNORE  3   /**< parity bit sent with the current sense, parity errors ignored */

/* ------------------------------------------------------------------------ */
/* Open, close and the handle's fields                                       */
/* ------------------------------------------------------------------------ */

/**
 * Open a serial port.
 *
 * @param path     Device path, e.g. "/dev/ttyS0" (see rsxPortName()) or a
 *                 link to one, such as the stable names that udev makes for
 *                 USB adapters (/dev/serial/by-id/usb-...). The whole path is
 *                 opened, however long; device_path keeps its first 25
 *                 characters, which rsxQueryDeviceName() and the report lines
 *                 show.
 * @param options  RSX_OPT_ bits, or 0 for a plain port.
 *
 * The path is first resolved, once, to the device node it leads to, every
 * symbolic link followed; the lock is named after that node, and that very
 * node is opened, whatever happens to the links on the way meanwhile. A
 * path that leads to no node (nothing there, a dangling link, a loop of
 * links) fails with RSX_ERR_DEVICE_OPEN before any lock is taken.
 *
 * With RSX_OPT_LOCKFILE the lock file /var/lock/LCK..<name> is taken
 * first, <name> being the base name of that node (cut to 31 characters):
 * /dev/serial/by-id/usb-...-port0 and /dev/ttyUSB0, two names of one
 * adapter, both take /var/lock/LCK..ttyUSB0, the name that other programs
 * using UUCP lock files take for the kernel's device. A lock of another
 * live process makes the open fail, a stale one (its process gone, or
 * content that is not a process id) is replaced by a new file. No file
 * found at the lock path is ever written into, and a lock file with a
 * second link (also the name of another file) is refused: the open fails
 * with RSX_ERR_LOCK_READ. Another process that keeps the lock file under
 * its flock(2) is waited for at most 0.1 s; then the open fails with
 * RSX_ERR_LOCKED and the file is left as it is. The
 * device is opened read-write without becoming the controlling terminal,
 * then programmed to 9600 bit/s, 8 data bits, no parity, raw mode, receiver
 * on, modem status lines ignored, and a read time-out of 600 tenths (the
 * line waits 25.5 s, the longest the terminal allows). The stop bits are
 * left as the device had them.
 *
 * A path that starts with "rfc2217://" is the address of a port on
 * another machine: "rfc2217://host:port", the host a name, an IPv4
 * address or an IPv6 address in brackets ("rfc2217://[::1]:3001"). The
 * host is resolved and each of its addresses tried for at most 5 s; the
 * Telnet options binary (both ways), suppress-go-ahead and COM port
 * control are asked for, and the server must take the COM port option
 * within 3 s; then the line is programmed as above through the server,
 * whose requests must be sent and answered within 3 s. These bounds hold
 * whatever the server sends meanwhile or stops taking. No lock file is taken
 * (RSX_OPT_LOCKFILE is ignored: the server keeps its port to one client);
 * RSX_OPT_NO_CARRIER_WAIT has no effect. How the other calls behave on
 * such a port, and what it cannot tell, is in rsxlib(3).
 *
 * @return A new handle, or NULL. A failed open gives no error code; with
 *         RSX_OPT_REPORT a report line says why: without handle, code
 *         RSX_ERR_NULL for a null path or RSX_ERR_NO_MEMORY; with handle,
 *         the lock code (after the lock routine's own line),
 *         RSX_ERR_DEVICE_OPEN (also for a path longer than PATH_MAX), or
 *         RSX_ERR_DEVICE after the "rsxSetParameters" line (the device
 *         takes no terminal settings: it is no terminal, or gone). A
 *         lock file taken by the failed call is removed again and the
 *         device closed. A network address fails with RSX_ERR_ADDRESS,
 *         RSX_ERR_HOST_UNKNOWN, RSX_ERR_CONNECT, RSX_ERR_PORT_IN_USE,
 *         RSX_ERR_REMOTE_CLOSED, RSX_ERR_NO_PORT_CONTROL, or the code of
 *         rsxSetParameters() when the server does not take the defaults.
 */
RSX_API rsx_handle *rsxOpenPort(const char *path, uint32_t options);

/**
 * Close a port: remove its lock file (if this handle holds it), close the
 * device and free the handle. The line settings are not restored. On a
 * network port, RSX_OPT_HANGUP_ON_CLOSE sends the requests to drop DTR and
 * RTS, waiting at most 3 s for the server to take them (no reply is
 * awaited); the socket is closed in any case.
 *
 * The lock file is removed only while it is still this process's lock: the
 * very file that the open took or found, with content naming this process.
 * Handles of one process share the lock, so closing any of them removes it
 * while the others stay open. A lock file that is gone, or that is no longer
 * ours (another process has taken the port since, after another handle of
 * ours removed the file), or that has a second link, is left alone and
 * counts as not removable. So is one that another process keeps under its
 * flock(2) for longer than 0.1 s: the close does not wait longer.
 *
 * @return RSX_OK, also when the lock file could not be removed or was left
 *         alone (then a "deleteLockFile" and an "rsxClosePort" line with code
 *         RSX_ERR_LOCK_REMOVE are printed under RSX_OPT_REPORT), or
 *         RSX_ERR_HANDLE for a null handle. The handle is invalid afterwards.
 */
RSX_API int rsxClosePort(rsx_handle *handle);

/**
 * For a port on another machine the descriptor is the connection's socket
 * (non-blocking): it carries the protocol too, so reading or writing it
 * directly bypasses the library and corrupts the stream.
 *
 * @return The handle's descriptor, or -1 for a null handle (with a report
 *         line, code RSX_ERR_HANDLE).
 */
RSX_API int rsxQueryFileHandle(const rsx_handle *handle);

/**
 * @return The handle's device path (read-only, at most 25 characters), or
 *         NULL for a null handle. Prints nothing.
 */
RSX_API const char *rsxQueryDeviceName(const rsx_handle *handle);

/**
 * @return The handle's last_error field, or RSX_ERR_HANDLE for a null
 *         handle. Prints nothing and changes nothing.
 */
RSX_API int rsxQueryLastError(const rsx_handle *handle);

/* ------------------------------------------------------------------------ */
/* Line parameters and time-outs                                             */
/* ------------------------------------------------------------------------ */

/**
 * Program speed, character size and parity, and apply the handle's flow
 * control and hang-up options. The line is put into raw mode; the stop bits
 * stay as they were.
 *
 * @param speed   RSX_SPEED_ index, 0 to 17.
 * @param size    RSX_BITS_ index, 0 to 3.
 * @param parity  RSX_PARITY_ code, 0 to 3.
 *
 * Speed: the index's speed in both directions, also after rsxSetSpeed()
 * gave the line an input speed of its own.
 *
 * @return RSX_OK, RSX_ERR_HANDLE, RSX_ERR_SPEED, RSX_ERR_DATA_SIZE,
 *         RSX_ERR_PARITY, or RSX_ERR_DEVICE (the driver refused to give or
 *         take the settings, as for a device that is gone). A refused call
 *         leaves configured as it was and prints a report line under
 *         RSX_OPT_REPORT, but the indexes checked before the refusal are
 *         already stored: after RSX_ERR_DATA_SIZE speed_index holds the new
 *         speed (size_index the old size), after RSX_ERR_PARITY and
 *         RSX_ERR_DEVICE speed_index and size_index both hold the new
 *         values. The device is left as it was, except after a driver that
 *         refused to take the settings, whose state then is its own. A
 *         driver that takes the settings but keeps another character size
 *         or parity (a pseudo-terminal keeps 8 bits, no parity) is no
 *         refusal.
 */
RSX_API int rsxSetParameters(rsx_handle *handle, int speed, int size, int parity);

/**
 * Set one or two stop bits.
 *
 * @return RSX_OK, RSX_ERR_HANDLE, RSX_ERR_NOT_CONFIGURED (the line was never
 *         programmed by rsxSetParameters()), RSX_ERR_ARGUMENT (count not 1
 *         or 2) or RSX_ERR_DEVICE (the driver refused to give or take the
 *         settings, as for a device that is gone). RSX_ERR_NOT_CONFIGURED and
 *         RSX_ERR_ARGUMENT print nothing, RSX_ERR_DEVICE prints under
 *         RSX_OPT_REPORT.
 */
RSX_API int rsxSetStopbits(rsx_handle *handle, int stops);

/**
 * Set how long a read waits for its first byte, in tenths of a second.
 * The value is kept in read_timeout as given; the terminal holds at most
 * 255 tenths, so larger values wait 25.5 s. Also clears
 * RSX_OPT_IMMEDIATE_READ from the handle's options (the descriptor's
 * blocking mode is not changed).
 *
 * @return RSX_OK, RSX_ERR_HANDLE, RSX_ERR_TIMEOUT_VALUE (0 or less; prints
 *         under RSX_OPT_REPORT; read_timeout unchanged),
 *         RSX_ERR_NOT_CONFIGURED (prints nothing; the value is kept in
 *         read_timeout) or RSX_ERR_DEVICE (the driver refused to give or
 *         take the settings, as for a device that is gone; prints under
 *         RSX_OPT_REPORT; the value is kept in read_timeout, and
 *         RSX_OPT_IMMEDIATE_READ stays in the options).
 */
RSX_API int rsxSetTimeouts(rsx_handle *handle, int tenths);

/* ------------------------------------------------------------------------ */
/* Data transfer                                                             */
/* ------------------------------------------------------------------------ */

/**
 * Write @p count bytes with one write call. With RSX_OPT_SYNC_WRITE, also
 * wait until the output has been sent. On a network port every byte is
 * sent before the call returns: it waits, without limit, while the server
 * takes nothing, as a local write waits while flow control holds the line;
 * with RSX_OPT_SYNC_WRITE the wait for the server to take the output ends
 * with RSX_ERR_WRITE when it takes nothing for 3 s.
 *
 * @return The write's result (a short count included), or -1. Codes in
 *         last_error: RSX_ERR_NULL (null @p data), RSX_ERR_WRITE (the write
 *         or the wait failed, also because the device is gone or the
 *         network connection ended: a read then gives RSX_ERR_GONE); all
 *         print under RSX_OPT_REPORT.
 */
RSX_API ssize_t rsxWrite(rsx_handle *handle, const void *data, size_t count);

/**
 * Write one byte (the low 8 bits of @p byte) through rsxWrite().
 *
 * @return RSX_OK when the byte was written, else the code rsxWrite() left;
 *         -1 for a null handle. Under RSX_OPT_REPORT a failed write prints
 *         rsxWrite()'s line and then a line for "rsxPutc" with the same code.
 */
RSX_API int rsxPutc(rsx_handle *handle, int byte);

/**
 * Write a zero-terminated text, without its zero, with one write call.
 * Never waits for the output to be sent.
 *
 * @return The write's result, or -1. Codes: RSX_ERR_NULL, RSX_ERR_WRITE, as
 *         rsxWrite(); both print under RSX_OPT_REPORT.
 */
RSX_API ssize_t rsxPuts(rsx_handle *handle, const char *text);

/**
 * Read at most @p count bytes with one read call. A blocking port returns
 * as soon as a byte is there, or after the time-out; a port opened with
 * RSX_OPT_IMMEDIATE_READ returns at once.
 *
 * @return The bytes read; 0 on time-out (last_error RSX_ERR_TIMED_OUT, no
 *         report line); -1 when the device is gone (RSX_ERR_GONE, reported:
 *         at once, also for a read that was waiting when it went, and for
 *         every read after), for another failed read (last_error RSX_OK,
 *         no report line; also a non-blocking port with nothing waiting)
 *         or a null @p data (RSX_ERR_NULL, reported).
 */
RSX_API ssize_t rsxRead(rsx_handle *handle, void *data, size_t count);

/**
 * Read one byte through rsxRead().
 *
 * @return The byte, 0 to 255, or -1 (reported as "rsxGetc" with the code in
 *         last_error: RSX_ERR_TIMED_OUT after a time-out, RSX_ERR_GONE when
 *         the device is gone, after rsxRead()'s own line, RSX_OK after
 *         another failed read).
 */
RSX_API int rsxGetc(rsx_handle *handle);

/**
 * Read a line, one byte per read call, until a line feed (stored), until
 * @p size - 1 bytes are stored, or until a read times out. A zero byte
 * follows the bytes stored. Nothing after the line feed is taken from the
 * port.
 *
 * @return The number of bytes stored (0 to size - 1; a time-out is no
 *         error), or -1: RSX_ERR_NULL (null @p buffer), RSX_ERR_ARGUMENT
 *         (@p size below 2), RSX_ERR_GONE (the device is gone) or
 *         RSX_ERR_READ (another failed read); after the last two the bytes
 *         read so far stay in @p buffer without a terminating zero. All
 *         four print under RSX_OPT_REPORT.
 */
RSX_API int rsxGets(rsx_handle *handle, char *buffer, unsigned int size);

/**
 * @return The number of received bytes waiting to be read (0 when the
 *         driver cannot tell, also when the device is gone; no report
 *         line), or -1 for a null handle.
 */
RSX_API int rsxHaveData(rsx_handle *handle);

/**
 * Discard the bytes written to the port but not yet sent.
 * @return RSX_OK, or RSX_ERR_HANDLE.
 */
RSX_API int rsxFlushTxQueue(rsx_handle *handle);

/**
 * Discard the bytes received but not yet read.
 * @return RSX_OK, or RSX_ERR_HANDLE.
 */
RSX_API int rsxFlushRxQueue(rsx_handle *handle);

/* ------------------------------------------------------------------------ */
/* Modem control lines                                                       */
/* ------------------------------------------------------------------------ */

/**
 * Read the CTS input into *@p state: 3 asserted, 2 not asserted, 4 not read
 * (stored first, and kept when the call is refused, the handle is null or
 * the line bits cannot be read).
 *
 * @return RSX_OK, RSX_ERR_HANDLE, RSX_ERR_ARGUMENT under RSX_OPT_HW_FLOW (no
 *         report line), RSX_ERR_NULL for a null @p state (reported), or
 *         RSX_ERR_DEVICE when the driver refuses to give the line bits (a
 *         device that is gone; a pseudo-terminal, which has no modem lines;
 *         reported).
 */
RSX_API int rsxGetCTS(rsx_handle *handle, int *state);

/**
 * Read the DSR input into *@p state: 1 asserted, 0 not asserted, 4 not read.
 * @return RSX_OK, RSX_ERR_HANDLE, RSX_ERR_NULL or RSX_ERR_DEVICE, as
 *         rsxGetCTS().
 */
RSX_API int rsxGetDSR(rsx_handle *handle, int *state);

/**
 * Assert (@p on non-zero) or drop (@p on 0) the RTS output; the other lines
 * keep their levels. Nothing is written when the line bits cannot be read.
 *
 * @return RSX_OK, RSX_ERR_HANDLE, RSX_ERR_ARGUMENT under RSX_OPT_HW_FLOW
 *         (the line is not touched; no report line), or RSX_ERR_DEVICE when
 *         the driver refuses to give or take the line bits (a device that is
 *         gone; a pseudo-terminal; reported).
 */
RSX_API int rsxSetRTS(rsx_handle *handle, int on);

/**
 * Assert or drop the DTR output, as rsxSetRTS() but never refused for flow
 * control.
 * @return RSX_OK, RSX_ERR_HANDLE or RSX_ERR_DEVICE, as rsxSetRTS().
 */
RSX_API int rsxSetDTR(rsx_handle *handle, int on);

/* ------------------------------------------------------------------------ */
/* Port names and count                                                      */
/* ------------------------------------------------------------------------ */

/**
 * Write the device path "/dev/ttyS<number>" into @p buffer (at least 26
 * bytes; at most 24 are written, the zero included).
 *
 * @return @p buffer, or NULL for a null @p buffer (a report line without
 *         handle, code RSX_ERR_NULL, is printed).
 */
RSX_API char *rsxPortName(int number, char *buffer);

/**
 * Count the serial ports that the kernel's serial driver reports as present
 * (/proc/tty/driver/serial: lines that show a transmit counter "tx:" and no
 * "unknown" UART). The list is read in at most 32 reads of at most 76
 * characters each, the header line included; a longer line takes several
 * reads, each piece judged on its own. Sets bit n of *@p mask
 * for each present /dev/ttyS<n> with n below 32; ports from 32 on are
 * counted without a bit.
 *
 * @return The number of present ports, or -1: null @p mask (report line
 *         without handle, RSX_ERR_NULL), the list cannot be opened (report
 *         line, RSX_ERR_PORT_LIST, *@p mask unchanged), or a read error in
 *         the list (no report line).
 */
RSX_API int rsxCountPorts(uint32_t *mask);

/* ------------------------------------------------------------------------ */
/* Serial devices of the machine                                             */
/* ------------------------------------------------------------------------ */

/* Kinds of serial device (kind field of rsx_port_info). */
#define RSX_PORT_OTHER       0  /**< another kind of serial device */
#define RSX_PORT_UART        1  /**< a UART of the machine itself (on the board or on a card), served by
                                     the kernel's serial core: /dev/ttyS<n>, /dev/ttyAMA<n>, ... */
#define RSX_PORT_USB_SERIAL  2  /**< a USB serial converter (the kernel's usb-serial drivers): /dev/ttyUSB<n> */
#define RSX_PORT_USB_MODEM   3  /**< a USB modem, served directly on its USB interface (CDC-ACM):
                                     /dev/ttyACM<n> */

/* Lock states (lock_state field of rsx_port_info): the port's lock file
 * /var/lock/LCK..<base name> judged as rsxOpenPort() with RSX_OPT_LOCKFILE
 * would judge it. */
#define RSX_LOCK_FREE        0  /**< no lock file, an empty one, or a stale one: the lock can be taken */
#define RSX_LOCK_LOCKED      1  /**< locked by another live process (lock_pid): rsxOpenPort() with
                                     RSX_OPT_LOCKFILE would fail with RSX_ERR_LOCKED */
#define RSX_LOCK_OWN         2  /**< locked by the calling process */
#define RSX_LOCK_UNREADABLE  3  /**< the lock file cannot be judged: not a regular file, a second link,
                                     not readable, or kept busy by another process for more than 0.1 s */

/**
 * One serial device of the machine, as rsxListPorts() found it in sysfs.
 * The texts are never NULL: what sysfs does not show is an empty text.
 */
typedef struct rsx_port_info {
	const char *device_path;      /**< the device node, "/dev/" and the kernel's device name, e.g.
	                                   "/dev/ttyUSB0" (under RSXLIB_SYSTEM_ROOT when that is set) */
	const char *name;             /**< the kernel's name of the tty, e.g. "ttyUSB0" */
	int32_t kind;                 /**< RSX_PORT_ kind */
	const char *driver;           /**< the kernel driver of the device, e.g. "serial8250", "serial" (8250
	                                   ports found through PNP), "ftdi_sio", "cdc_acm" */
	int32_t usb_vendor_id;        /**< USB vendor id, 0 to 0xffff; -1 when the device is not on USB */
	int32_t usb_product_id;       /**< USB product id, 0 to 0xffff; -1 when the device is not on USB */
	const char *usb_manufacturer; /**< USB manufacturer string */
	const char *usb_product;      /**< USB product string */
	const char *usb_serial;       /**< USB serial number string */
	int32_t lock_state;           /**< RSX_LOCK_ state of the port's lock file */
	int32_t lock_pid;             /**< the owner's process id under RSX_LOCK_LOCKED and RSX_LOCK_OWN, else 0 */
	/* Fields from here on are new in version 1.1 of the library. */
	int32_t usb_interface;        /**< number of the USB interface the port is on, 0 to 255: which port of a
	                                   two- or four-port adapter it is; -1 when the device is not on USB */
	const char *usb_location;     /**< where the USB device is plugged in, as sysfs names it: bus, then
	                                   the port on each hub, e.g. "1-1.2" */
	const char *serial_by_id;     /**< the link "/dev/serial/by-id/..." that leads to the device, when udev
	                                   made one (under RSXLIB_SYSTEM_ROOT when that is set) */
	const char *serial_by_path;   /**< the link "/dev/serial/by-path/..." that leads to the device, when
	                                   udev made one */
} rsx_port_info;

/**
 * List the serial devices of this machine: the UARTs that are present, USB
 * serial converters, USB modems and any other tty that sits on a device.
 *
 * The list comes from sysfs, and no device is opened: every entry of
 * /sys/class/tty with a "device" link is a serial device. A port of the
 * serial core whose "type" attribute reads 0 (no UART found at its
 * address, shown as "uart:unknown" in /proc/tty/driver/serial) is not
 * listed. The kind comes from the bus of the tty's device (usb-serial,
 * usb) and, for UARTs, from the serial core's attributes. The driver is the
 * one the device's "driver" link names; for a port on the serial core's
 * own bus (serial-base), that of the device the port belongs to. The USB
 * fields come from the first USB device found walking up from the tty's
 * device (attributes idVendor, idProduct, manufacturer, product, serial),
 * so an adapter behind a hub shows its own, not the hub's; the interface
 * number is the bInterfaceNumber of the first USB interface on that way,
 * the location the name of the USB device's folder. The by-id and by-path
 * names are the entries of /dev/serial/by-id and /dev/serial/by-path that
 * lead to the device node (the first by name when several do). The lock
 * state is read from the port's lock file /var/lock/LCK..<name> (the tty's
 * name) without taking or changing it: a shared flock is held while it is
 * read, waiting at most 0.1 s for another process busy with the lock. The
 * lock directory is always /var/lock.
 *
 * The list is ordered by name, numbers within names compared by value
 * (ttyS2 before ttyS10).
 *
 * Records are as long as sizeof(rsx_port_info) of this header. Programs
 * built against version 1.0 of the library, whose records ended with
 * lock_pid, keep getting records of that length from librsx.so.1.
 *
 * Environment: RSXLIB_SYSTEM_ROOT, when set and not empty, names a folder
 * that stands for the root of the file system: sysfs is read from
 * $RSXLIB_SYSTEM_ROOT/sys and device paths and links are given under
 * $RSXLIB_SYSTEM_ROOT/dev. It is read once, at the process's first call;
 * later changes have no effect. Set-user-ID and set-group-ID programs
 * ignore it. For tests, and for systems whose sysfs is elsewhere.
 *
 * @param list  Receives the list: an array of the returned number of
 *              records, allocated by the library, to be released with
 *              rsxFreePortList(); NULL when no device was found and on
 *              failure.
 *
 * @return The number of devices listed (0 or more), or -1 with a report
 *         line without handle: RSX_ERR_NULL (null @p list), RSX_ERR_PORT_LIST
 *         (the sysfs folder of ttys cannot be opened) or RSX_ERR_NO_MEMORY.
 */
RSX_API int rsxListPorts(rsx_port_info **list);

/**
 * Release a list that rsxListPorts() gave, texts included. A null @p list
 * does nothing. Prints nothing.
 */
RSX_API void rsxFreePortList(rsx_port_info *list);

/* ------------------------------------------------------------------------ */
/* Any speed                                                                 */
/* ------------------------------------------------------------------------ */

/**
 * Set the line's speed in bit/s, input and output alike: any speed that
 * the driver takes, standard (9600, 115200, 921600, ...) or not (31250,
 * 74880, 250000, ...). Standard speeds are written as the terminal's
 * speed codes, other speeds through the kernel's termios2 settings; where
 * the kernel has no termios2 requests, only standard speeds can be set.
 * The other settings of the line stay as they are, and speed_index is not
 * changed.
 *
 * The speed the driver reports afterwards is checked: a driver that does
 * not take a speed keeps the old one or falls back to another (the 8250
 * driver above its clock's limit, ftdi_sio above 3000000 bit/s). When the
 * reported speed is more than 3 % away from @p bitsPerSecond, the call
 * puts the previous settings back and fails. Within that, a driver may
 * round: rsxGetSpeed() tells what it set.
 *
 * Some drivers report the speed asked for whatever their UART makes of it.
 * Where the driver tells the port's clock (TIOCGSERIAL) and the UART is
 * one that divides it by a whole number, the 8250, 16450, 16550 or 16550A
 * of the serial core, the speed judged is the one the line really runs
 * at: baud_base divided by the nearest whole divisor (the custom divisor,
 * or the speed the ASYNC_SPD_ flags put, for 38400). 74880 on a 16550
 * with baud_base 115200 is divisor 2, 57600, and is refused; 57600 and
 * 38400 are exact. Other UARTs, whose drivers may divide in fractions,
 * and USB adapters, whose drivers tell no clock, are judged by the speed
 * their driver reports.
 *
 * @return RSX_OK, RSX_ERR_HANDLE, or RSX_ERR_SPEED (a speed of 0 or less
 *         or above 4294967295, a speed the driver does not take, or
 *         settings that cannot be read or written); the speed is then as
 *         it was. RSX_ERR_SPEED prints under RSX_OPT_REPORT.
 */
RSX_API int rsxSetSpeed(rsx_handle *handle, long bitsPerSecond);

/**
 * The line's output speed in bit/s as the driver reports it now, read
 * from the device at each call (never a remembered value); on a UART whose
 * clock tells (see rsxSetSpeed()), the speed the line really runs at,
 * rounded to whole bit/s. After rsxSetParameters() it is the index's speed
 * (0 for RSX_SPEED_0, 134 for RSX_SPEED_134), on a 16550 with baud_base
 * 115200 too; after rsxSetSpeed() the speed the driver set.
 *
 * @return The speed, or -1: a null handle (report line without handle,
 *         RSX_ERR_HANDLE), or settings that cannot be read (RSX_ERR_DEVICE
 *         in last_error, printed under RSX_OPT_REPORT).
 */
RSX_API long rsxGetSpeed(rsx_handle *handle);

/* ------------------------------------------------------------------------ */
/* Flow control, break, output queue                                         */
/* ------------------------------------------------------------------------ */

/* Flow control (second argument of rsxSetFlowControl()). */
#define RSX_FLOW_NONE      0   /**< no flow control: CRTSCTS, IXON and IXOFF off */
#define RSX_FLOW_RTS_CTS   1   /**< hardware flow control on RTS and CTS (CRTSCTS) */
#define RSX_FLOW_XON_XOFF  2   /**< software flow control with XON 0x11 and XOFF 0x13 (IXON, IXOFF) */

/**
 * Choose the flow control of an open port. RSX_FLOW_RTS_CTS sets CRTSCTS
 * and clears IXON, IXOFF and IXANY; RSX_FLOW_XON_XOFF sets IXON and IXOFF,
 * clears IXANY and CRTSCTS, and makes the start and stop characters 0x11
 * and 0x13; RSX_FLOW_NONE clears all four. Nothing else of the line
 * changes.
 *
 * The handle's options follow the choice: RSX_OPT_HW_FLOW is set for
 * RSX_FLOW_RTS_CTS and RSX_OPT_SW_FLOW for RSX_FLOW_XON_XOFF, the other
 * cleared (both for RSX_FLOW_NONE). So a later rsxSetParameters() keeps
 * the flow control, and rsxGetCTS() and rsxSetRTS() refuse to work while
 * RTS and CTS belong to it. The settings are read back: a driver that
 * does not keep hardware flow control gets its previous settings back.
 *
 * @return RSX_OK, RSX_ERR_HANDLE, RSX_ERR_ARGUMENT (@p flow not one of the
 *         three; nothing changed) or RSX_ERR_DEVICE (the settings cannot be
 *         read or written, or the driver did not keep them; options
 *         unchanged). Both print under RSX_OPT_REPORT.
 */
RSX_API int rsxSetFlowControl(rsx_handle *handle, int flow);

/**
 * Send a break: first wait until the output written before has been
 * sent, then hold the line at its break level for about @p milliseconds
 * and release it. The call returns when the break has ended.
 *
 * @return RSX_OK, RSX_ERR_HANDLE, RSX_ERR_ARGUMENT (@p milliseconds 0 or
 *         less) or RSX_ERR_DEVICE (the driver cannot send a break); both
 *         print under RSX_OPT_REPORT.
 */
RSX_API int rsxSendBreak(rsx_handle *handle, int milliseconds);

/**
 * The output queue: bytes written to the port and not yet sent, beside
 * rsxHaveData() for input. Pseudo-terminals pass output on at once and
 * always give 0.
 *
 * @return The number of bytes, or -1: a null handle (report line without
 *         handle), or a driver that cannot tell (RSX_ERR_DEVICE in
 *         last_error, printed under RSX_OPT_REPORT).
 */
RSX_API int rsxPendingOutput(rsx_handle *handle);

/* ------------------------------------------------------------------------ */
/* Waiting on several ports                                                  */
/* ------------------------------------------------------------------------ */

/**
 * Wait until at least one of @p count ports has input to read, or until
 * @p timeoutMs milliseconds have passed. A port that has hung up or
 * reports an error counts as ready too: a read on it tells what happened
 * (a device that is gone, also one that goes while the call waits: ready,
 * and rsxRead() gives -1 with RSX_ERR_GONE).
 * Signals that interrupt the wait do not lengthen it: it goes on for the
 * time that is left.
 *
 * @param handles    @p count handles (the same handle may appear twice).
 * @param count      1 or more.
 * @param timeoutMs  0 to look without waiting; negative to wait without
 *                   limit.
 * @param ready      @p count ints: ready[i] becomes 1 when handles[i] has
 *                   input, else 0 (all 0 on time-out and on failure).
 *
 * Every handle's last_error is set to RSX_OK first.
 *
 * @return The number of ready ports (1 to @p count), 0 on time-out, or -1
 *         with a report line without handle: RSX_ERR_NULL (null @p handles
 *         or @p ready), RSX_ERR_ARGUMENT (@p count below 1), RSX_ERR_HANDLE
 *         (a null handle among them), RSX_ERR_NO_MEMORY; or -1 with
 *         RSX_ERR_DEVICE stored in the handle concerned (its descriptor is
 *         not open) or in every handle (the wait itself failed), printed for
 *         handles with RSX_OPT_REPORT.
 */
RSX_API int rsxWaitPorts(rsx_handle *const *handles, int count, int timeoutMs, int *ready);

#ifdef __cplusplus
}
#endif

#endif /* RSXLIB_H */
