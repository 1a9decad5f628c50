/*
 * TarnixTables engine: the C interface.
 *
 * A table handle (TarnixTable *) is returned by tarnix_table_open or tarnix_csv_open and released
 * with tarnix_csv_free. Every function takes the handle first; a null handle is always harmless
 * and gives the function's neutral value (stated per function).
 *
 * Conventions
 * - Rows, positions, counts and columns are int64_t; status codes, flags and error codes int32_t;
 *   -1 as a result means "none". Negative row or column arguments are rejected.
 * - Text arguments are NUL-terminated UTF-8; a null pointer or invalid UTF-8 fails the call.
 * - Every returned string is newly allocated, NUL-terminated UTF-8 owned by the caller, who
 *   releases it with tarnix_csv_str_free. Null is returned instead when the handle is null (and
 *   when the text would contain a NUL byte).
 * - Threads: any thread may call any function, and a handle may be used from several threads at
 *   once; each function takes the locks it needs. Reads run in parallel with each other; edits and
 *   saves wait for running reads and block new ones until they return.
 * - Text encoding: a CSV file's cells are bytes. By default they are read as UTF-8, ill-formed
 *   parts replaced by U+FFFD. After tarnix_csv_set_encoding(table, "windows-1252") every text
 *   handed out (headers, rows, shown rows, statistics values, minimum and maximum) reads each
 *   byte as one Windows-1252 character, maxLen counts the bytes of that text in UTF-8, and edits
 *   are stored in Windows-1252. Folding, find, filter, sort and statistics keys do not depend on
 *   the setting: they already read bytes that are not UTF-8 as Windows-1252 characters.
 * - No function reports an error by exception or abort. The only out-of-band report is the
 *   per-thread text of tarnix_table_open_error.
 */
#ifndef TARNIX_TABLES_H
#define TARNIX_TABLES_H

#include <stdint.h>

#if defined(__GNUC__)
#define TARNIX_API __attribute__((visibility("default")))
#else
#define TARNIX_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---------------------------------------------------------------------------------------------
 * Named values of the numbers callers compare. The values are part of the interface and never
 * change.
 * ------------------------------------------------------------------------------------------ */

/* Status of a sort, filter or statistics job (tarnix_table_{sort,filter,stats}_status). */
enum {
    TARNIX_JOB_NONE = 0,     /* no job in the slot */
    TARNIX_JOB_WAITING = 1,  /* waiting for the row count to become final */
    TARNIX_JOB_RUNNING = 2,  /* running */
    TARNIX_JOB_DONE = 3,     /* finished; its result is applied or readable */
    TARNIX_JOB_CANCELLED = 4 /* cancelled or failed */
};

/* Status of a find job (tarnix_table_find_status); numbered differently from the other jobs. */
enum {
    TARNIX_FIND_NONE = 0,
    TARNIX_FIND_RUNNING = 1,
    TARNIX_FIND_DONE = 2,
    TARNIX_FIND_CANCELLED = 3
};

/* Kind of the shown view (tarnix_table_shown_kind). */
enum {
    TARNIX_SHOWN_ALL = 0,      /* every row in file order */
    TARNIX_SHOWN_FILTERED = 1, /* the applied filter's rows in file order */
    TARNIX_SHOWN_ORDERED = 2   /* an explicit order: a sort, possibly over the applied filter */
};

/* Bits of tarnix_table_capabilities. */
enum {
    TARNIX_CAP_EDITABLE = 1, /* cells may be edited and saved */
    TARNIX_CAP_CSV = 2       /* the table is a CSV document */
};

/* Results of tarnix_table_filter_start. */
enum {
    TARNIX_FILTER_STARTED = 0,
    TARNIX_FILTER_INVALID = -1,  /* null handle or spec, bad UTF-8, unparsable spec, bad column */
    TARNIX_FILTER_TOO_MANY = -2, /* more than 8 predicates */
    TARNIX_FILTER_EMPTY = -3     /* no predicate */
};

/* Results of tarnix_table_export_start. */
enum {
    TARNIX_EXPORT_STARTED = 0,
    TARNIX_EXPORT_INVALID_PATH = -1, /* null, empty or non-UTF-8 path, or one naming a directory */
    TARNIX_EXPORT_OWN_FILE = -2,     /* the path names the table's own file */
    TARNIX_EXPORT_NO_TABLE = -3      /* null handle */
};

