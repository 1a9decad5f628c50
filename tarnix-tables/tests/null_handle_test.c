/* Every function of the C interface with a null handle: each returns its neutral value. */
#include <stdio.h>

#include "tarnix_tables.h"

/* Counts failed checks; main turns any nonzero count into exit status 1, so every check still runs
   after one fails. */
static int failures = 0;

/* CHECK prints the file, the line and the condition's source text but never stops the test; the
   do/while(0) wrapper lets it stand as one statement, even after an unbraced if. */
#define CHECK(cond)                                                            \
    do {                                                                       \
        if (!(cond)) {                                                         \
            fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #cond); \
            failures++;                                                        \
        }                                                                      \
    } while (0)

int main(void) {
    /* One typed null handle is passed to every call below, so each call compiles exactly as it
       would with a real table. */
    TarnixTable* none = NULL;

    /* A null path must fail to open; the open error read afterwards must then be a non-empty
       string that the caller owns and releases with tarnix_csv_str_free. */
    CHECK(tarnix_table_open(NULL) == NULL);
    {
        char* error = tarnix_table_open_error();
        CHECK(error != NULL && error[0] != '\0');
        tarnix_csv_str_free(error);
    }
    {
        /* Even code 0 must give non-empty text, which is released the same way. */
        char* text = tarnix_system_error_text(0);
        CHECK(text != NULL && text[0] != '\0');
        tarnix_csv_str_free(text);
    }
    CHECK(tarnix_csv_open(NULL, 1) == NULL);
    CHECK(tarnix_csv_open_with(NULL, 1, ';') == NULL);
    /* Freeing a null handle or a null string returns nothing, so these two pass only by not
       crashing. */
    tarnix_csv_free(none);
    tarnix_csv_str_free(NULL);

    /* The neutral values are: 0 or 0.0 for counts, flags and progress; NULL for string queries; -1
       for setters and lookups. */
    CHECK(tarnix_csv_row_count(none) == 0);
    CHECK(tarnix_csv_column_count(none) == 0);
    CHECK(tarnix_csv_index_complete(none) == 0);
    CHECK(tarnix_csv_index_progress(none) == 0.0);
    CHECK(tarnix_csv_file_size(none) == 0);
    CHECK(tarnix_table_changed_on_disk(none) == 0);
    CHECK(tarnix_table_capabilities(none) == 0);
    CHECK(tarnix_csv_headers(none) == NULL);
    CHECK(tarnix_csv_column_info(none) == NULL);
    CHECK(tarnix_csv_rows(none, 0, 10) == NULL);
    CHECK(tarnix_csv_rows_part(none, 0, 10, 0, 10, 100) == NULL);
    CHECK(tarnix_csv_path(none) == NULL);
    CHECK(tarnix_csv_detected_encoding(none) == NULL);
    CHECK(tarnix_csv_set_encoding(none, "utf-8") == -1);
    CHECK(tarnix_csv_source_error(none) == NULL);
    CHECK(tarnix_csv_set_locale(none, "fr") == -1);
    CHECK(tarnix_csv_detected_locale(none) == NULL);
    CHECK(tarnix_csv_delimiter(none) == -1);

    CHECK(tarnix_table_shown_kind(none) == 0);
    CHECK(tarnix_table_shown_count(none) == 0);
    CHECK(tarnix_table_sort_row(none, 0) == -1);
    CHECK(tarnix_table_sort_position(none, 0) == -1);
    CHECK(tarnix_table_sort_rows(none, 0, 10) == NULL);
    CHECK(tarnix_table_sort_rows_part(none, 0, 10, 0, 10, 100) == NULL);

    CHECK(tarnix_table_sort_start(none, 0, 1) == -1);
    /* Cancel functions return nothing; like the frees, they are checked only by running without a
       crash. */
    tarnix_table_sort_cancel(none);
    CHECK(tarnix_table_sort_status(none) == 0);
    CHECK(tarnix_table_sort_progress(none) == 0.0);
    /* The predicate is a column index, a \x1f separator, then a keyword. It is split into two
       literals because a hex escape takes every following hex digit, so "\x1fempty" would read
       \x1fe as one escape. */
    CHECK(tarnix_table_filter_start(none,
                                    "0\x1f"
                                    "empty") == -1);
    tarnix_table_filter_cancel(none);
    CHECK(tarnix_table_filter_status(none) == 0);
    CHECK(tarnix_table_filter_progress(none) == 0.0);
    CHECK(tarnix_table_find_start(none, "x", -1, 0) == -1);
    tarnix_table_find_cancel(none);
    CHECK(tarnix_table_find_status(none) == 0);
    CHECK(tarnix_table_find_progress(none) == 0.0);
    CHECK(tarnix_table_find_count(none) == 0);
    /* The start positions -1 and 10 are ordinary arguments. The neutral answer is -1 for next and
       prev, and 0 for rank and contains. */
    CHECK(tarnix_table_find_next(none, -1) == -1);
    CHECK(tarnix_table_find_prev(none, 10) == -1);
    CHECK(tarnix_table_find_rank(none, 10) == 0);
    CHECK(tarnix_table_find_contains(none, 0) == 0);
    CHECK(tarnix_table_find_next_sorted(none, -1) == -1);
    CHECK(tarnix_table_find_prev_sorted(none, 10) == -1);
    CHECK(tarnix_table_find_rank_sorted(none, 10) == 0);
    CHECK(tarnix_table_find_count_sorted(none) == 0);
    CHECK(tarnix_table_stats_start(none, 0) == -1);
    tarnix_table_stats_cancel(none);
    CHECK(tarnix_table_stats_status(none) == 0);
    CHECK(tarnix_table_stats_progress(none) == 0.0);
    CHECK(tarnix_table_stats_json(none) == NULL);
    /* Export start answers with its named code for a missing table rather than -1. */
    CHECK(tarnix_table_export_start(none, "x.csv") == TARNIX_EXPORT_NO_TABLE);
    CHECK(tarnix_table_export_status(none) == 0);
    CHECK(tarnix_table_export_progress(none) == 0.0);
    tarnix_table_export_cancel(none);
    CHECK(tarnix_table_export_rows(none) == -1);
    CHECK(tarnix_table_export_error(none) == NULL);

    CHECK(tarnix_csv_set_cell(none, 0, 0, "x") == -1);
    CHECK(tarnix_csv_discard_edits(none) == -1);
    CHECK(tarnix_csv_is_dirty(none) == 0);
    CHECK(tarnix_csv_save(none) == -1);
    CHECK(tarnix_csv_save_as(none, "/tmp/x.csv") == -1);

    if (failures == 0) printf("all null-handle checks passed\n");
    return failures == 0 ? 0 : 1;
}
