// A watch over the reads of a target's files, so that no target can hold
// a run for ever: some waits of the kernel's can be ended only by the end
// of the process that waits (an exec that waits for a read that never
// comes holds the open of its maps file, killable only), and some not
// even so (a read of the maps text that drops the last hold on the
// address space of a process that has ended waits, unkillable, for that
// process's asynchronous reads). So the reads are made by a reader, a
// process of the tool's own (fork), which hands what it read to the tool
// through a pipe, while the tool watches: a reader that waits too long is
// left where the kernel holds it, and the tool itself ends.
#pragma once

#include "platform.hpp"

// The progress the reader makes, which the tool watches: a page that the
// two share.
struct stall_watch;

enum class reader_side {
    reader,  // the reader: it reads, writes what it read to file, and ends
    tool,    // the tool, once the reader has written or ended: it reads file
    none,    // no reader could be had: the tool reads itself, unwatched
};

struct reader {
    reader_side side;
    stall_watch* watch;  // the reader's, nullptr elsewhere
    int file;            // the reader's end of the pipe, or the tool's
    int id;              // the reader's process, for the tool
};

// Starts the reader, and gives in each process its side. The reader has
// closed its copies of the standard streams, so that one left behind holds
// none of them. The tool waits until the reader writes or ends; once the
// reader has made no progress for seconds before that, the tool writes
// the report and ends with status 1. Where no process can be had (no task
// left for the user: RLIMIT_NPROC, a cgroup's pids.max), the side is none.
outcome<reader> start_reader(text_output* report, int seconds);

// The reader's end, once it has written.
[[noreturn]] void end_reader(const reader& side);

// The tool's wait for the reader's end, after it has read what the reader
// wrote: a reader that a signal ended ends the tool by the same signal.
void wait_for_reader(const reader& side);

// A call that waits on the target has returned; nothing where there is
// no watch (nullptr).
void note_progress(stall_watch* watch);