/* Results of the other job starts (sort, find, statistics). */
enum { TARNIX_START_OK = 0, TARNIX_START_REFUSED = -1 };

/* Results of tarnix_csv_set_cell and tarnix_csv_discard_edits. */
enum {
    TARNIX_EDIT_OK = 0,
    TARNIX_EDIT_REFUSED = -1,        /* null handle or value, bad UTF-8, read-only table */
    TARNIX_EDIT_OUT_OF_RANGE = -2,   /* row or column negative or out of range */
    TARNIX_EDIT_UNREPRESENTABLE = -3 /* the table reads Windows-1252 and the value holds a
                                        character Windows-1252 cannot represent */
};

/* Results of tarnix_csv_save and tarnix_csv_save_as. */
enum {
    TARNIX_SAVE_OK = 0,
    TARNIX_SAVE_INVALID = -1,        /* null handle, read-only table, invalid input */
    TARNIX_SAVE_IO_ERROR = -2,       /* any other I/O error */
    TARNIX_SAVE_INDEXING = -3,       /* the file is still being indexed; nothing written */
    TARNIX_SAVE_CHANGED_ON_DISK = -4 /* the file changed on disk (see
                                        tarnix_table_changed_on_disk); nothing written */
};

/* An open table (a CSV document or a Parquet file). Opaque. */
typedef struct TarnixTable TarnixTable;

/* ---------------------------------------------------------------------------------------------
 * Opening, errors and release
 * ------------------------------------------------------------------------------------------ */

/* Opens the file at `path` (UTF-8). Files beginning with the bytes "PAR1" or "PARE" are Parquet,
 * anything else CSV with a header row (delimiter detected; the extension plays no part). A CSV
 * file returns once its first megabyte is indexed; the rest is indexed in the background.
 * A CSV file beginning with a UTF-16 byte-order mark (FF FE little-endian, FE FF big-endian) is
 * read through a UTF-8 copy: a background thread writes the copy to a private file in the user's
 * cache directory ($XDG_CACHE_HOME, else ~/.cache, then "tarnix-tables"), removed when the table
 * is freed; the table then indexes the copy, read through the descriptor that wrote it. The
 * cache directory is created readable by its owner only, and refused (the open fails, its
 * message naming the directory) unless it is a real directory, not a symbolic link, owned by the
 * calling user and writable by nobody else. Each open that makes a copy first removes the copies
 * no live process holds (left by a process that ended without freeing its tables), whatever
 * their age. Until the copy is written the table has no rows and no columns, its index is not
 * complete, and tarnix_csv_index_progress gives the first half of its range to the writing.
 * Unpaired surrogates, and a lone byte at the end, read as U+FFFD. Such a table is read-only
 * (tarnix_table_capabilities without the editable bit). A UTF-16 file is refused before anything
 * is written when the cache directory's free space is less than the largest copy it can give,
 * one and a half times its size; a copy that fails all the same ends the table early, as
 * tarnix_csv_source_error tells. A Parquet file with a column chunk whose pages average more
 * than 16 MiB decompressed (one page per chunk of a large row group) has its windows of rows
 * copied, formatted and compressed, by a background thread into a private file of the same cache
 * directory (when that directory passes the same checks and its file system has room for the
 * table decompressed and 1 GiB more), removed in the same way; rows then read from the copy, and
 * from the file where the copy lacks them or reads back wrong.
 * Only regular files are opened: a FIFO, socket or device is refused from its directory entry,
 * before anything is opened. Returns the handle, or null on failure. On success the calling
 * thread's open error becomes the empty text; on failure it holds the message, in French
 * ("chemin manquant", "chemin non UTF-8", the system error's text as tarnix_system_error_text
 * gives it, "tube nommé (FIFO), pas un fichier ordinaire" and the like, a Parquet refusal, "pas
 * assez d'espace libre pour convertir ce fichier UTF-16 : ..." naming the sizes and the
 * directory, or the refusal of the cache directory naming it). A message about `path` itself
 * leaves the path out (callers show the name they opened); one about another file or folder,
 * such as the cache directory, names it. */
