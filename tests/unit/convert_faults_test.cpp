// The register conversion when the file system fails it: every open, read, write and
// close made to fail at its first, a middle and its last call. A conversion that did not
// write its whole output gives 0 and says why; what was written before the failure is a
// beginning of the right output, never a file with a gap.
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

    // The output ends early and holds a beginning of the right bytes, as many as written.
    ::testing::AssertionResult cutShort(const ConvertOutcome& outcome) {
        const std::string written = TempDir::read(output_);
        if (outcome.result() != 0) return ::testing::AssertionFailure() << "result 1";
        if (written.size() != outcome.bytesWritten) {
            return ::testing::AssertionFailure()
                   << written.size() << " bytes on disk, " << outcome.bytesWritten << " told";
        }
        if (written.size() >= expected_.size()) return ::testing::AssertionFailure() << "the output is whole";
        if (expected_.compare(0, written.size(), written) != 0) {
            return ::testing::AssertionFailure() << "the output is not a beginning of the right one";
        }
        return ::testing::AssertionSuccess();
    }

    TempDir dir_;
    std::string input_;     // the file converted
    std::string output_;    // where it goes
    std::string expected_;  // the output of a conversion that nothing failed

private:
    tabload::LineFilter saved_;
};

TEST_P(ConvertFaults, FailedWriteAtFirstMiddleAndLast) {
    int writes = 0;
    {
        FakeFileSystem counting;
        ASSERT_EQ(run().status, ConvertStatus::Done);
        writes = counting.calls("write");
    }
    ASSERT_GE(writes, 3);
    for (int n : {1, writes / 2, writes}) {
        SCOPED_TRACE("write " + std::to_string(n) + " of " + std::to_string(writes));
        FakeFileSystem files;
        files.failAt("write", n, FileError::NoSpace);
        const ConvertOutcome outcome = run();
        EXPECT_EQ(outcome.status, ConvertStatus::OutputIncomplete);
        EXPECT_EQ(outcome.fileError, FileError::NoSpace);
        EXPECT_TRUE(outcome.outputIncomplete());
        EXPECT_TRUE(cutShort(outcome));
        EXPECT_EQ(files.calls("write"), n) << "nothing is written after a failed write";
    }
}

TEST_P(ConvertFaults, DiskFillingUpPartWay) {
    for (std::size_t room : {std::size_t{0}, std::size_t{1}, expected_.size() / 2, expected_.size() - 1}) {
        SCOPED_TRACE("room for " + std::to_string(room) + " bytes");
        FakeFileSystem files;
        files.failAfterBytes(room, FileError::NoSpace);
        const ConvertOutcome outcome = run();
        EXPECT_EQ(outcome.status, ConvertStatus::OutputIncomplete);
        // The bytes that fitted of the failed write are on disk but not counted as written.
        const std::string written = TempDir::read(output_);
        EXPECT_EQ(written.size(), room);
        EXPECT_EQ(expected_.compare(0, written.size(), written), 0);
    }
}

TEST_P(ConvertFaults, FailedCloseOfTheOutput) {
    FakeFileSystem files;
    files.failAt("close", 1, FileError::IoError);
    const ConvertOutcome outcome = run();
    EXPECT_EQ(outcome.status, ConvertStatus::OutputIncomplete);
    EXPECT_EQ(outcome.fileError, FileError::IoError);
    EXPECT_EQ(outcome.result(), 0);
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
        const ConvertOutcome outcome = run();
        EXPECT_EQ(outcome.status, ConvertStatus::InputNotRead);
        EXPECT_EQ(outcome.fileError, FileError::IoError);
        EXPECT_TRUE(outcome.outputIncomplete());
        EXPECT_EQ(outcome.result(), 0);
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
