// The register conversion when the file system fails it: every open, read, write and
// commit made to fail at its first, a middle and its last call, and a disk that fills up.
// A conversion that did not write its whole output gives 0 and says why, and the output's
// name keeps what it held before byte for byte (or stays absent); nothing else is left in
// the folder.
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

#include "register/convert.hpp"
#include "register/line_filter.hpp"
#include "unit/convert_bytes.hpp"
#include "unit/fakes.hpp"
#include "unit/temp_dir.hpp"

namespace {

using tabload::ConvertOutcome;
using tabload::ConvertRequest;
using tabload::ConvertStatus;
using tabload::FileError;
using tabload::testing::FakeFileSystem;
using tabload::testing::sameBytes;
using tabload::testing::TempDir;

struct Job {
    const char* name;
    int fromRegister;
    bool framed;
};

void PrintTo(const Job& j, std::ostream* os) { *os << j.name; }

const Job JOBS[] = {
    {"outbound_framed", 0, true},
    {"outbound_unframed", 0, false},
    {"inbound_framed", 1, true},
    {"inbound_unframed", 1, false},
};

// Host text and its framed register form, long enough for many blocks of 64 bytes and many output blocks.
std::string hostText() {
    std::string text;
    for (int i = 0; i < 1500; ++i)
        text += "Zeile " + std::to_string(i) +
                " Gr\xFC\xDF"
                "e\r\n";
    return text;
}

class ConvertFaults : public ::testing::TestWithParam<Job> {
protected:
    void SetUp() override {
        saved_ = tabload::lineFilter;
        tabload::setLineFilter(-1, 0, "");
        const Job& job = GetParam();
        input_ = dir_.write("in.txt", hostText());
        if (job.fromRegister != 0) {  // the register form of the same text
            ASSERT_EQ(
                tabload::convertADS(input_.c_str(), dir_.file("reg.txt").c_str(), 0, job.framed ? 1 : 0, 7, 40, ""), 1);
            input_ = dir_.file("reg.txt");
        }
        output_ = dir_.file("out.txt");
        const ConvertOutcome clean = run();
        ASSERT_EQ(clean.status, ConvertStatus::Done);
        expected_ = TempDir::read(output_);
        std::filesystem::remove(output_);
    }
    void TearDown() override { tabload::lineFilter = saved_; }

    // Converts with blocks of 64 bytes, so the output goes out in many writes.
    ConvertOutcome run() {
        const Job& job = GetParam();
        ConvertRequest request;
        request.inputFile = input_.c_str();
        request.outputFile = output_.c_str();
        request.fromRegister = job.fromRegister;
        request.framed = job.framed ? 1 : 0;
        request.registerNumber = 7;
        request.maxRecordLength = 40;
        request.recordSuffix = "";
        request.blockSize = 64;
        return tabload::convertRegisterFile(request);
    }

    // Plants yesterday's output under the output's name, or none (`previous` empty).
    void plantPrevious(const std::string& previous) {
        std::filesystem::remove(output_);
        if (!previous.empty()) dir_.write("out.txt", previous);
        previous_ = previous;
    }

    // A failed conversion left the output's name as it was and nothing else behind.
    ::testing::AssertionResult leftAsItWas(const ConvertOutcome& outcome) {
        if (outcome.result() != 0) return ::testing::AssertionFailure() << "result 1";
        if (previous_.empty() == std::filesystem::exists(output_)) {
            return ::testing::AssertionFailure() << "the output " << (previous_.empty() ? "appeared" : "vanished");
        }
        if (!previous_.empty() && TempDir::read(output_) != previous_) {
            return ::testing::AssertionFailure() << "the previous output changed";
        }
        for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
            const std::string name = entry.path().filename().string();
            if (name != "in.txt" && name != "reg.txt" && name != "out.txt") {
                return ::testing::AssertionFailure() << "left behind: " << name;
            }
        }
        return ::testing::AssertionSuccess();
    }

    TempDir dir_;
    std::string input_;     // the file converted
    std::string output_;    // where it goes
    std::string expected_;  // the output of a conversion that nothing failed
    std::string previous_;  // what the output's name held before the conversion; empty: nothing

private:
    tabload::LineFilter saved_;
};

// Yesterday's output, and no output at all, before each faulty conversion.
const char* const PREVIOUS[] = {"yesterday's good file\r\nE007", ""};

TEST_P(ConvertFaults, FailedWriteAtFirstMiddleAndLast) {
    int writes = 0;
    {
        FakeFileSystem counting;
        ASSERT_EQ(run().status, ConvertStatus::Done);
        writes = counting.calls("write");
    }
    ASSERT_GE(writes, 3);
    for (const char* previous : PREVIOUS) {
        for (int n : {1, writes / 2, writes}) {
            SCOPED_TRACE("write " + std::to_string(n) + " of " + std::to_string(writes) + ", previous '" + previous +
                         "'");
            plantPrevious(previous);
            FakeFileSystem files;
            files.failAt("write", n, FileError::NoSpace);
            const ConvertOutcome outcome = run();
            EXPECT_EQ(outcome.status, ConvertStatus::OutputIncomplete);
            EXPECT_EQ(outcome.fileError, FileError::NoSpace);
            EXPECT_TRUE(outcome.outputIncomplete());
            EXPECT_TRUE(leftAsItWas(outcome));
            EXPECT_EQ(files.calls("write"), n) << "nothing is written after a failed write";
            EXPECT_EQ(files.calls("commit"), 0) << "an incomplete output never takes the name";
        }
    }
}