TARNIX_API TarnixTable* tarnix_table_open(const char* path);

/* Opens `path` as CSV (UTF-16 as tarnix_table_open does); `has_header` non-zero takes the first
 * row as the header. Returns null on any failure and leaves the open error unchanged. */
TARNIX_API TarnixTable* tarnix_csv_open(const char* path, int32_t has_header);

/* tarnix_csv_open with the fields separated by `delimiter`: 0 detects it as tarnix_csv_open does
 * (',', ';' or TAB by their counts in the first 64 lines; '|' when none of those occurs outside
 * quotes there and '|' does on every line holding more than spaces); ',', ';', TAB and '|' are
 * used as given. Returns null on failure and then sets the open error, in French: any other
 * delimiter byte is refused. */
TARNIX_API TarnixTable* tarnix_csv_open_with(const char* path, int32_t has_header,
                                             int32_t delimiter);

/* A copy of the calling thread's last open error: empty when no open failed on this thread or
 * the last one succeeded. Release with tarnix_csv_str_free. */
TARNIX_API char* tarnix_table_open_error(void);

/* The French text the engine gives system error number `code` (an errno value) in its messages,
 * such as "permission refusée" or "plus de place sur le disque"; "erreur système N" for numbers
 * without a text of their own. Never null except when memory runs out. Release with
 * tarnix_csv_str_free. Any thread. */
TARNIX_API char* tarnix_system_error_text(int32_t code);

/* Cancels the table's find, sort, filter, statistics and export jobs, in that order, and
 * releases the handle. Returns at once; the table's data is released when the last running job
 * has ended. Null is ignored. The handle must not be used afterwards. */
TARNIX_API void tarnix_csv_free(TarnixTable* table);

/* Releases a string returned by any function of this interface. Null is ignored. */
TARNIX_API void tarnix_csv_str_free(char* text);

/* ---------------------------------------------------------------------------------------------
 * Metadata and rows (under the table's read lock)
 * ------------------------------------------------------------------------------------------ */

/* Data rows known so far, header excluded; grows while a CSV file is indexed. Null handle: 0. */
TARNIX_API int64_t tarnix_csv_row_count(TarnixTable* table);

/* Number of columns; may grow while a CSV file is indexed. Null handle: 0.
 * A CSV table has as many columns as its widest row has fields, at most 2,000,000 (a header row
 * wider than that is refused at open). A data row with more fields than the column count (a row
 * of millions of fields under a short header, or beyond 2,000,000) has its fields past the last
 * column left out of every read of the table: rows, shown rows, sort, filter, find, statistics
 * and type inference see only the first column-count fields. Reading such a row walks over the
 * rest without holding it, so it costs memory for the fields kept only. Saving and exporting copy
 * unedited rows from the file as they stand and write an edited row with all of its fields, so
 * the fields left out of the reads are kept in the files written. */
TARNIX_API int64_t tarnix_csv_column_count(TarnixTable* table);

/* 1 when the row count is final, 0 while a CSV file is still being indexed. Null handle: 0. */
TARNIX_API int32_t tarnix_csv_index_complete(TarnixTable* table);

/* Indexing progress in [0, 1] (1.0 for Parquet). Null handle: 0.0. */
TARNIX_API double tarnix_csv_index_progress(TarnixTable* table);

/* Current size in bytes of the file at the table's path, read from the file system at each call;
 * 0 when it cannot be read (the file is gone). Once another program changed the file this may
 * differ from what the table reads: tarnix_table_changed_on_disk tells. Null handle: 0. */
TARNIX_API int64_t tarnix_csv_file_size(TarnixTable* table);

