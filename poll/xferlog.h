// The transfer lines of MVPoll.Log: every file sent or received with its size, time and rate, or
// why it failed, and how each batch ended.
#pragma once

// Called by the transfer window's batches and status callback.
void xferlog_batch_start(bool sending);
// A status event of the transfer module, after the window has taken it (so a file's end finds it
// counted as completed or not).
void xferlog_event(int event, int code);
// The batch's result code (0, or -1..-6).
void xferlog_batch_end(int result);
