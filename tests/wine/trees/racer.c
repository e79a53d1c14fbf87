/* racer WATCHED EVENT A B [SECONDS]: the other side of a tree test's race.
 * Watches WATCHED with inotify and, at the first EVENT there, exchanges the entries A and B atomically with
 * renameat2(RENAME_EXCHANGE): a folder of the tree and a link to a folder
 * outside it trade places while the library walks the tree. Prints "armed"
 * once the watch stands, then "swapped" when the exchange was made, or
 * "missed ERRNO" when it failed (the walk had already removed A), or
 * "quiet" when no such event came within SECONDS (default 20); "swapped" and
 * "missed" are followed by the CLOCK_MONOTONIC time of the attempt in
 * nanoseconds, for the caller to place it within its call. EVENT:
 *   open        WATCHED itself is opened
 *   delete      an entry of WATCHED is deleted
 *   open-other  a folder in WATCHED other than A is opened
 *   modify      a file in WATCHED is written */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <libgen.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/inotify.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#ifndef RENAME_EXCHANGE
#define RENAME_EXCHANGE (1 << 1)
#endif

static int exchange(const char *a, const char *b) {
    return (int)syscall(SYS_renameat2, AT_FDCWD, a, AT_FDCWD, b, RENAME_EXCHANGE);
}

int main(int argc, char **argv) {
    if (argc < 5) {
        fprintf(stderr, "usage: racer WATCHED open|delete|open-other|modify A B [SECONDS]\n");
        return 2;
    }
    uint32_t mask;
    const char *skipped = NULL;  /* open-other: the name of A, whose open does not count */
    if (strcmp(argv[2], "open") == 0) {
        mask = IN_OPEN;
    } else if (strcmp(argv[2], "delete") == 0) {
        mask = IN_DELETE;
    } else if (strcmp(argv[2], "modify") == 0) {
        mask = IN_MODIFY;
    } else if (strcmp(argv[2], "open-other") == 0) {
        mask = IN_OPEN;
        char *copy = strdup(argv[3]);
        skipped = basename(copy);
    } else {
        fprintf(stderr, "racer: unknown event %s\n", argv[2]);
        return 2;
    }
    int seconds = argc > 5 ? atoi(argv[5]) : 20;
    int fd = inotify_init1(IN_CLOEXEC);
    if (fd < 0 || inotify_add_watch(fd, argv[1], mask) < 0) {
        perror("racer: inotify");
        return 1;
    }
    printf("armed\n");
    fflush(stdout);
    struct pollfd waiting = {fd, POLLIN, 0};
    char buffer[4096] __attribute__((aligned(__alignof__(struct inotify_event))));
    for (;;) {
        int ready = poll(&waiting, 1, seconds * 1000);
        if (ready <= 0) {
            printf("quiet\n");
            return 0;
        }
        ssize_t length = read(fd, buffer, sizeof buffer);
        if (length <= 0) continue;
        for (char *p = buffer; p < buffer + length;) {
            const struct inotify_event *event = (const struct inotify_event *)p;
            p += sizeof *event + event->len;
            if ((event->mask & mask) == 0) continue;
            if (skipped != NULL &&
                ((event->mask & IN_ISDIR) == 0 || event->len == 0 || strcmp(event->name, skipped) == 0)) {
                continue;
            }
            const int failed = exchange(argv[3], argv[4]) != 0 ? errno : 0;
            struct timespec now;
            clock_gettime(CLOCK_MONOTONIC, &now);
            const long long at = (long long)now.tv_sec * 1000000000LL + now.tv_nsec;
            if (failed == 0) {
                printf("swapped %lld\n", at);
            } else {
                printf("missed %d %lld\n", failed, at);
            }
            return 0;
        }
    }
}
