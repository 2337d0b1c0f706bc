// The watch over the waits on a target: a wait without progress past its
// bound ends the process with the report and status 1; progress, however
// long the waits go on, keeps it going.
#include "stall_watch.hpp"

#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

namespace {

double seconds_now()
{
    timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

struct watched_run {
    int status;
    std::string err;
    double seconds;
};

// A child that watches its waits for a second, noting progress every
// 100 ms that many times, then stops the watch and ends with status 0.
watched_run watched(int progress_notes)
{
    int ends[2];
    EXPECT_EQ(pipe(ends), 0);
    double started = seconds_now();
    pid_t child = fork();
    if (child == 0) {
        dup2(ends[1], 2);
        close(ends[0]);
        char block[256];
        text_output report = open_text_output(standard_stream::error, block, sizeof block);
        write_text(report, "stalled\n");
        outcome<stall_watch*> watch = start_stall_watch(&report, 1);
        if (watch.failure != 0)
            _exit(3);
        for (int note = 0; note < progress_notes; ++note) {
            usleep(100000);
            note_progress(watch.value);
        }
        if (progress_notes == 0)
            sleep(5);
        stop_stall_watch(watch.value);
        _exit(0);
    }
    close(ends[1]);
    watched_run run = {};
    char piece[256];
    for (ssize_t got; (got = read(ends[0], piece, sizeof piece)) > 0;)
        run.err.append(piece, static_cast<std::size_t>(got));
    close(ends[0]);
    int status = 0;
    waitpid(child, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    run.seconds = seconds_now() - started;
    return run;
}

TEST(StallWatch, AWaitWithoutProgressEndsTheRunWithTheReport)
{
    watched_run run = watched(0);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "stalled\n");
    EXPECT_GE(run.seconds, 1.0);
    EXPECT_LT(run.seconds, 3.0);
}

TEST(StallWatch, ProgressKeepsALongRunGoing)
{
    watched_run run = watched(30);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_GE(run.seconds, 3.0);
}

}
