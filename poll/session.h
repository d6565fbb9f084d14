// The Marvolin session: one poll of one queued system, from the dial to the called system's mail.
#pragma once

#include "poll/records.h"

#include <functional>
#include <string>
#include <vector>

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
// again on return. It neither hangs up at the end nor writes the record, except that a session that
// takes the system off the queue hands the record to `save_record` before it deletes the ID file
// and the upload list.
void poll_system(SystemRecord& sys, const std::function<void(const SystemRecord&)>& save_record = {});

// The send list of the current directory as whole names: each upload named in UpLoads.Lst, then
// every plain file of ./SEND/, while the text they stand for (a newline before each) fits in
// 5000 bytes; empty when there is none.
std::vector<std::string> build_send_list();
