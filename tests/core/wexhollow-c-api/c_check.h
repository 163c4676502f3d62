/* The check macro of the test programs written in C: a failed condition is
 * reported with its line and counted; main returns whether any failed. */
#ifndef WEXHOLLOW_TEST_C_CHECK_H
#define WEXHOLLOW_TEST_C_CHECK_H

#include <stdio.h>

static int failures = 0;

#define CHECK(condition)                                                             \
    do {                                                                             \
        if (!(condition)) {                                                          \
            fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #condition); \
            ++failures;                                                              \
        }                                                                            \
    } while (0)

#endif