/* 1 when the table's file changed on disk since it was opened or last saved, else 0 (also for a
 * null handle). Cheap: a flag, an fstat of the open file and a stat of the path; fit for a poll.
 * It is 1 when
 * - another program shrank the file and a read met the vanished part: those bytes read as empty
 *   rows (CSV) or empty cells after a read error (Parquet), never as a crash;
 * - the file's size or modification time moved, as any write leaves them: a truncation, an
 *   append, or an overwrite in place even of the same size;
 * - the table's path now names another file (another program renamed a file over it).
 * It cannot tell a write that leaves size and modification time as they were: one that keeps the
 * size and lands within the file system's timestamp granularity (a few milliseconds) of the
 * write before the open, or one whose writer sets the time back. Renaming or removing the file
 * itself changes nothing it reads; a path that names no file any more is not a change: saving
 * puts the table back there.
 * Once 1, rows read may be wrong or empty, sort, filter, find and statistics jobs end cancelled
 * at their next step, and tarnix_csv_save and tarnix_csv_save_as refuse with
 * TARNIX_SAVE_CHANGED_ON_DISK; reopening the file reads it afresh. */
TARNIX_API int32_t tarnix_table_changed_on_disk(TarnixTable* table);

/* Bit 0: cells may be edited and saved. Bit 1: the table is a CSV document. Null handle: 0. */
TARNIX_API int32_t tarnix_table_capabilities(TarnixTable* table);

/* Column names as a JSON array of strings, e.g. ["id","name"]. Release with tarnix_csv_str_free.
 * Null handle: null. */
TARNIX_API char* tarnix_csv_headers(TarnixTable* table);

/* One JSON object per column: {"type":"int","maxLen":5} with type "empty", "int", "float" or
 * "text", or "date" under the "intl" and "fr" readings (tarnix_csv_set_locale), and a "note"
 * string for Parquet columns that have one. Release with tarnix_csv_str_free. Null handle:
 * null. */
TARNIX_API char* tarnix_csv_column_info(TarnixTable* table);

/* Source rows [start, start + count) in file order as a JSON array of arrays of strings, each
 * with exactly column-count cells; rows beyond the end are left out. count < 1 or start past the
 * end gives []; a negative start counts as 0. Release with tarnix_csv_str_free. Null handle:
 * null. */
TARNIX_API char* tarnix_csv_rows(TarnixTable* table, int64_t start, int64_t count);

/* Part of the payload of tarnix_csv_rows, for a reader that shows a part of a very wide table or
 * of very long cells: rows [start, start + count) as tarnix_csv_rows gives them, but each row
 * holds only the cells of columns [first_column, first_column + column_count) that exist (every
 * row then has the same number of cells, possibly none), and a cell whose text is longer than
 * max_cell_bytes bytes in the file is cut to its first max_cell_bytes bytes, less the start of a
 * character the cut would split (a text read as Windows-1252 is cut at the byte). max_cell_bytes
 * below 1 keeps whole cells. Nothing marks a cut cell: a reader that needs a whole cell reads it
 * again with tarnix_csv_rows. The time and memory a call takes follow the part asked for: the
 * fields of a CSV row past the part are walked over, and the bytes of a cell past the cut are not
 * copied. first_column < 0 or column_count < 1 gives []. Release with tarnix_csv_str_free.
 * Null handle: null. */
TARNIX_API char* tarnix_csv_rows_part(TarnixTable* table, int64_t start, int64_t count,
                                      int64_t first_column, int64_t column_count,
                                      int64_t max_cell_bytes);

/* The text encoding recognised when the table was opened: "utf-8" or "windows-1252" (Parquet:
 * "utf-8"), or "utf-16le" / "utf-16be" for a file opened through its UTF-8 copy. The
 * recognition looks at the bytes the delimiter detection reads, the first 256 KiB after any
 * byte-order mark:
 * - well-formed UTF-8, pure ASCII included, is "utf-8";
 * - bytes from 0x80 up that are not well-formed UTF-8 give "windows-1252" when the sample reads
 *   as Western European text: no NUL byte, none of the bytes Windows-1252 leaves undefined
 *   (0x81, 0x8D, 0x8F, 0x90, 0x9D), and no well-formed UTF-8 multi-byte sequence anywhere in it;
 * - anything else is "utf-8" (read lossily, as a UTF-8 file with a stray byte is).
 * A multi-byte sequence cut by the end of the sample counts as neither. The recognition chooses
 * nothing by itself: the table reads UTF-8 until tarnix_csv_set_encoding says otherwise.
 * Release with tarnix_csv_str_free. Null handle: null. */
