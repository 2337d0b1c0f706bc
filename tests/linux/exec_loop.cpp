// One of two small programs that start each other in turn, as fast as
// exec goes, in one process: run as "PROGRAM OTHER first", it says its id
// and "ready", then becomes OTHER, which becomes PROGRAM again, and so on
// until the input closes.
#include <poll.h>
#include <unistd.h>

#include <cstdio>

int main(int count, char** arguments)
{
    if (count < 2)
        return 2;
    if (count > 2) {
        std::printf("id %ld\nready\n", static_cast<long>(getpid()));
        std::fflush(stdout);
    }
    pollfd input = {STDIN_FILENO, POLLIN, 0};
    if (poll(&input, 1, 0) != 0)
        return 0;
    char* next[] = {arguments[1], arguments[0], nullptr};
    execv(next[0], next);
    return 2;
}
