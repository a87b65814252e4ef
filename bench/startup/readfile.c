/* Reads one file whole into a fresh block and exits: the least a start-up
 * that loads that file can cost. With no file it only starts and exits, the
 * process cost to take away from it.
 *   readfile [FILE] */
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 2) return 0;
    int fd = open(argv[1], O_RDONLY | O_CLOEXEC);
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
    return 0;
}
