/* Reads one file whole into a fresh block and exits: the least a start-up
 * that loads that file can cost. With no file it only starts and exits, the
 * process cost to take away from it. With -t it prints the milliseconds from
 * opening the file to closing it, as larkspire_loadonce times the load.
 *   readfile [-t] [FILE] */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

static double Now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

int main(int argc, char** argv) {
    int timed = argc > 1 && strcmp(argv[1], "-t") == 0;
    if (argc < 2 + timed) return 0;
    const double t0 = Now();
    int fd = open(argv[1 + timed], O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || st.st_size <= 0) return 1;
    size_t length = (size_t)st.st_size, got = 0;
    /* A block this size is mapped afresh: its pages are new to the process. */
    unsigned char* block = malloc(length);
    if (block == NULL) return 1;
    while (got < length) {
        ssize_t n = read(fd, block + got, length - got);
        if (n <= 0) return 1;
        got += (size_t)n;
    }
    close(fd);
    if (timed) printf("%.3f\n", Now() - t0);
    return 0;
}
