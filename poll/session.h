// The Marvolin session: one poll of one queued system, from the dial to the called system's mail.
#pragma once

#include "poll/records.h"

#include <string>

inline constexpr char HANDSHAKE_TOKEN[] = "{Tnwqjimu}";
inline constexpr int HANDSHAKE_ATTEMPTS = 50;
inline constexpr char REPLY_OK[] = "MARVOLIN.OK";
inline constexpr char REPLY_BAD[] = "MARVOLIN.BAD";
// lastResult after the reply MARVOLIN.BAD
inline constexpr char RESULT_DENIED[] = "Marvolin session denied";
inline constexpr std::size_t SEND_LIST_MAX = 5000; // bytes, the terminator included
inline constexpr std::size_t SEND_LIST_FULL = 4950; // reading stops once the list is longer

// Polls the system in memory: tryNumber, lastResult and queuedFlag are updated, the last key is Esc
// when the user aborted or the per-system directory is missing, and the root directory is current
// again on return. It neither hangs up at the end nor writes the record.
void poll_system(SystemRecord& sys);

// The send list of the current directory: each upload named in UpLoads.Lst, then every plain file
// of ./SEND/, each entry after a newline; "" when there is none.
std::string build_send_list();
