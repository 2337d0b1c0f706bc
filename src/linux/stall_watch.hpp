// A watch over the calls that wait on the target, so that no target can
// hold a run forever: some waits of the kernel's can be ended only by the
// end of the process (an exec that waits for a read that never comes
// holds the open of its maps file, killable only).
#pragma once

#include "platform.hpp"

struct stall_watch;

// Starts the watch, a thread of its own: once the watch has seen no
// progress for seconds, it writes the report and ends the process with
// status 1. The code of the failure where no thread can be had.
outcome<stall_watch*> start_stall_watch(text_output* report, int seconds);

// A call that waits on the target has returned; nothing where there is
// no watch (nullptr).
void note_progress(stall_watch* watch);

// Ends the watch and its thread.
void stop_stall_watch(stall_watch* watch);
