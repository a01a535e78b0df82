/* The floor for loading one row per record of a fixed-width file into SQLite: one
 * prepared statement, each field cut from its position and bound as text (blanks at its
 * end removed, the date DDMMYYYY bound as 'DD.MM.YYYY', as the import writes it), one step
 * per record, all in one transaction. The input is the fixed-width file of
 * bench/sqlite_ratios.sh: records of 45 characters, CR LF; the first two values of each
 * row are 0 and the record number from 0, as the import writes them.
 *
 *   sqlite_fixed_floor DATABASE FILE
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <sqlite3.h>

/* The field of `length` characters at `start` of `line`, blanks at its end removed. */
static int bindField(sqlite3_stmt* st, int index, const char* line, int start, int length) {
    while (length > 0 && line[start + length - 1] == ' ') --length;
    return sqlite3_bind_text(st, index, line + start, length, SQLITE_STATIC);
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: sqlite_fixed_floor DATABASE FILE\n");
        return 2;
    }
    FILE* in = fopen(argv[2], "rb");
    sqlite3* db = NULL;
    if (in == NULL || sqlite3_open(argv[1], &db) != SQLITE_OK) {
        fprintf(stderr, "sqlite_fixed_floor: cannot open the input or the database\n");
        return 1;
    }
    sqlite3_stmt* st = NULL;
    if (sqlite3_exec(db, "BEGIN", NULL, NULL, NULL) != SQLITE_OK ||
        sqlite3_prepare_v2(db, "insert into rows values (?, ?, ?, ?, ?, ?, ?)", -1, &st, NULL) != SQLITE_OK) {
        fprintf(stderr, "sqlite_fixed_floor: %s\n", sqlite3_errmsg(db));
        return 1;
    }
    char line[4096];
    sqlite3_int64 number = 0;
    while (fgets(line, sizeof line, in) != NULL) {
        if (strlen(line) < 45) continue;
        char day[10];
        memcpy(day, line + 31, 2);
        day[2] = '.';
        memcpy(day + 3, line + 33, 2);
        day[5] = '.';
        memcpy(day + 6, line + 35, 4);
        sqlite3_bind_int64(st, 1, 0);
        sqlite3_bind_int64(st, 2, number++);
        bindField(st, 3, line, 0, 1);
        bindField(st, 4, line, 1, 20);
        bindField(st, 5, line, 21, 10);
        sqlite3_bind_text(st, 6, day, 10, SQLITE_STATIC);
        bindField(st, 7, line, 39, 6);
        if (sqlite3_step(st) != SQLITE_DONE) {
            fprintf(stderr, "sqlite_fixed_floor: %s\n", sqlite3_errmsg(db));
            return 1;
        }
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    if (sqlite3_exec(db, "COMMIT", NULL, NULL, NULL) != SQLITE_OK || sqlite3_close(db) != SQLITE_OK) {
        fprintf(stderr, "sqlite_fixed_floor: %s\n", sqlite3_errmsg(db));
        return 1;
    }
    fclose(in);
    return 0;
}
