// The C interface, exercised only through its public header.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "ffi_test_support.hpp"
#include "other_user.hpp"
#include "tarnix_tables.h"
#include "test_files.hpp"

namespace {

using csv_core::testing::read_file;
using csv_core::testing::TempDir;
using tarnix_test::Handle;
using tarnix_test::take;
using tarnix_test::wait_final;

// Returns the calling thread's last open error as a std::string and frees the library's copy
// through take; after a successful open it is empty, as the tests below expect.
std::string open_error() {
    return take(tarnix_table_open_error());
}

// Builds a two-column CSV whose row i holds i and "n" followed by i, so numbered(2) is
// "id,name\n0,n0\n1,n1\n" and any cell can be predicted from its row number.
std::string numbered(int rows) {
    std::string text = "id,name\n";
    for (int i = 0; i < rows; ++i) text += std::to_string(i) + ",n" + std::to_string(i) + "\n";
    return text;
}

// Polls once a millisecond with no time limit, so a test calling it waits as long as indexing
// takes.
void wait_complete(TarnixTable* t) {
    while (tarnix_csv_index_complete(t) == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// A listening Unix socket at `path`, closed with the object.
class SocketAt {
  public:
    // Creates a Unix stream socket and binds it to `path`, which puts a socket entry there for the
    // open tests to meet; bound_ is true only when both the socket call and the bind succeeded.
    explicit SocketAt(const std::string& path) : fd_(::socket(AF_UNIX, SOCK_STREAM, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // At most sizeof sun_path minus one bytes are copied, and the zeroed address keeps a
        // terminating null after them.
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        bound_ = fd_ >= 0 &&
                 ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    // Only a descriptor that socket returned is closed; the -1 of a failed socket call is skipped.
    ~SocketAt() {
        if (fd_ >= 0) ::close(fd_);
    }
    // Copying is deleted so exactly one object closes the descriptor.
    SocketAt(const SocketAt&) = delete;
    SocketAt& operator=(const SocketAt&) = delete;
    bool bound() const { return bound_; }

  private:
    int fd_;
    bool bound_ = false;
};

// Every refusal says what is wrong in French, without the path the caller gave (the caller shows
// the name it opened); the special files are refused without being opened, so a FIFO without a
// writer does not hold the call.
TEST(Open, FailuresAndTheirMessages) {
    TempDir dir;
    // The 0xff byte is not valid UTF-8; this path serves at the end to check the "chemin non
    // UTF-8" refusal.
    const std::string bad_utf8 = (dir.path() / "\xff.csv").string();
    struct Case {
        const char* name;
        std::string path;
        std::string message;
    };
    const std::string file = dir.write("file.csv", "a\n1\n");
    const std::string fifo = (dir.path() / "fifo.csv").string();
    // The FIFO never gets a writer here, so the refusal has to come from its type.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    const std::string socket = (dir.path() / "socket.csv").string();
    const SocketAt listening(socket);
    // Without a bound socket the "socket" case would meet a missing file and get a different
    // message.
    ASSERT_TRUE(listening.bound());
    const std::string loop = (dir.path() / "loop.csv").string();
    // The link's relative target is its own name, so resolving it loops until the system stops
    // with too many symbolic links.
    std::filesystem::create_symlink("loop.csv", loop);
    // Each case pairs a path with the expected French text: "file as a folder" walks through a
    // regular file, and the 256 letters plus ".csv" exceed the 255-byte name limit of Linux file
    // systems.
    const Case cases[] = {
        {"missing", (dir.path() / "missing.csv").string(), "fichier ou dossier introuvable"},
        {"directory", dir.path().string(), "c'est un dossier"},
        {"FIFO", fifo, "tube nommé (FIFO), pas un fichier ordinaire"},
        {"socket", socket, "socket, pas un fichier ordinaire"},
        {"device", "/dev/null", "périphérique, pas un fichier ordinaire"},
        {"file as a folder", file + "/x.csv", "un élément du chemin n'est pas un dossier"},
        {"name too long", (dir.path() / (std::string(256, 'n') + ".csv")).string(),
         "nom trop long"},
        {"link loop", loop, "trop de liens symboliques"},
    };
    // The message is read after tarnix_table_open and before tarnix_csv_open, so it is the
    // former's; the latter must only return null for the same path.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(tarnix_table_open(c.path.c_str()), nullptr);
        EXPECT_EQ(open_error(), c.message);
        EXPECT_EQ(tarnix_csv_open(c.path.c_str(), 1), nullptr);
    }
    // A null path is refused with a message of its own.
    EXPECT_EQ(tarnix_table_open(nullptr), nullptr);
    EXPECT_EQ(open_error(), "chemin manquant");
    EXPECT_EQ(tarnix_table_open(bad_utf8.c_str()), nullptr);
    EXPECT_EQ(open_error(), "chemin non UTF-8");
}

// A FIFO with a writer is not read either: the bytes its writer sent are still there for the
// reader they were meant for.
TEST(Open, FifoWithAWriterKeepsItsBytes) {
    TempDir dir;
    const std::string fifo = (dir.path() / "fifo.csv").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    // The single descriptor is both reader and writer, so it can later read back what it wrote.
    const int end = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);  // both ends: opens at once
    ASSERT_GE(end, 0);
    // The 8 bytes begin with "PAR1", the Parquet magic number, so any peek at the first bytes to
    // choose a format would take them out of the pipe.
    ASSERT_EQ(::write(end, "PAR1a,b\n", 8), 8);
    EXPECT_EQ(tarnix_table_open(fifo.c_str()), nullptr);
    EXPECT_EQ(open_error(), "tube nommé (FIFO), pas un fichier ordinaire");
    // Sixteen zeroed bytes leave a terminator after the 8 read, so back converts directly to
    // std::string.
    char back[16] = {};
    // Getting all 8 bytes back shows the refused open consumed none of them.
    EXPECT_EQ(::read(end, back, sizeof back), 8);
    EXPECT_EQ(std::string(back), "PAR1a,b\n");
    ::close(end);
}

// A file its reader may not read, met by a user that permissions bind.
TEST(Open, UnreadableFileSaysPermissionRefused) {
    TempDir dir;
    const std::string path = dir.write("secret.csv", "a\n1\n");
    // Mode 0 removes every permission bit from the file.
    ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    // The directory stays searchable by others, so the refusal comes from the file's own mode and
    // not from the path lookup.
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const csv_core::testing::OtherUser other;
    // Skipped where no other user can run the check; why_not gives the reason.
    if (!other.available()) GTEST_SKIP() << other.why_not();
    // The lambda reports 1 if the open succeeded and 2 if the message differed; 0 means the
    // expected refusal.
    const int result = other.run([&] {
        if (tarnix_table_open(path.c_str()) != nullptr) return 1;
        return open_error() == "permission refusée" ? 0 : 2;
    });
    EXPECT_EQ(result, 0);
    // The refused open leaves the file's bytes as written.
    EXPECT_EQ(read_file(path), "a\n1\n");
}

TEST(Open, SystemErrorTexts) {
    struct Case {
        int32_t code;
        std::string text;
    };
    // Known errno values map to fixed French texts; 4095 matches none of them and falls back to
    // "erreur système" followed by the number.
    const Case cases[] = {
        {EACCES, "permission refusée"},
        {ENOSPC, "plus de place sur le disque"},
        {EDQUOT, "quota de disque dépassé"},
        {EROFS, "système de fichiers en lecture seule"},
        {EIO, "erreur d'entrée-sortie du disque"},
        {4095, "erreur système 4095"},
    };
    for (const Case& c : cases) EXPECT_EQ(take(tarnix_system_error_text(c.code)), c.text);
}

TEST(Open, ChoosesTheFormatByFirstBytes) {
    TempDir dir;
    // A ".csv" name starting with "PAR1" is still refused with a message naming Parquet: the first
    // bytes, not the extension, choose the reader.
    EXPECT_EQ(
        tarnix_table_open(dir.write("p.csv", std::string("PAR1") + std::string(100, '\0')).c_str()),
        nullptr);
    EXPECT_NE(open_error().find("Parquet"), std::string::npos);
    // Eight bytes beginning "PARE" in a ".txt" file are refused the same way.
    EXPECT_EQ(tarnix_table_open(dir.write("e.txt", "PARE....").c_str()), nullptr);
    EXPECT_NE(open_error().find("Parquet"), std::string::npos);
    // Three bytes, "PAR", open despite the ".parquet" extension and are read as CSV with one
    // header named PAR.
    Handle three(tarnix_table_open(dir.write("three.parquet", "PAR").c_str()));
    ASSERT_NE(three.table, nullptr);
    // A successful open resets this thread's error text to empty.
    EXPECT_EQ(open_error(), "");
    EXPECT_EQ(take(tarnix_csv_headers(three)), R"(["PAR"])");
    EXPECT_EQ(tarnix_table_capabilities(three), 3);
}

TEST(Open, WideHeadersOpenUpToTheBoundAndAreRefusedPastIt) {
    TempDir dir;
    struct Case {
        const char* name;
        std::string header;
        int64_t columns;  // 0: refused with `message`
        std::string message;
    };
    // 999999 commas give 1000000 empty names (commas plus one); 2000000 commas give 2000001
    // columns, one past the bound; (64 << 20) + 1 = 67108865 letters make one name a byte past 64
    // MB.
    const Case cases[] = {
        {"a million empty names", std::string(999999, ','), 1000000, ""},
        {"two million and one", std::string(2000000, ','), 0,
         "en-tête trop large : plus de 2000000 colonnes"},
        {"one name past 64 MB", std::string((64 << 20) + 1, 'n'), 0,
         "en-tête trop long : plus de 64 Mo de noms de colonnes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each header is followed by one data row holding only "1", so its other cells read as
        // empty.
        const std::string path = dir.write("wide.csv", c.header + "\n1\n");
        Handle t(tarnix_table_open(path.c_str()));
        if (c.columns == 0) {
            EXPECT_EQ(t.table, nullptr);
            EXPECT_EQ(open_error(), c.message);
            continue;
        }
        // On an unexpected refusal the message is printed with the failure.
        ASSERT_NE(t.table, nullptr) << open_error();
        EXPECT_EQ(tarnix_csv_column_count(t), c.columns);
        EXPECT_EQ(tarnix_csv_row_count(t), 1);
        const std::string row = take(tarnix_csv_rows(t, 0, 1));
        // The first nine characters cover the "1" of the first column and the empty second cell.
        EXPECT_EQ(row.substr(0, 9), R"([["1","",)");
    }
}

TEST(Open, ErrorTextIsPerThread) {
    TempDir dir;
    std::string fresh_thread_error;
    // A thread that never opened anything reads an empty text.
    std::thread([&] { fresh_thread_error = open_error(); }).join();
    EXPECT_EQ(fresh_thread_error, "");

    EXPECT_EQ(tarnix_table_open(nullptr), nullptr);
    EXPECT_EQ(open_error(), "chemin manquant");
    // The failure in another thread sets that thread's text only; this thread keeps its null-path
    // message.
    std::thread([] { (void)tarnix_table_open("/nonexistent/x.csv"); }).join();
    EXPECT_EQ(open_error(), "chemin manquant");
    // A successful open clears the text of the thread that made it.
    Handle ok(tarnix_table_open(dir.write("a.csv", "a\n1\n").c_str()));
    EXPECT_EQ(open_error(), "");
    // tarnix_csv_open never touches it.
    EXPECT_EQ(tarnix_table_open(nullptr), nullptr);
    EXPECT_EQ(tarnix_csv_open(nullptr, 1), nullptr);
    EXPECT_EQ(open_error(), "chemin manquant");
}

TEST(Metadata, PayloadsByteForByte) {
    TempDir dir;
    // Semicolons separate the fields; the quoted cell holds a doubled quote and a newline, row 2
    // ends with an empty cell, and row 3 holds a control byte and a byte that is not valid UTF-8.
    const std::string path =
        dir.write("t.csv", "id;nom;prix\n1;Zoé;2.5\n2;\"a\"\"b\nc\";\n3;\x01\xff;1e3\n");
    Handle t(tarnix_table_open(path.c_str()));
    ASSERT_NE(t.table, nullptr);
    EXPECT_EQ(tarnix_csv_row_count(t), 3);
    EXPECT_EQ(tarnix_csv_column_count(t), 3);
    EXPECT_EQ(tarnix_csv_index_complete(t), 1);
    EXPECT_EQ(tarnix_csv_index_progress(t), 1.0);
    EXPECT_EQ(tarnix_csv_file_size(t), static_cast<int64_t>(read_file(path).size()));
    EXPECT_EQ(take(tarnix_csv_path(t)), path);
    EXPECT_EQ(take(tarnix_csv_headers(t)), R"(["id","nom","prix"])");
    // maxLen counts the decoded cell: a, quote, b, newline, c gives 5 for nom, and "2.5" or "1e3"
    // gives 3 for prix, whose empty cell does not stop it being float.
    EXPECT_EQ(
        take(tarnix_csv_column_info(t)),
        R"([{"type":"int","maxLen":1},{"type":"text","maxLen":5},{"type":"float","maxLen":3}])");
    EXPECT_EQ(take(tarnix_csv_rows(t, 0, 10)),
              "[[\"1\",\"Zoé\",\"2.5\"],[\"2\",\"a\\\"b\\nc\",\"\"],[\"3\",\"\\u0001\xEF\xBF\xBD\","
              "\"1e3\"]]");
    EXPECT_EQ(take(tarnix_csv_rows(t, 2, 1)), "[[\"3\",\"\\u0001\xEF\xBF\xBD\",\"1e3\"]]");
    // A negative start reads from row 0 with the full count.
    EXPECT_EQ(take(tarnix_csv_rows(t, -5, 2)), take(tarnix_csv_rows(t, 0, 2)));
    // Zero rows asked, or a start at the row count, give an empty array.
    EXPECT_EQ(take(tarnix_csv_rows(t, 0, 0)), "[]");
    EXPECT_EQ(take(tarnix_csv_rows(t, 3, 5)), "[]");
    // A count of INT64_MAX still returns the rows from row 1 on.
    EXPECT_EQ(take(tarnix_csv_rows(t, 1, INT64_MAX)).substr(0, 8), "[[\"2\",\"a");

    // The size is read from the path at each call: 0 once the file is gone, while the table goes
    // on reading the file it mapped.
    std::filesystem::remove(path);
    EXPECT_EQ(tarnix_csv_file_size(t), 0);
    EXPECT_EQ(tarnix_csv_row_count(t), 3);
    // The removal is not reported as a change on disk.
    EXPECT_EQ(tarnix_table_changed_on_disk(t), 0);
}

TEST(Metadata, RowPartsHoldTheirColumnsAndCutCells) {
    TempDir dir;
    // Row 1's middle cell is UTF-8 "café crème"; row 2's holds lone 0xE9 bytes, which UTF-8
    // decoding turns into U+FFFD.
    const std::string path =
        dir.write("t.csv", "a,b,c\n1,\"caf\xC3\xA9 cr\xC3\xA8me\",x\n2,\xE9t\xE9,y\n3,z,w\n");
    Handle t(tarnix_table_open(path.c_str()));
    ASSERT_NE(t.table, nullptr);
    struct Case {
        const char* name;
        int64_t start, count, first_column, column_count, max_cell_bytes;
        std::string rows;
    };
    // max_cell_bytes 0 keeps whole cells. With 4, "caf" plus the first of é's two bytes would end
    // mid-character, so the cell stops at "caf"; with 5, é fits. Start 2 with count 5 leaves the
    // last row only; column 3 lies past the three columns, giving an empty array per row.
    const Case cases[] = {
        {"whole cells", 0, 2, 1, 1, 0, "[[\"café crème\"],[\"\xEF\xBF\xBDt\xEF\xBF\xBD\"]]"},
        {"cut before a split character", 0, 1, 1, 2, 4, "[[\"caf\",\"x\"]]"},
        {"cut after a whole character", 0, 1, 1, 1, 5, "[[\"café\"]]"},
        {"past the last column", 2, 5, 2, 100, 0, "[[\"w\"]]"},
        {"no column there", 0, 2, 3, 2, 0, "[[],[]]"},
        {"negative first column", 0, 2, -1, 2, 0, "[]"},
        {"no column asked", 0, 2, 0, 0, 0, "[]"},
        {"no row asked", 0, 0, 0, 2, 0, "[]"},
        {"negative start counts as 0", -3, 1, 0, 1, 0, "[[\"1\"]]"},
    };
    // Each case runs through both the plain reader and the display-order reader.
    for (const Case& c : cases) {
        EXPECT_EQ(take(tarnix_csv_rows_part(t, c.start, c.count, c.first_column, c.column_count,
                                            c.max_cell_bytes)),
                  c.rows)
            << c.name;
        // In file order the shown rows are the file's.
        EXPECT_EQ(take(tarnix_table_sort_rows_part(t, c.start, c.count, c.first_column,
                                                   c.column_count, c.max_cell_bytes)),
                  c.rows)
            << c.name;
    }
    // Read as Windows-1252, every byte is a character of its own.
    ASSERT_EQ(tarnix_csv_set_encoding(t, "windows-1252"), 0);
    // The 2-byte limit counts the file's bytes: 0xE9 and "t" are kept and come out as é in UTF-8,
    // three bytes in all.
    EXPECT_EQ(take(tarnix_csv_rows_part(t, 1, 1, 1, 1, 2)), "[[\"\xC3\xA9t\"]]");
    // Restored so the sorted checks below decode UTF-8 again.
    ASSERT_EQ(tarnix_csv_set_encoding(t, "utf-8"), 0);
    // An applied sort: the parts follow the display order.
    ASSERT_EQ(tarnix_table_sort_start(t, 0, 0), TARNIX_START_OK);
    ASSERT_EQ(tarnix_test::finish_sort(t), TARNIX_JOB_DONE);
    EXPECT_EQ(take(tarnix_table_sort_rows_part(t, 0, 3, 2, 1, 0)), R"([["w"],["y"],["x"]])");
    // The first shown row is now a=3, whose cell "z" fits in one byte.
    EXPECT_EQ(take(tarnix_table_sort_rows_part(t, 0, 1, 1, 1, 1)), R"([["z"]])");
}

TEST(Metadata, EdgeTables) {
    TempDir dir;
    // An empty file opens with no headers, no column info and no rows.
    Handle empty(tarnix_table_open(dir.write("e.csv", "").c_str()));
    EXPECT_EQ(take(tarnix_csv_headers(empty)), "[]");
    EXPECT_EQ(take(tarnix_csv_column_info(empty)), "[]");
    EXPECT_EQ(take(tarnix_csv_rows(empty, 0, 10)), "[]");

    // With 0 as second argument the first line counts as data, so both lines are rows and the
    // columns get the letter names A and B.
    Handle no_header(tarnix_csv_open(dir.write("two.csv", "1,2\n3,4\n").c_str(), 0));
    EXPECT_EQ(tarnix_csv_row_count(no_header), 2);
    EXPECT_EQ(take(tarnix_csv_headers(no_header)), R"(["A","B"])");

    Handle six(tarnix_table_open(dir.write("six.csv", numbered(6)).c_str()));
    // Starting at the sixth of six rows returns that row alone though three were asked.
    EXPECT_EQ(take(tarnix_csv_rows(six, 5, 3)), R"([["5","n5"]])");
}

TEST(Edits, CodesAndDirtyFlag) {
    TempDir dir;
    const std::string path = dir.write("t.csv", numbered(3));
    Handle t(tarnix_table_open(path.c_str()));
    struct Case {
        const char* name;
        int64_t row, column;
        const char* value;
        int32_t code;
    };
    // A null or invalid UTF-8 value gives -1; a row outside 0..2 or a column outside 0..1 gives
    // -2, so row 3 and column 2 are the first out of range.
    const Case cases[] = {
        {"null value", 0, 0, nullptr, -1},   {"not UTF-8", 0, 0, "\xc3(", -1},
        {"negative row", -1, 0, "x", -2},    {"negative column", 0, -1, "x", -2},
        {"row past the end", 3, 0, "x", -2}, {"column past the end", 0, 2, "x", -2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tarnix_csv_set_cell(t, c.row, c.column, c.value), c.code) << c.name;
    }
    // None of the refused edits marks the table dirty.
    EXPECT_EQ(tarnix_csv_is_dirty(t), 0);
    // A comma and quotes are stored as given; only the JSON output escapes the quotes.
    EXPECT_EQ(tarnix_csv_set_cell(t, 1, 1, "é,\"x\""), 0);
    EXPECT_EQ(tarnix_csv_is_dirty(t), 1);
    EXPECT_EQ(take(tarnix_csv_rows(t, 1, 1)), R"([["1","é,\"x\""]])");
    // Discarding brings back the file's value "n1".
    EXPECT_EQ(tarnix_csv_discard_edits(t), 0);
    EXPECT_EQ(tarnix_csv_is_dirty(t), 0);
    EXPECT_EQ(take(tarnix_csv_rows(t, 1, 1)), R"([["1","n1"]])");

    // A clean save leaves the file alone; an edited one writes it.
    const std::string before = read_file(path);
    EXPECT_EQ(tarnix_csv_save(t), 0);
    EXPECT_EQ(read_file(path), before);
    EXPECT_EQ(tarnix_csv_set_cell(t, 2, 0, "deux"), 0);
    EXPECT_EQ(tarnix_csv_save(t), 0);
    EXPECT_EQ(tarnix_csv_is_dirty(t), 0);
    // The saved file holds the edit to row 2, column 0, and saving cleared the dirty flag.
    EXPECT_EQ(read_file(path), "id,name\n0,n0\n1,n1\ndeux,n2\n");
}

TEST(Edits, SaveAsCodesAndPath) {
    TempDir dir;
    Handle t(tarnix_table_open(dir.write("t.csv", numbered(3)).c_str()));
    ASSERT_EQ(tarnix_csv_set_cell(t, 0, 1, "z"), 0);
    // A null or non-UTF-8 target gives -1, a missing parent folder -2, and none of them clears the
    // dirty flag.
    EXPECT_EQ(tarnix_csv_save_as(t, nullptr), -1);
    EXPECT_EQ(tarnix_csv_save_as(t, "/tmp/\xff.csv"), -1);
    EXPECT_EQ(tarnix_csv_save_as(t, (dir.path() / "missing" / "t.csv").c_str()), -2);
    EXPECT_EQ(tarnix_csv_is_dirty(t), 1);
    const std::string copy = (dir.path() / "copy.csv").string();
    EXPECT_EQ(tarnix_csv_save_as(t, copy.c_str()), 0);
    // After a successful save-as the table's path and size follow the new file.
    EXPECT_EQ(take(tarnix_csv_path(t)), copy);
    EXPECT_EQ(tarnix_csv_file_size(t), static_cast<int64_t>(read_file(copy).size()));
    EXPECT_EQ(read_file(copy), "id,name\n0,z\n1,n1\n2,n2\n");
}

TEST(Edits, SaveWhileIndexingWouldBlock) {
    TempDir dir;
    // Three million rows keep indexing busy after the open returns, so the save below can meet it.
    const std::string path = dir.write("big.csv", numbered(3000000));
    Handle t(tarnix_table_open(path.c_str()));
    ASSERT_EQ(tarnix_csv_set_cell(t, 0, 1, "x"), 0);
    // The state is read before the save; if indexing had already ended, that save ran normally and
    // its code is not checked.
    const bool indexing = tarnix_csv_index_complete(t) == 0;
    const int32_t code = tarnix_csv_save(t);
    if (!indexing) GTEST_SKIP() << "indexing finished too soon";
    // -3 refuses the save while indexing and keeps the edit pending.
    EXPECT_EQ(code, -3);
    EXPECT_EQ(tarnix_csv_is_dirty(t), 1);
    wait_complete(t);
    // Once indexing ends the same pending edit saves.
    EXPECT_EQ(tarnix_csv_save(t), 0);
    EXPECT_EQ(take(tarnix_csv_rows(t, 0, 1)), R"([["0","x"]])");
}

TEST(Lifecycle, FreeWhileIndexingEndsTheIndexer) {
    TempDir dir;
    const std::string path = dir.write("big.csv", numbered(3000000));
    // Thread count before any open, compared once every table is freed.
    const size_t threads = csv_core::testing::thread_baseline();
    for (int i = 0; i < 3; ++i) {
        TarnixTable* t = tarnix_table_open(path.c_str());
        ASSERT_NE(t, nullptr);
        // Freed right after the open, while its indexing is still running.
        tarnix_csv_free(t);
    }
    // The count settling back shows the indexing threads ended.
    EXPECT_TRUE(csv_core::testing::threads_settle_to(threads));
}

TEST(Concurrency, ReadsRunBesideEditsAndSaves) {
    TempDir dir;
    const std::string path = dir.write("c.csv", numbered(200000));
    Handle t(tarnix_table_open(path.c_str()));
    std::atomic<bool> done{false};
    std::atomic<int> reads{0};
    std::vector<std::thread> readers;
    for (int k = 0; k < 3; ++k) {
        // Each reader starts at its own offset and steps 4099 rows modulo 190000, so every 64-row
        // read ends before row 190064, inside the 200000 rows.
        readers.emplace_back([&, k] {
            int64_t row = k * 1000;
            while (!done.load()) {
                // Rows past those indexed so far read as [].
                const std::string rows = take(tarnix_csv_rows(t, row, 64));
                // Whatever was read, the result is a JSON array.
                EXPECT_EQ(rows.front(), '[');
                EXPECT_GT(tarnix_csv_row_count(t), 0);
                take(tarnix_csv_column_info(t));
                row = (row + 4099) % 190000;
                ++reads;
            }
        });
    }
    // Edits wait for the index, since a save during indexing returns -3.
    wait_complete(t);
    for (int i = 0; i < 5; ++i) {
        // Rows 0, 30000, ..., 120000 are edited and the file rewritten five times while the
        // readers keep reading.
        ASSERT_EQ(tarnix_csv_set_cell(t, i * 30000, 1, ("edit " + std::to_string(i)).c_str()), 0);
        ASSERT_EQ(tarnix_csv_save(t), 0);
    }
    while (reads.load() < 50) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    done = true;
    for (auto& r : readers) r.join();
    // Row 120000 carries the last edit, made with i = 4.
    EXPECT_EQ(take(tarnix_csv_rows(t, 120000, 1)), R"([["120000","edit 4"]])");
}

}  // namespace
