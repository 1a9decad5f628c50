/* Every function of the C interface with a null handle: each returns its neutral value. */
#include <stdio.h>

#include "tarnix_tables.h"

static int failures = 0;

#define CHECK(cond)                                                            \
    do {                                                                       \
        if (!(cond)) {                                                         \
            fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #cond); \
            failures++;                                                        \
        }                                                                      \
    } while (0)

int main(void) {
    TarnixTable* none = NULL;

    CHECK(tarnix_table_open(NULL) == NULL);
    {
        char* error = tarnix_table_open_error();
        CHECK(error != NULL && error[0] != '\0');
        tarnix_csv_str_free(error);
    }
    CHECK(tarnix_csv_open(NULL, 1) == NULL);
    tarnix_csv_free(none);
    tarnix_csv_str_free(NULL);

    CHECK(tarnix_csv_row_count(none) == 0);
    CHECK(tarnix_csv_column_count(none) == 0);
    CHECK(tarnix_csv_index_complete(none) == 0);
    CHECK(tarnix_csv_index_progress(none) == 0.0);
    CHECK(tarnix_csv_file_size(none) == 0);
    CHECK(tarnix_table_capabilities(none) == 0);
    CHECK(tarnix_csv_headers(none) == NULL);
    CHECK(tarnix_csv_column_info(none) == NULL);
    CHECK(tarnix_csv_rows(none, 0, 10) == NULL);
    CHECK(tarnix_csv_path(none) == NULL);

    CHECK(tarnix_csv_set_cell(none, 0, 0, "x") == -1);
    CHECK(tarnix_csv_discard_edits(none) == -1);
    CHECK(tarnix_csv_is_dirty(none) == 0);
    CHECK(tarnix_csv_save(none) == -1);
    CHECK(tarnix_csv_save_as(none, "/tmp/x.csv") == -1);

    if (failures == 0) printf("all null-handle checks passed\n");
    return failures == 0 ? 0 : 1;
}
