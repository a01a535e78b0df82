/*
 * Runs the null-terminated list of statements in order on dbCursor, which must already be
 * connected, and stops at the first refusal; a null list succeeds.
 */
#include "host/import_options.hpp"

#include "host/db_state.hpp"

namespace tabload {

bool runSetupStatements(const Host& host, const ImportOptions& options) {
    for (const char* const* s = options.setupStatements; s != nullptr && *s != nullptr; ++s) {
        if (returnCodeOf(host.sql->dbExecute(static_cast<std::uint32_t>(dbCursor), *s, 0)) != 0) return false;
    }
    return true;
}

}  // namespace tabload
