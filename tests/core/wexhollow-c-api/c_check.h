/* The check macro of the test programs written in C: a failed condition is
 * reported with its line and counted; main returns whether any failed. */
#ifndef WEXHOLLOW_TEST_C_CHECK_H
#define WEXHOLLOW_TEST_C_CHECK_H

#include <stdio.h>
#include <unistd.h>

static int failures = 0;

#define CHECK(condition)                                                             \
    do {                                                                             \
        if (!(condition)) {                                                          \
            fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #condition); \
            ++failures;                                                              \
        }                                                                            \
    } while (0)

/* The library's lines go to a temporary file while the calls run, and are
 * read back when standard error is put back. */
typedef struct {
    FILE* file;
    int saved;
} stderr_capture;

static inline int start_capture(stderr_capture* capture) {
    capture->file = tmpfile();
    capture->saved = dup(2);
    if (!capture->file || capture->saved < 0) return 0;
    fflush(stderr);
    dup2(fileno(capture->file), 2);
    return 1;
}

/* What was written, zero-terminated and cut to size - 1 bytes. */
static inline size_t stop_capture(stderr_capture* capture, char* text, size_t size) {
    fflush(stderr);
    dup2(capture->saved, 2);
    close(capture->saved);
    rewind(capture->file);
    const size_t length = fread(text, 1, size - 1, capture->file);
    text[length] = '\0';
    fclose(capture->file);
    return length;
}

#endif
