/*
 * Tests the INSERT parser twice on the same bytes. Taken raw, they may be refused, but whatever
 * the parser accepts must consist of views into the statement. Then they steer the building of a
 * well-formed statement, whose parsed literals are compared one by one with the readings of
 * separate helpers.
 */
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.hpp"
#include "fuzz/fuzz_targets.hpp"

#include "native/sql/insert_parser.hpp"

namespace tabload::fuzz {

namespace {

// Whether the view `part` lies inside `whole` (an empty view anywhere).
bool within(std::string_view part, std::string_view whole) {
    // Emptiness is tested first because an empty view may hold a null pointer, whose address says
    // nothing. A part may end exactly where the whole ends.
    return part.empty() || (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

}  // namespace

int fuzzInsertParser(const std::uint8_t* data, std::size_t size) {
    // The view lies directly on the fuzzer's buffer, which has no terminating NUL, so the parser
    // has to stop at the given size.
    const std::string_view raw(reinterpret_cast<const char*>(data), size);
    native::sql::PlainInsert parsed;
    if (native::sql::parsePlainInsert(raw, parsed)) {
        check(within(parsed.table, raw) && !parsed.table.empty(), "insert parser: table outside the statement");
        for (const native::sql::PlainLiteral& literal : parsed.literals) {
            check(within(literal.text, raw), "insert parser: literal outside the statement: " + shown(raw));
        }
    }
    // An empty column list passes, as an empty view counts as inside.
    if (native::sql::parsePlainInsert(raw, parsed, native::sql::ColumnList::Read)) {
        check(within(parsed.table, raw) && within(parsed.columns, raw),
              "insert parser: table or column list outside the statement: " + shown(raw));
    }

    // A statement of the delimited import whose list passes the value check.
    FuzzBytes in(data, size);
    const int count = 1 + in.byte() % 8;
    std::string list;
    for (int i = 0; i < count; ++i) {
        if (i > 0) list.push_back(',');
        list += validLiteral(in);
    }
    // The values 7 and 0 stand before the generated list, and the blank after the bracket must be
    // accepted too. The string has to outlive the parse result, whose views point into it.
    const std::string statement = "insert into T values (7, 0, " + list + ") ";
    native::sql::PlainInsert fromImport;
    const std::vector<std::string> values = splitValues(list);
    const bool recognised = native::sql::parsePlainInsert(statement, fromImport);
    // Refusal is excused only for values that need the database's own rules; accepting such values
    // is not an error here.
    check(recognised || needsDatabaseRules(values), "insert parser: refuses the plain statement " + shown(statement));
    if (recognised) {
        check(fromImport.table == "T", "insert parser: table " + shown(fromImport.table));
        check(fromImport.literals.size() == values.size() + 2,
              "insert parser: " + std::to_string(fromImport.literals.size()) + " literals for " +
                  std::to_string(values.size() + 2) + " values in " + shown(statement));
        // Guards the shifted index below: three generated values need five literals, and the first
        // of them is literal 2.
        if (fromImport.literals.size() == values.size() + 2) {
            for (std::size_t i = 0; i < values.size(); ++i) {
                const native::sql::PlainLiteral& literal = fromImport.literals[i + 2];
                const std::string& v = values[i];
                // The first character settles the kind: a quote means text, n or N null, anything
                // else a number. Text is compared without its outer quotes but with inner ones
                // still doubled, so 'a''b' must give a''b.
                if (v[0] == '\'') {
                    check(literal.kind == native::sql::PlainLiteral::Kind::Text &&
                              literal.text == std::string_view(v).substr(1, v.size() - 2),
                          "insert parser: text literal " + shown(v) + " read as " + shown(literal.text));
                } else if (v[0] == 'n' || v[0] == 'N') {
                    check(literal.kind == native::sql::PlainLiteral::Kind::Null,
                          "insert parser: null not read as null");
                } else {
                    // With a decimal point the kind and sign are compared but not the value;
                    // without one, the integer value itself has to agree.
                    const NumberReading r = readNumber(v);
                    if (r.point) {
                        check(literal.kind == native::sql::PlainLiteral::Kind::Real && literal.negated == r.negated,
                              "insert parser: number " + shown(v) + " not read as a real");
                    } else {
                        check(literal.kind == native::sql::PlainLiteral::Kind::Integer && literal.integer == r.value,
                              "insert parser: number " + shown(v) + " not read as the integer " +
                                  std::to_string(r.value));
                    }
                }
            }
        }
    }
    return 0;
}

}  // namespace tabload::fuzz
