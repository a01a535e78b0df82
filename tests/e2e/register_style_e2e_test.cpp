// Register-style inputs, as registers and the host write them (trailing signs, dates and
// times aligned with their patterns), through the command: their statements stay byte for
// byte those that these inputs have always given. The mends of signs, of decimal commas and
// of misaligned dates change only inputs that used to lose a digit, shift a field or give a
// sign to another field; the one row here that changes is the decimal comma under "|".
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "e2e/run_tabload.hpp"
#include "unit/temp_dir.hpp"

namespace {

using tabload::e2e::runTabload;
using tabload::testing::TempDir;

struct CsvRow {
    std::string delimiter;  // --delimiter
    std::string formats;    // --formats
    std::string line;       // the input line, Windows-1252
    std::string statement;  // what echo: prints for it, UTF-8
};

TEST(RegisterStyle, DelimitedLinesKeepTheirStatements) {
    const std::vector<CsvRow> rows = {
        {";", "@,#,+,DD.MM.YYYY,HH:mm:ss,+", "Milch;1 234,50;12,00-;01.02.2003;08:15:00;3,50+",
         "insert into T values (7, 0, 'Milch',1234.50,-12.00,'01.02.2003','08:15:00',3.50 ) "},
        {";", "@,#,+,DD.MM.YYYY,HH:mm:ss,+", "Brot;2,40-;0,40+;28.02.2024;17:45:30;1,00-",
         "insert into T values (7, 0, 'Brot',-2.40,0.40 ,'28.02.2024','17:45:30',1.00*(-1)) "},
        {";", "@,#,+,DD.MM.YYYY,HH:mm:ss,+",
         "\"K\xE4"
         "se; alt\";0,00;0,00+;31.12.1999;23:59:59;0,00+",
         "insert into T values (7, 0, 'K\xC3"
         "\xA4"
         "se; alt',0.00,0.00 ,'31.12.1999','23:59:59',0.00 ) "},
        {";", "@,#,+,DD.MM.YYYY,HH:mm:ss,+",
         "Wei\xDF"
         ";;;01.01.2026;00:00:00;",
         "insert into T values (7, 0, 'Wei\xC3"
         "\x9F"
         "',null,null,'01.01.2026','00:00:00',null) "},
        {";", "@,+,#", "Kasse 1;100,00-;1 000 000,01-",
         "insert into T values (7, 0, 'Kasse 1',-100.00,1000000.01*(-1)) "},
        {";", "@,+,#", "Kasse 2;  5,00+;7,5", "insert into T values (7, 0, 'Kasse 2',  5.00 ,7.5) "},
        {",", "+,+,@", "12.50-,7.00+,x", "insert into T values (7, 0, -12.50,7.00 ,'x') "},
        {",", "+,+", "12.50+,0.01-", "insert into T values (7, 0, 12.50 ,0.01*(-1)) "},
        {",", "#,@", "1 234-,ab", "insert into T values (7, 0, -1234,'ab') "},
        {";", "YYMMDD,HHmmss,DDMMYYYY,DD.MM.YY,YYYY-MM-DD,HH:mm", "250301;081500;01032025;01.03.25;2025-03-01;08:15",
         "insert into T values (7, 0, '01.03.2025','08:15:00','01.03.2025','01.03.2025','01.03.2025','08:15:00') "},
        {";", "DD.MM.YYYY,hh:mm,dd/MM/yyyy", "24.12.2024;18:30;24/12/2024",
         "insert into T values (7, 0, '24.12.2024','18:30:00','24.12.2024') "},
        // Signed fields in every place, each sign at its field's end, no trailing delimiter.
        {";", "+,+,+", "1,00-;2,00+;3,00-", "insert into T values (7, 0, -1.00,2.00 ,3.00*(-1)) "},
        {";", "@,+,#,+", "Abc;0,00-;12,5;7,00+", "insert into T values (7, 0, 'Abc',-0.00,12.5,7.00 ) "},
        {",", "+,@,+", "5.00+,a b,1.00-", "insert into T values (7, 0, 5.00 ,'a b',1.00*(-1)) "},
        {";", "@,+,+", "x;;5,00-", "insert into T values (7, 0, 'x',null,5.00*(-1)) "},
        {";", "#,+", "1 000,00;2,00-", "insert into T values (7, 0, 1000.00,2.00*(-1)) "},
        {"tab", "@,+,#", "Ware\t12.50-\t3.5", "insert into T values (7, 0, 'Ware',-12.50,3.5) "},
        // The decimal comma of a number field is a point with every delimiter but the comma.
        {"|", "@,D.M.YYYY,#,+", "x|1.2.2003|3,5|9,99-", "insert into T values (7, 0, 'x','01.02.2003',3.5,9.99*(-1)) "},
        {";", "@,\"DD.MM.YYYY\",+", "y;\"01.02.2003\";4,00-",
         "insert into T values (7, 0, 'y','01.02.2003',4.00*(-1)) "},
    };
    TempDir dir;
    for (const CsvRow& row : rows) {
        const std::string file = dir.write("in.csv", row.line + "\n");
        auto r = runTabload({"import-csv", "--dialect", "host", "--db", "echo:", "--table", "T", "--first-value", "7",
                             "--delimiter", row.delimiter, "--formats=" + row.formats, file});
        EXPECT_EQ(r.exitCode, 0) << row.line << "\n" << r.err;
        EXPECT_EQ(r.out, row.statement + "\n") << row.line;
    }
}

struct FixedRow {
    std::string fields;     // the layout's field list
    std::string line;       // the input record
    std::string statement;  // what echo: prints for it
};

TEST(RegisterStyle, FixedWidthRecordsKeepTheirStatements) {
    const std::vector<FixedRow> rows = {
        {"{ start = 0, length = 1 }, { start = 1, length = 8, format = \"DDMMYYYY\" }, { start = 9, length = 6, format = \"HHmmss\" }, { start = 15, length = 10, format = \"DD.MM.YYYY\" }, { start = 25, length = 5, format = \"HH:mm\" }, { start = 30, length = 6, format = \"YYMMDD\" }",
         "K0103202508150001.03.202508:15250301",
         "insert into T values (0, 0, 'K','01.03.2025','08:15:00','01.03.2025','08:15:00','01.03.2025')"},
        {"{ start = 0, length = 1 }, { start = 1, length = 10, format = \"YYYY-MM-DD\" }, { start = 11, length = 8, format = \"HH:mm:ss\" }, { start = 19, length = 8, format = \"DD.MM.YY\" }",
         "P2024-12-2418:30:0024.12.24", "insert into T values (0, 0, 'P','24.12.2024','18:30:00','24.12.2024')"},
        {"{ start = 0, length = 4 }, { start = 4, length = 10, format = \"DD.MM.YYYY\" }, { start = 14, length = 8, format = \"HH:mm:ss\" }",
         "AB  01.02.    08:30:00", "insert into T values (0, 0, 'AB','01.02.2000','08:30:00')"},
        {"{ start = 0, length = 4 }, { start = 4, length = 10, format = \"DD.MM.YYYY\" }, { start = 14, length = 6, format = \"HHmmss\" }",
         "CD            235959", "insert into T values (0, 0, 'CD',null,'23:59:59')"},
    };
    TempDir dir;
    for (const FixedRow& row : rows) {
        const std::string layout =
            dir.write("layout.toml", "[first]\ntable = \"T\"\nfields = [ " + row.fields + " ]\n");
        const std::string file = dir.write("in.txt", row.line + "\r\n");
        auto r = runTabload({"import-fixed", "--db", "echo:", "--layout", layout, file});
        EXPECT_EQ(r.exitCode, 0) << row.line << "\n" << r.err;
        EXPECT_EQ(r.out, row.statement + "\n") << row.line;
    }
}

}  // namespace
