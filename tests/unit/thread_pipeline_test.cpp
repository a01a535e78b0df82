// The statements' own thread against a back end that records what it runs: order, the
// first refusal of a window and nothing after it, the index told at the flush, what
// readAhead made of each statement reaching executeRead, windows that wrap the ring.
#include "native/sql/thread_pipeline.hpp"

#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

#include "native/sql/insert_parser.hpp"

namespace tabload::native::sql {
namespace {

// Runs nothing; refuses the statements named in `refuse`; reads ahead those starting "r".
class RecordingBackend final : public Backend {
public:
    std::int32_t execute(const char* statement) override { return run(statement, false); }
    std::int32_t disconnect() override { return 0; }
    bool readAhead(const char* statement, PlainInsert& out) const override {
        if (statement[0] != 'r') return false;
        out.table = statement;
        return true;
    }
    std::int32_t executeRead(const char* statement, const PlainInsert* read) override {
        if (read != nullptr && read->table != statement) return fail(99, "read ahead for another statement");
        return run(statement, read != nullptr);
    }

    std::set<std::string> refuse;  // statements refused
    std::vector<std::string> ran;  // statements run, in order, "+" marking those read ahead

private:
    std::int32_t run(const char* statement, bool read) {
        ran.push_back(std::string(read ? "+" : "") + statement);
        return refuse.count(statement) != 0 ? 7 : 0;
    }
};

TEST(ThreadPipeline, RunsInOrderAndStopsAtTheFirstRefusalOfAWindow) {
    RecordingBackend backend;
    backend.refuse = {"s5", "r6", "r20"};
    std::vector<std::string> texts;
    for (int i = 0; i < 30; ++i) texts.push_back((i % 2 == 0 ? "r" : "s") + std::to_string(i));
    std::vector<std::string> expected;
    {
        ThreadPipeline pipeline(backend);
        std::int32_t code = 0;
        // Window 0..9: s5 refused, r6 (refused too) and the rest never run.
        for (int i = 0; i < 10; ++i) pipeline.submit(texts[i].c_str());
        EXPECT_EQ(pipeline.flush(&code), 5);
        EXPECT_EQ(code, 7);
        for (int i = 0; i <= 5; ++i) expected.push_back((i % 2 == 0 ? "+" : "") + texts[i]);
        // Window 10..19: all run.
        for (int i = 10; i < 20; ++i) pipeline.submit(texts[i].c_str());
        EXPECT_EQ(pipeline.flush(&code), -1);
        for (int i = 10; i < 20; ++i) expected.push_back((i % 2 == 0 ? "+" : "") + texts[i]);
        // Window 20..29: its first statement refused.
        for (int i = 20; i < 30; ++i) pipeline.submit(texts[i].c_str());
        EXPECT_EQ(pipeline.flush(&code), 0);
        expected.push_back("+" + texts[20]);
        // An empty window answers at once.
        EXPECT_EQ(pipeline.flush(&code), -1);
    }
    EXPECT_EQ(backend.ran, expected);
}

TEST(ThreadPipeline, WindowsThatWrapTheRingKeepTheirOrder) {
    RecordingBackend backend;
    std::vector<std::string> texts;
    const int total = 3 * ThreadPipeline::WINDOW + 17;
    for (int i = 0; i < total; ++i) texts.push_back("s" + std::to_string(i));
    const std::string refused = texts[2 * ThreadPipeline::WINDOW + 3];
    backend.refuse = {refused};
    ThreadPipeline pipeline(backend);
    std::int32_t code = 0;
    int next = 0;
    std::vector<std::int32_t> answers;
    // Windows of uneven size, so that they start anywhere in the ring.
    for (int size : {1, ThreadPipeline::WINDOW, ThreadPipeline::WINDOW - 1, 1000, ThreadPipeline::WINDOW}) {
        for (int i = 0; i < size && next < total; ++i) pipeline.submit(texts[next++].c_str());
        answers.push_back(pipeline.flush(&code));
    }
    // The fourth window starts at 2 * WINDOW and holds the refused statement; the fifth
    // takes what is left.
    const int fourthWindowStart = 1 + ThreadPipeline::WINDOW + ThreadPipeline::WINDOW - 1;
    EXPECT_EQ(answers, (std::vector<std::int32_t>{-1, -1, -1, 2 * ThreadPipeline::WINDOW + 3 - fourthWindowStart, -1}));
    ASSERT_EQ(backend.ran.size(),
              static_cast<std::size_t>(2 * ThreadPipeline::WINDOW + 4 + total - (fourthWindowStart + 1000)));
    EXPECT_EQ(backend.ran.back(), texts.back());
    for (std::size_t i = 0; i + 1 < backend.ran.size(); ++i) {
        EXPECT_LT(std::stoi(backend.ran[i].substr(1)), std::stoi(backend.ran[i + 1].substr(1))) << i;
    }
}

}  // namespace
}  // namespace tabload::native::sql
