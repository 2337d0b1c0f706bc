// The watch over the reads of a target: they are made by a reader of
// their own, whose wait without progress past its bound ends the tool
// with the report and status 1; progress, however long the reader goes
// on, keeps it going; the reader has no standard streams, and what it
// writes the tool reads.
#include "stall_watch.hpp"

#include <signal.h>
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

// What the reader does: that many notes of progress, 100 ms apart (none:
// a wait of 5 s), then a write to standard output, whose code it hands
// the tool; or its end by a signal.
struct work_plan {
    int progress_notes;
    bool killed;
};

void planned_work(const reader& side, const work_plan& plan)
{
    if (plan.killed)
        kill(getpid(), SIGTERM);
    for (int note = 0; note < plan.progress_notes; ++note) {
        usleep(100000);
        note_progress(side.watch);
    }
    if (plan.progress_notes == 0)
        sleep(5);
    error_code code = write(1, "x", 1) == 1 ? 0 : static_cast<error_code>(errno);
    (void)!write(side.file, &code, sizeof code);
    end_reader(side);
}

// A child that starts a reader watched for a second, and ends with the
// status 0 where the reader handed it EBADF, from a process of its own.
watched_run watched(work_plan plan)
{
    int ends[2];
    EXPECT_EQ(pipe(ends), 0);
    double started = seconds_now();
    pid_t child = fork();
    if (child == 0) {
        dup2(ends[1], 1);
        dup2(ends[1], 2);
        close(ends[0]);
        close(ends[1]);
        char block[256];
        text_output report = open_text_output(standard_stream::error, block, sizeof block);
        (void)write_text(report, "stalled\n");
        outcome<reader> side = start_reader(&report, 1);
        if (side.failure != 0 || side.value.side == reader_side::none)
            _exit(4);
        if (side.value.side == reader_side::reader)
            planned_work(side.value, plan);
        error_code code = 0;
        bool handed = read(side.value.file, &code, sizeof code) == sizeof code;
        wait_for_reader(side.value);
        _exit(handed && code == EBADF && side.value.id != getpid() ? 0 : 3);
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
    watched_run run = watched({0, false});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "stalled\n");
    EXPECT_GE(run.seconds, 1.0);
    EXPECT_LT(run.seconds, 3.0);
}

TEST(StallWatch, ProgressKeepsALongRunGoingInAReaderWithoutTheStreams)
{
    watched_run run = watched({30, false});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_GE(run.seconds, 3.0);
}

TEST(StallWatch, AReaderEndedByASignalEndsTheToolSo)
{
    watched_run run = watched({1, true});
    EXPECT_EQ(run.status, 128 + SIGTERM);
    EXPECT_EQ(run.err, "");
}

}
