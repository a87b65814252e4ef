/* Runs commands in rounds, each once a round in a rotating order, and prints
 * one line a run: name, wall milliseconds from spawn to reaped, the child's
 * CPU milliseconds (user + system) and its page faults, then the first line
 * the child printed, if any (its own timings). Spawning straight from here
 * keeps the timer's own process out of the figures.
 *   rounds ROUNDS NAME COMMAND [ARG...] [-- NAME COMMAND [ARG...]]...
 * A command that fails ends the whole run: a game that fails to load ends
 * early and would look fast. */
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

struct Command {
    const char* name;
    char** argv;
};

static double Now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

static int Run(const struct Command* c, int print) {
    /* The child's output goes to a file of its own, read back after. */
    char outPath[] = "/tmp/rounds-out-XXXXXX";
    const int out = mkstemp(outPath);
    if (out < 0) {
        perror("rounds: a file for the output");
        return 0;
    }
    unlink(outPath);
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_adddup2(&quiet, out, 1);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    struct rusage use;
    int status = 0;
    const double t0 = Now();
    const int failed = posix_spawn(&pid, c->argv[0], &quiet, NULL, c->argv, environ);
    const int reaped = failed == 0 && wait4(pid, &status, 0, &use) == pid;
    const double t1 = Now();
    posix_spawn_file_actions_destroy(&quiet);
    char line[512] = "";
    const ssize_t got = pread(out, line, sizeof line - 1, 0);
    close(out);
    if (!reaped || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fprintf(stderr, "failed: %s (%s)\n", c->name, c->argv[0]);
        return 0;
    }
    line[got > 0 ? got : 0] = '\0';
    line[strcspn(line, "\n")] = '\0';
    const double cpu = (double)(use.ru_utime.tv_sec + use.ru_stime.tv_sec) * 1e3 +
                       (double)(use.ru_utime.tv_usec + use.ru_stime.tv_usec) / 1e3;
    if (print)
        printf("%s %.3f %.3f %ld%s%s\n", c->name, t1 - t0, cpu, use.ru_minflt + use.ru_majflt, *line ? " " : "",
               line);
    return 1;
}

int main(int argc, char** argv) {
    if (argc < 4) {
        fprintf(stderr, "usage: rounds ROUNDS NAME COMMAND [ARG...] [-- NAME COMMAND [ARG...]]...\n");
        return 2;
    }
    const int rounds = atoi(argv[1]);
    struct Command commands[32];
    int n = 0;
    for (int i = 2; i < argc;) {
        if (n == 32) {
            fprintf(stderr, "at most 32 commands\n");
            return 2;
        }
        commands[n].name = argv[i++];
        commands[n].argv = &argv[i];
        while (i < argc && strcmp(argv[i], "--") != 0) ++i;
        if (i < argc) argv[i++] = NULL;  /* ends this command's arguments */
        if (commands[n].argv[0] == NULL) {
            fprintf(stderr, "%s has no command\n", commands[n].name);
            return 2;
        }
        ++n;
    }
    /* One untimed run each: the page cache and the loader warmed. */
    for (int i = 0; i < n; ++i)
        if (!Run(&commands[i], 0)) return 1;
    for (int r = 0; r < rounds; ++r)
        for (int j = 0; j < n; ++j)
            if (!Run(&commands[(r + j) % n], 1)) return 1;
    return 0;
}