TARNIX_API char* tarnix_csv_detected_encoding(TarnixTable* table);

/* Chooses how the table's texts are read and edits stored: "utf-8" (the default, restoring it)
 * or "windows-1252" (see Conventions). Takes effect for every later call. Returns 0; -1 for a
 * null handle or name, any other name, or "windows-1252" on a table that is not CSV or was opened
 * from UTF-16. */
TARNIX_API int32_t tarnix_csv_set_encoding(TarnixTable* table, const char* name);

/* Chooses how cells are read as numbers and dates, for every later call (column information,
 * sort, statistics); filter, find and export work on the text as written in every reading:
 * - "c" (the default): the engine's numbers only (sign, digits, one point, exponent), no dates;
 * - "intl": the same numbers, and dates yyyy-mm-dd;
 * - "fr": also French numbers and dates. A French number is an optional sign (+, - or U+2212),
 *   plain digits or a first group of 1-3 digits followed by groups of exactly three after one
 *   kind of separator (space, U+00A0 or U+202F, the same throughout), then optionally a decimal
 *   comma and at least one digit ("1 234,56", "-0,5", "66333,16"); the engine's own numbers stay
 *   numbers ("3.5" and "3,5" mix). A French date is d/m/yyyy, day and month of one or two digits.
 * Under "intl" and "fr" a date is a real calendar date, optionally followed by a space (or T after
 * yyyy-mm-dd) and h:mm, hh:mm or hh:mm:ss (hours 0-23); a column whose sampled cells are all
 * dates has type "date". Leading zeros ("007", "0 123"), integers beyond 64 bits, numbers beyond
 * a double and anything else ("12,", ",5", "1 23,4", "31/02/2024", "24:00") are text, so one
 * such sampled cell makes its column text. Numeric columns sort by value and date columns by
 * time (ties by row, empty and unreadable cells last in both directions), and their statistics
 * give the minimum and maximum by value or time, as written. Under "intl" and "fr", int and
 * float columns' statistics also carry "sum" and "mean".
 * Returns 0; -1 for a null handle, a null or other name, or "intl"/"fr" on a Parquet table
 * ("c" on Parquet: 0, nothing changes). */
TARNIX_API int32_t tarnix_csv_set_locale(TarnixTable* table, const char* name);

/* "fr" when, in the rows the type inference samples, at least one column that the "c" reading
 * calls text has every non-empty sampled cell readable as a number or a date of the "fr" reading,
 * with at least one cell written with a decimal comma, a grouped thousand or as d/m/yyyy (ISO
 * dates and the engine's own numbers alone are no evidence); otherwise "intl". Parquet: "c".
 * Chooses nothing by itself. Release with tarnix_csv_str_free. Null handle: null. */
TARNIX_API char* tarnix_csv_detected_locale(TarnixTable* table);

/* The byte separating fields: ',', ';', TAB or '|'; -1 for Parquet, a null handle, or a UTF-16
 * file opened with the separator detected while its UTF-8 copy is not yet readable. */
TARNIX_API int32_t tarnix_csv_delimiter(TarnixTable* table);

/* Null while the table reads its file whole; else why it holds less than the file, in French,
 * naming the file and the cause. For a UTF-16 file whose UTF-8 copy could not be written whole
 * (its cache folder's file system full, a write refused): the index then completes with the rows
 * copied up to the last whole line before the failure, the reason reads "Lecture incomplète de
 * <file> : sa copie UTF-8 n'a pu être écrite en entier dans le dossier de cache <folder>
 * (<cause>) ; ...", and the space that partial copy takes is given back when the table is freed;
 * for one whose copy cannot be read as a table (a header too wide), "Lecture impossible de
 * <file> : <cause>" with no rows. Set at the latest when tarnix_csv_index_complete turns 1, and
 * kept from then on. Release with tarnix_csv_str_free. Null handle: null. */
TARNIX_API char* tarnix_csv_source_error(TarnixTable* table);

/* The table's current path (bytes that are not UTF-8 replaced by U+FFFD). Release with
 * tarnix_csv_str_free. Null handle: null. */
TARNIX_API char* tarnix_csv_path(TarnixTable* table);