TEST_P(ConvertFaults, DiskFillingUpPartWay) {
    for (const char* previous : PREVIOUS) {
        for (std::size_t room : {std::size_t{0}, std::size_t{1}, expected_.size() / 2, expected_.size() - 1}) {
            SCOPED_TRACE("room for " + std::to_string(room) + " bytes, previous '" + std::string(previous) + "'");
            plantPrevious(previous);
            FakeFileSystem files;
            files.failAfterBytes(room, FileError::NoSpace);
            const ConvertOutcome outcome = run();
            EXPECT_EQ(outcome.status, ConvertStatus::OutputIncomplete);
            EXPECT_EQ(outcome.fileError, FileError::NoSpace);
            EXPECT_LE(outcome.bytesWritten, room);
            EXPECT_TRUE(leftAsItWas(outcome));
        }
    }
}

// The sync or the rename that puts the output in place fails: the old file stays.
TEST_P(ConvertFaults, FailedCommitOfTheOutput) {
    for (const char* previous : PREVIOUS) {
        SCOPED_TRACE(std::string("previous '") + previous + "'");
        plantPrevious(previous);
        FakeFileSystem files;
        files.failAt("commit", 1, FileError::IoError);
        const ConvertOutcome outcome = run();
        EXPECT_EQ(outcome.status, ConvertStatus::OutputIncomplete);
        EXPECT_EQ(outcome.fileError, FileError::IoError);
        EXPECT_EQ(outcome.bytesWritten, expected_.size()) << "everything was written before the commit";
        EXPECT_TRUE(leftAsItWas(outcome));
    }
}

// A whole conversion replaces yesterday's output with exactly the new bytes.
TEST_P(ConvertFaults, AWholeConversionReplacesThePreviousOutput) {
    plantPrevious("yesterday's good file\r\nE007");
    const ConvertOutcome outcome = run();
    ASSERT_EQ(outcome.status, ConvertStatus::Done);
    EXPECT_EQ(TempDir::read(output_), expected_);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()), std::filesystem::directory_iterator()),
              GetParam().fromRegister != 0 ? 3 : 2)
        << "no temporary file is left";
}

TEST_P(ConvertFaults, FailedReadAtFirstMiddleAndLast) {
    int reads = 0;
    {
        FakeFileSystem counting;
        ASSERT_EQ(run().status, ConvertStatus::Done);
        reads = counting.calls("read");
    }
    ASSERT_GE(reads, 3);
    for (int n : {1, reads / 2, reads}) {
        SCOPED_TRACE("read " + std::to_string(n) + " of " + std::to_string(reads));
        FakeFileSystem files;
        files.failAt("read", n, FileError::IoError);
        plantPrevious(PREVIOUS[0]);
        const ConvertOutcome outcome = run();
        EXPECT_EQ(outcome.status, ConvertStatus::InputNotRead);
        EXPECT_EQ(outcome.fileError, FileError::IoError);
        EXPECT_TRUE(outcome.outputIncomplete());
        EXPECT_TRUE(leftAsItWas(outcome));
        EXPECT_EQ(files.calls("read"), n) << "nothing is read after a failed read";
    }
}

TEST_P(ConvertFaults, FailedOpens) {
    {
        FakeFileSystem files;
        files.failAt("open", 1, FileError::PermissionDenied);
        const ConvertOutcome outcome = run();
        EXPECT_EQ(outcome.status, ConvertStatus::InputNotOpened);
        EXPECT_EQ(outcome.fileError, FileError::PermissionDenied);
        EXPECT_FALSE(std::filesystem::exists(output_));
    }
    {
        FakeFileSystem files;
        files.failAt("open", 2, FileError::NoSpace);
        const ConvertOutcome outcome = run();
        EXPECT_EQ(outcome.status, ConvertStatus::OutputNotCreated);
        EXPECT_EQ(outcome.fileError, FileError::NoSpace);
        EXPECT_EQ(files.calls("write"), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Jobs, ConvertFaults, ::testing::ValuesIn(JOBS),
                         [](const ::testing::TestParamInfo<Job>& param) { return std::string(param.param.name); });

// The exports reduce a failed write to 0.
TEST(ConvertFaultsExport, FailedWriteGivesZero) {
    tabload::LineFilter saved = tabload::lineFilter;
    tabload::setLineFilter(-1, 0, "");
    TempDir dir;
    const std::string in = dir.write("in.txt", "AB\r\n");
    const std::string out = dir.file("out.txt");
    for (int framed : {0, 1}) {
        FakeFileSystem files;
        files.failAt("write", 0, FileError::NoSpace);
        EXPECT_EQ(tabload::convertADS(in.c_str(), out.c_str(), 0, framed, 7, 10, ""), 0);
        EXPECT_EQ(tabload::convertADSNew(in.c_str(), out.c_str(), 1, framed, 0, 0, "", -1, 0, ""), 0);
    }
    tabload::lineFilter = saved;
}

}  // namespace
