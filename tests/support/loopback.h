// Test support: listening sockets on 127.0.0.1 for calls of the network modem, and a port there
// that refuses them. Nothing here reaches beyond the loopback address.
#pragma once

#include <string>

// A socket listening on 127.0.0.1 on a port of the system's choosing; `address` receives
// "127.0.0.1:PORT". A call that arrives is answered by the system and waits to be accepted.
int loopback_listen(int backlog, std::string& address);
// "127.0.0.1:PORT" of a port where nothing listens: a call there is refused.
std::string loopback_refusing_address();