/* ---------------------------------------------------------------------------------------------
 * The shown view: the rows in display order once the applied sort and filter are combined
 * ------------------------------------------------------------------------------------------ */

/* The kind of view shown: TARNIX_SHOWN_ALL, TARNIX_SHOWN_FILTERED or TARNIX_SHOWN_ORDERED.
 * Null handle: TARNIX_SHOWN_ALL. */
TARNIX_API int32_t tarnix_table_shown_kind(TarnixTable* table);

/* Number of rows shown. Null handle: 0. */
TARNIX_API int64_t tarnix_table_shown_count(TarnixTable* table);

/* The source row at display `position`, or -1 (null handle, negative position, position not
 * below the shown count). Works for every kind of view. */
TARNIX_API int64_t tarnix_table_sort_row(TarnixTable* table, int64_t position);

/* The display position of source `row`, or -1 (null handle, negative row, row not shown). On an
 * ordered view this is a linear search: meant for single lookups. */
TARNIX_API int64_t tarnix_table_sort_position(TarnixTable* table, int64_t row);

/* The rows at display positions [start, start + count) as a JSON array of arrays of strings, in
 * display order (the same payload as tarnix_csv_rows). Release with tarnix_csv_str_free. Null
 * handle: null. */
TARNIX_API char* tarnix_table_sort_rows(TarnixTable* table, int64_t start, int64_t count);

/* The rows of tarnix_table_sort_rows with the columns and the cut of tarnix_csv_rows_part.
 * Release with tarnix_csv_str_free. Null handle: null. */
TARNIX_API char* tarnix_table_sort_rows_part(TarnixTable* table, int64_t start, int64_t count,
                                             int64_t first_column, int64_t column_count,
                                             int64_t max_cell_bytes);

/* ---------------------------------------------------------------------------------------------
 * Background jobs. Status codes of sort, filter and statistics: 0 no job, 1 waiting for the
 * row count to become final, 2 running, 3 done, 4 cancelled or failed. Find: 0 no job,
 * 1 running, 2 done, 3 cancelled. Starting a job cancels the previous one of its kind; jobs of
 * different kinds run side by side. Poll from any thread; results stay readable while the job
 * is in its slot.
 * ------------------------------------------------------------------------------------------ */

/* Sorts by `column` (ascending when non-zero), restricted to the applied filter's rows when a
 * filter is applied. Returns 0, or -1 for a null handle or a negative column. */
TARNIX_API int32_t tarnix_table_sort_start(TarnixTable* table, int64_t column, int32_t ascending);

/* Cancels the running sort and drops the applied one: the view is unsorted again. */
TARNIX_API void tarnix_table_sort_cancel(TarnixTable* table);

/* Status of the running sort. When it reads done (3), the sort becomes the applied one and the
 * shown view follows it; a finished sort is not shown before this call sees it. A sort that will
 * be shown narrowed by the applied filter reads running (2) a little longer, while that narrowed
 * order is built in the background. */
TARNIX_API int32_t tarnix_table_sort_status(TarnixTable* table);

/* Progress of the running sort in [0, 1]; 0.0 without one. */
TARNIX_API double tarnix_table_sort_progress(TarnixTable* table);

/* Starts a filter from `spec` (UTF-8): predicates separated by U+001E, fields by U+001F:
 * "column\x1fin\x1fvalue…", "column\x1fempty", "column\x1fnotempty",
 * "column\x1fcontains\x1ftext". Rows must match every predicate (case and accents ignored).
 * Returns 0; -1 for a null handle or spec, invalid UTF-8, a spec that does not parse or a column
 * not below the column count; -3 without predicates; -2 for more than 8 predicates. */
TARNIX_API int32_t tarnix_table_filter_start(TarnixTable* table, const char* spec);

/* Cancels the running filter and drops the applied one. */
TARNIX_API void tarnix_table_filter_cancel(TarnixTable* table);

/* Status of the running filter; when it reads done (3) the filter becomes the applied one. A
 * filter that narrows the applied sort reads running (2) a little longer, while the narrowed
 * order is built in the background. */
TARNIX_API int32_t tarnix_table_filter_status(TarnixTable* table);

