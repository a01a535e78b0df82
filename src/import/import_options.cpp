/*
 * Sends the caller's setup statements one after another on the connected cursor and commits them
 * together at the end; with no statements it sends nothing, not even the commit.
 */
#include "import/import_options.hpp"

#include "host/db_state.hpp"

namespace tabload::import {

bool runSetupStatements(const Host& host, const ImportOptions& options) {
    if (options.setupStatements == nullptr || options.setupStatements[0] == nullptr) return true;
    const auto cursor = static_cast<std::uint32_t>(dbCursor);
    for (const char* const* s = options.setupStatements; *s != nullptr; ++s) {
        if (returnCodeOf(host.sql->dbExecute(cursor, *s, 0)) != 0) return false;
    }
    return returnCodeOf(host.sql->dbExecute(cursor, "commit", 0)) == 0;
}

}  // namespace tabload::import
