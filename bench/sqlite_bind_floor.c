/* The floor for loading one row per INSERT into SQLite: one prepared statement, each
 * field of a line bound by its column's type, one step per line, all in one transaction.
 * The input is the plain file of bench/import_vs_peers.sh: text,integer,decimal per line;
 * the first two values of each row are 0 and the line number, as the import writes them.
 *
 *   sqlite_bind_floor DATABASE FILE
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <sqlite3.h>

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: sqlite_bind_floor DATABASE FILE\n");
        return 2;
    }
    FILE* in = fopen(argv[2], "rb");
    sqlite3* db = NULL;
    if (in == NULL || sqlite3_open(argv[1], &db) != SQLITE_OK) {
        fprintf(stderr, "sqlite_bind_floor: cannot open the input or the database\n");
        return 1;
    }
    sqlite3_stmt* st = NULL;
    if (sqlite3_exec(db, "BEGIN", NULL, NULL, NULL) != SQLITE_OK ||
        sqlite3_prepare_v2(db, "insert into rows values (?, ?, ?, ?, ?)", -1, &st, NULL) != SQLITE_OK) {
        fprintf(stderr, "sqlite_bind_floor: %s\n", sqlite3_errmsg(db));
        return 1;
    }
    char line[4096];
    sqlite3_int64 number = 0;
    while (fgets(line, sizeof line, in) != NULL) {
        char* first = strchr(line, ',');
        char* second = first != NULL ? strchr(first + 1, ',') : NULL;
        if (second == NULL) continue;
        sqlite3_bind_int64(st, 1, 0);
        sqlite3_bind_int64(st, 2, number++);
        sqlite3_bind_text(st, 3, line, (int)(first - line), SQLITE_STATIC);
        sqlite3_bind_int64(st, 4, strtoll(first + 1, NULL, 10));
        sqlite3_bind_double(st, 5, strtod(second + 1, NULL));
        if (sqlite3_step(st) != SQLITE_DONE) {
            fprintf(stderr, "sqlite_bind_floor: %s\n", sqlite3_errmsg(db));
            return 1;
        }
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    if (sqlite3_exec(db, "COMMIT", NULL, NULL, NULL) != SQLITE_OK || sqlite3_close(db) != SQLITE_OK) {
        fprintf(stderr, "sqlite_bind_floor: %s\n", sqlite3_errmsg(db));
        return 1;
    }
    fclose(in);
    return 0;
}