/* Progress of the running filter in [0, 1]; 0.0 without one. */
TARNIX_API double tarnix_table_filter_progress(TarnixTable* table);

/* Finds rows holding `text` (UTF-8; case and accents ignored) in `column` (negative: any
 * column), from `start_row` (negative counts as 0) to the end, then from the top. Matches can
 * be queried while the search runs. Returns 0, or -1 for a null handle or text or invalid
 * UTF-8. A text that folds to nothing gives a job done at once with no match. */
TARNIX_API int32_t tarnix_table_find_start(TarnixTable* table, const char* text, int64_t column,
                                           int64_t start_row);

/* Cancels the find and forgets its matches. */
TARNIX_API void tarnix_table_find_cancel(TarnixTable* table);

/* Find status (0 none, 1 running, 2 done, 3 cancelled). */
TARNIX_API int32_t tarnix_table_find_status(TarnixTable* table);

/* Find progress in [0, 1]; 0.0 without a job. */
TARNIX_API double tarnix_table_find_progress(TarnixTable* table);

/* Matches found so far (source rows); 0 without a job. */
TARNIX_API int64_t tarnix_table_find_count(TarnixTable* table);

/* The smallest matching source row greater than `row` (-1 gives the first match), or -1. Does
 * not wrap around. */
TARNIX_API int64_t tarnix_table_find_next(TarnixTable* table, int64_t row);

/* The greatest matching source row less than `row`, or -1. */
TARNIX_API int64_t tarnix_table_find_prev(TarnixTable* table, int64_t row);

/* Matches below source `row` (negative counts as 0); 0 without a job. */
TARNIX_API int64_t tarnix_table_find_rank(TarnixTable* table, int64_t row);

/* 1 when source `row` is a match; 0 otherwise (negative row, no job). */
TARNIX_API int32_t tarnix_table_find_contains(TarnixTable* table, int64_t row);

/* The same four questions in display positions of the shown view. */
TARNIX_API int64_t tarnix_table_find_next_sorted(TarnixTable* table, int64_t position);
TARNIX_API int64_t tarnix_table_find_prev_sorted(TarnixTable* table, int64_t position);
TARNIX_API int64_t tarnix_table_find_rank_sorted(TarnixTable* table, int64_t position);
/* Matches among the shown rows. */
TARNIX_API int64_t tarnix_table_find_count_sorted(TarnixTable* table);

/* Starts column statistics on `column`, restricted to the applied filter's rows when a filter
 * is applied. Returns 0, or -1 for a null handle or a column out of range (the previous job
 * then stays). */
TARNIX_API int32_t tarnix_table_stats_start(TarnixTable* table, int64_t column);

/* Cancels the statistics job and empties its slot. */
TARNIX_API void tarnix_table_stats_cancel(TarnixTable* table);

/* Statistics status (0 to 4 as above). */
TARNIX_API int32_t tarnix_table_stats_status(TarnixTable* table);

/* Statistics progress in [0, 1]; 0.0 without a job. */
TARNIX_API double tarnix_table_stats_progress(TarnixTable* table);

/* The statistics as JSON, or the text null before there is a result:
 * {"column":c,"rows":r,"count":n,"empty":e,"distinct":d,"distinctExact":true,
 *  "min":"…"|null,"max":"…"|null,"top":[{"value":"…","count":n,"row":r},…],"topExact":true}
 * Under the "intl" and "fr" readings an int or float column's object also ends with
 * ,"sum":s,"mean":m: JSON numbers over the cells that read as numbers (an int column's sum
 * exact while it fits 64 bits), both null when none does.
 * Release with tarnix_csv_str_free. Null handle: null. */
TARNIX_API char* tarnix_table_stats_json(TarnixTable* table);

/* ---------------------------------------------------------------------------------------------
 * Exporting the shown view to a new CSV file
 * ------------------------------------------------------------------------------------------ */

