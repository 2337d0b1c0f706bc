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
    int unsettled;  // readings that were not taken
};

enum class reading_verdict { take, read_again };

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

// How long the tool waits, its waits-th time, for a program that exec is
// still loading, as nanosleep takes it: a millisecond, doubling each time.
timespec exec_wait(int waits);
