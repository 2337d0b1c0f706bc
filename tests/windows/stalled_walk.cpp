// A walk that stalls, for the test of the watch: it writes whole lines to
// its output (less than one block, so all held), then waits "on the
// target" for longer than the watch's bound of a second, which must end
// it with those lines written and the report after them. With "writes",
// it takes as long over its output instead, which the watch lets be: it
// ends with status 0 and the lines.
#include "stall_watch.hpp"

#include <windows.h>

int main(int count, char** arguments)
{
    const bool writes = count > 1 && arguments[1][0] == 'w';
    alignas(wchar_t) char report_block[256];
    text_output report = open_text_output(standard_stream::error, report_block, sizeof report_block);
    (void)write_text(report, "stalled\n");
    outcome<stall_watch*> watch = start_stall_watch(&report, 1);
    if (watch.failure != 0)
        return 3;
    alignas(wchar_t) static char block[1 << 16];
    text_output output = open_text_output(standard_stream::output, block, sizeof block);
    watch_output(watch.value, &output);
    for (int line = 0; line < 100; ++line)
        (void)write_text(output, "0000000000010000-0000000000020000 C  M  RW----     64K\n");
    watch_waits(watch.value, !writes);
    Sleep(5000);
    if (!writes)
        watch_waits(watch.value, false);
    (void)flush_text(output);
    stop_stall_watch(watch.value);
    return 0;
}