/* Starts writing the shown view, as it is now, to `path` (UTF-8): the header row, then the shown
 * rows in display order with their pending edits. A CSV table keeps its delimiter and line
 * terminator; its unedited rows are copied byte for byte and its edited rows encoded like a
 * save. Other tables are written with commas and LF, each cell as read, quoted (quotes doubled)
 * only when it holds a comma, a quote, CR or LF. The file is written as a new temporary file in
 * the same directory (created exclusively under a short random name ending in .tarnix-tmp, or
 * unnamed where the file system allows it, so nothing already in the directory is followed or
 * overwritten), synced and renamed over `path`; a failure or a cancel removes that file and
 * leaves whatever `path` named untouched. An existing `path` keeps its permission bits. Returns 0
 * when started (the previous export is cancelled), or one of the negative TARNIX_EXPORT_ codes (the
 * previous export then stays). */
TARNIX_API int32_t tarnix_table_export_start(TarnixTable* table, const char* path);

/* Export status (0 to 4 as for the other jobs; 4 also when it failed, see
 * tarnix_table_export_error). */
TARNIX_API int32_t tarnix_table_export_status(TarnixTable* table);

/* Export progress in [0, 1]; 0.0 without a job. */
TARNIX_API double tarnix_table_export_progress(TarnixTable* table);

/* Cancels the export; its temporary file is removed once the job sees the cancel. */
TARNIX_API void tarnix_table_export_cancel(TarnixTable* table);

/* Rows written by the export once it is done (3); -1 before, after a failure or a cancel, and
 * without a job. */
TARNIX_API int64_t tarnix_table_export_rows(TarnixTable* table);

/* Why the export failed, in French and naming the file concerned: the target followed by " : "
 * and the system error's text, or the table's file when it changed on disk during the export
 * ("... a été modifié sur le disque pendant l'export : rien n'a été écrit"). Null when it has not
 * failed (a cancel is no failure). Release with tarnix_csv_str_free. */
TARNIX_API char* tarnix_table_export_error(TarnixTable* table);

/* ---------------------------------------------------------------------------------------------
 * Editing and saving (under the table's write lock; CSV documents only)
 * ------------------------------------------------------------------------------------------ */

/* Sets the cell at source row `row` (header excluded) and `column` to `value` (UTF-8). The edit
 * is visible at once to every read. On a table reading Windows-1252 the value is stored, and
 * saved, in Windows-1252. Returns 0 when accepted; -1 for a null handle or value, a value that is
 * not UTF-8, or a table that cannot be edited (Parquet); -2 for a negative or out-of-range row or
 * column; -3 (TARNIX_EDIT_UNREPRESENTABLE) on a table reading Windows-1252 for a value holding a
 * character Windows-1252 cannot represent (nothing changes). */
TARNIX_API int32_t tarnix_csv_set_cell(TarnixTable* table, int64_t row, int64_t column,
                                       const char* value);

/* Drops every unsaved edit. Returns 0, or -1 for a null handle or a table that cannot be
 * edited. */
TARNIX_API int32_t tarnix_csv_discard_edits(TarnixTable* table);

/* 1 when there are unsaved edits, else 0 (also for a null handle or a read-only table). */
TARNIX_API int32_t tarnix_csv_is_dirty(TarnixTable* table);

/* Saves the edits into the table's file: a new temporary file next to it (created exclusively as
 * for an export, with the file's permission bits from the start) is written and synced, then
 * renamed over it, and the table goes on reading the new file without re-indexing.
 * Returns 0 when saved (or when there was nothing to save); -3 while the file is still being
 * indexed (nothing written; try again later); -4 when the file changed on disk since it was
 * opened or last saved, or the path now names another file (nothing written, no temporary file
 * left: the other program's file stays as it is); -1 for a null handle, a read-only table or an
 * invalid-input error; -2 for any other I/O error. After a failure the file, the edits and the
 * unsaved state are unchanged. */
TARNIX_API int32_t tarnix_csv_save(TarnixTable* table);

/* Writes the table with its edits to `path` (UTF-8) the same way and makes it the table's path.
 * Same codes as tarnix_csv_save (-4 when the table's own file changed on disk, since its
 * unchanged parts are copied from it; whatever `path` names is replaced, as asked); -1 also for
 * a null or non-UTF-8 path. */
TARNIX_API int32_t tarnix_csv_save_as(TarnixTable* table, const char* path);

#ifdef __cplusplus
}
#endif

#endif /* TARNIX_TABLES_H */
