// Telling a device that is gone from one that is merely quiet.
#ifndef RSXLIB_DEVICE_GONE_H
#define RSXLIB_DEVICE_GONE_H

// Whether the device behind `fd` is gone: a USB adapter pulled out, a line
// hung up, a pseudo-terminal whose other side closed. Asked after a read
// that brought nothing; never waits.
bool deviceGone(int fd);

#endif
