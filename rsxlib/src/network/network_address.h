// Network addresses of serial ports: "rfc2217://host:port", the port
// served by a terminal server on another machine.
#ifndef RSXLIB_NETWORK_ADDRESS_H
#define RSXLIB_NETWORK_ADDRESS_H

// What every network address starts with.
constexpr char NETWORK_SCHEME[] = "rfc2217://";
constexpr int NETWORK_SCHEME_LENGTH = sizeof NETWORK_SCHEME - 1;

// A host name is at most 253 characters (RFC 1035); an IPv6 literal with a
// zone fits as well.
constexpr int NETWORK_HOST_SIZE = 256;
// "65535" and a terminating zero.
constexpr int NETWORK_SERVICE_SIZE = 6;

struct NetworkAddress {
    char host[NETWORK_HOST_SIZE];       // name or address literal, without brackets
    char service[NETWORK_SERVICE_SIZE]; // the TCP port, 1 to 65535, in decimal
};

// True when `path` is a network address (starts with the scheme).
bool isNetworkAddress(const char *path);

// Splits a network address into host and port: "rfc2217://host:port",
// "rfc2217://192.0.2.7:port" or "rfc2217://[2001:db8::7]:port". False
// when it is malformed: no host, no port, a port that is not a number from
// 1 to 65535, an IPv6 literal without its brackets or with an unclosed
// one, a host too long, or anything after the port.
bool parseNetworkAddress(const char *path, NetworkAddress *address);

#endif
