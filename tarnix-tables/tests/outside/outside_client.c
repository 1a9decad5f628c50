/* outside_client CSV: opens a small table written by the test (name,score with the rows b,2 a,10
 * c,1), reads its rows, sorts it by score and polls the sort to its end. Uses only the installed
 * header and its named values; prints what went wrong and exits non-zero on any mismatch. */
#define _POSIX_C_SOURCE 199309L

#include <stdio.h>
#include <string.h>
#include <time.h>

#include "tarnix_tables.h"

/* Polls give up after this long; a healthy run needs a few milliseconds. */
#define DEADLINE_SECONDS 30.0

static int failures = 0;

#define CHECK(cond)                                                            \
    do {                                                                       \
        if (!(cond)) {                                                         \
            fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #cond); \
            failures++;                                                        \
        }                                                                      \
    } while (0)

static double now_seconds(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec / 1e9;
}

static void pause_briefly(void) {
    const struct timespec ms = {0, 1000000};
    nanosleep(&ms, NULL);
}

/* Compares a returned string with the expected text, then releases it. */
static int take_equals(char* text, const char* expected) {
    const int same = text != NULL && strcmp(text, expected) == 0;
    if (!same) fprintf(stderr, "got %s, expected %s\n", text ? text : "(null)", expected);
    tarnix_csv_str_free(text);
    return same;
}

static int wait_indexed(TarnixTable* table) {
    const double deadline = now_seconds() + DEADLINE_SECONDS;
    while (!tarnix_csv_index_complete(table)) {
        if (now_seconds() > deadline) return 0;
        pause_briefly();
    }
    return 1;
}

/* Polls the sort until it leaves the waiting and running states; returns its last status. */
static int32_t wait_sort(TarnixTable* table) {
    const double deadline = now_seconds() + DEADLINE_SECONDS;
    int32_t status = tarnix_table_sort_status(table);
    while (status == TARNIX_JOB_WAITING || status == TARNIX_JOB_RUNNING) {
        if (now_seconds() > deadline) break;
        pause_briefly();
        status = tarnix_table_sort_status(table);
    }
    return status;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fputs("usage: outside_client CSV\n", stderr);
        return 2;
    }
    TarnixTable* table = tarnix_table_open(argv[1]);
    if (table == NULL) {
        char* error = tarnix_table_open_error();
        fprintf(stderr, "cannot open %s: %s\n", argv[1], error ? error : "");
        tarnix_csv_str_free(error);
        return 1;
    }

    CHECK(wait_indexed(table));
    CHECK((tarnix_table_capabilities(table) & TARNIX_CAP_CSV) != 0);
    CHECK((tarnix_table_capabilities(table) & TARNIX_CAP_EDITABLE) != 0);
    CHECK(tarnix_csv_row_count(table) == 3);
    CHECK(tarnix_csv_column_count(table) == 2);
    CHECK(take_equals(tarnix_csv_headers(table), "[\"name\",\"score\"]"));
    CHECK(
        take_equals(tarnix_csv_rows(table, 0, 10), "[[\"b\",\"2\"],[\"a\",\"10\"],[\"c\",\"1\"]]"));
    CHECK(tarnix_table_shown_kind(table) == TARNIX_SHOWN_ALL);

    /* A numeric sort: 1, 2, 10 (a text sort would put 10 before 2). */
    CHECK(tarnix_table_sort_start(table, 1, 1) == TARNIX_START_OK);
    CHECK(wait_sort(table) == TARNIX_JOB_DONE);
    CHECK(tarnix_table_shown_kind(table) == TARNIX_SHOWN_ORDERED);
    CHECK(take_equals(tarnix_table_sort_rows(table, 0, 10),
                      "[[\"c\",\"1\"],[\"b\",\"2\"],[\"a\",\"10\"]]"));
    CHECK(tarnix_table_sort_start(table, -1, 1) == TARNIX_START_REFUSED);

    tarnix_csv_free(table);
    if (failures == 0) puts("outside client: all checks passed");
    return failures == 0 ? 0 : 1;
}
