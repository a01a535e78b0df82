#include "native/sql/echo_backend.hpp"

#include <cerrno>
#include <cstring>
#include <string>

#include "native/sql/statement_text.hpp"
#include "native/text/encoding.hpp"

namespace tabload::native::sql {

namespace {

class EchoBackend final : public Backend {
public:
    EchoBackend(std::FILE* out, TextEncoding encoding) : out_(out), encoding_(encoding) {}

    std::int32_t execute(const char* statement) override {
        std::size_t second = secondStatementAtAny(statement);
        if (second != std::string::npos) return fail(ERR_TWO_STATEMENTS, twoStatementsText(statement, second));
        std::string line = encoding_ == TextEncoding::Utf8 ? std::string(statement) : text::cp1252ToUtf8(statement);
        line.push_back('\n');
        bool written = std::fwrite(line.data(), 1, line.size(), out_) == line.size();
        if (written && isCommit(statement)) written = std::fflush(out_) == 0;
        return written ? 0 : writeFailed();
    }

    std::int32_t disconnect() override { return std::fflush(out_) == 0 ? 0 : writeFailed(); }

private:
    std::int32_t writeFailed() {
        return fail(ERR_ECHO_WRITE, std::string("cannot write the statements: ") + std::strerror(errno));
    }

    std::FILE* out_;         // where the statements go
    TextEncoding encoding_;  // how the statements are encoded
};

}  // namespace

std::int32_t openEcho(const OpenRequest& request, std::unique_ptr<Backend>& out, std::string& /*error*/) {
    out = std::make_unique<EchoBackend>(request.echoOut, request.encoding);
    return 0;
}

}  // namespace tabload::native::sql
