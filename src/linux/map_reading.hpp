// Whether a reading of a process's maps shows a state the process was in.
// The kernel makes the maps text a piece at a time and lets the process
// run between the pieces, so that a mapping that moves meanwhile may be
// in the text twice, or not at all. Nothing here calls the platform.
#pragma once

#include <time.h>

#include <cstdint>

// The sizes of one reading, in bytes: of the address space as the
// kernel counts it before the text was read and after (0 where it does
// not say), and of the mappings that the text holds.
struct reading_sizes {
    std::uint64_t before;
    std::uint64_t after;
    std::uint64_t mapped;
};

// What the readings of one map have shown so far.
struct reading_history {
    int unsettled;  // readings whose mappings did not add up
    int cut;        // readings and looks that exec or the task's end cut short
    int waits;      // waits for exec
};

// A reading is taken, or read again as it did not add up, or was cut
// short: its address space went away under it (exec, or the end of the
// task).
enum class reading_verdict { take, read_again, cut };

// Takes a reading whose mappings add up to the size of an address space
// that kept its size throughout, or, where the size changed during the
// reading, to the smaller of the two: a mapping that moves (mremap) is
// counted at its new place before it leaves the old, so that the size
// the kernel gives is one that never held any reading that lost the
// mapping (one that shows it twice may pass). A process that changes
// throughout every reading (as any that maps and unmaps memory all the
// time) would never be mapped: its sixteenth reading is taken as it is,
// which loses a mapping that moves about once in 100,000 maps.
reading_verdict judge_reading(const reading_sizes& sizes, reading_history& history);

// How far exec had come with the address space whose maps file was open.
enum class exec_state {
    finished,  // or the kernel does not say
    building,  // the maps file is open again, on the address space exec builds
    gone,      // the task has gone
};

// One look at the process: the state of exec, and after it either the
// task that now has the address space exec builds (moved, where another
// than before) or the verdict on the reading of a finished one.
struct map_look {
    exec_state exec;
    bool moved;
    reading_verdict verdict;
};

enum class map_step {
    take,
    look_again,  // at the maps file now open
    reopen,      // the maps file is to be opened again first
    wait,        // for exec, exec_wait(waits - 1) long, then look again
    give_up,     // with EAGAIN
};

// What follows a look, counted into history. The map is read again
// after a reading that was not taken; judge_reading bounds the readings
// that do not add up. A reading cut short, a task that has gone, and an
// address space that exec builds in another task than before are
// looked at again at once, at most 16 times in all: the process started
// another program on each of as many looks. The tool waits where exec
// builds it in the same task, at most 13 times, the wait doubling from a
// millisecond: some eight seconds in all, as exec ends the old address
// space before it loads the new program, which takes long for a large
// process on a slow machine.
map_step next_map_step(const map_look& look, reading_history& history);

// How long the tool waits for exec after waits earlier waits, as
// nanosleep takes it.
timespec exec_wait(int waits);
