// A watch over the queries that wait on the target, so that no target can
// hold a run forever: under Wine, a query of a process that is ended while
// it is queried may never return.
#pragma once

#include "platform.hpp"

struct stall_watch;

// Starts the watch, a thread of its own: while it watches, once it has
// seen no progress for seconds of waiting, it writes what the output
// holds and the report, and ends the process with status 1. The code of
// the failure where no thread can be had. The thread that calls it is the
// one that waits and writes the output.
outcome<stall_watch*> start_stall_watch(text_output* report, int seconds);

// The output whose lines the watch writes before its report.
void watch_output(stall_watch* watch, text_output* output);

// Whether the walk is waiting on the target now: the watch counts only
// such time, not the writes of the output, whose reader may take its
// time. The output is the watch's to write only while the walk waits, so
// that it holds whole lines then.
void watch_waits(stall_watch* watch, bool waiting);

// A query that waits on the target has returned.
void note_progress(stall_watch* watch);

// Ends the watch and its thread.
void stop_stall_watch(stall_watch* watch);
