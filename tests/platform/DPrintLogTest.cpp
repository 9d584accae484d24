/*
 * Drives the process-wide print log through its two outputs, a replaceable sink and standard error
 * with a level threshold. Since the instance is shared, the fixture puts both back to off after
 * each test, so settings from one test cannot leak into the next.
 */
#include "platform/DPrintLog.h"

#include "support/StderrCapture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class DPrintLogTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        nbase::DPrintLog::instance().SetSink({});
        nbase::DPrintLog::instance().SetStderrLevel(nbase::DPrintLog::kStderrOff);
    }
};

}  // namespace

TEST_F(DPrintLogTest, SinkReceivesEveryFieldAndTheFormattedMessage)
{
    std::vector<nbase::DLogRecord> records;
    // The sink holds a reference to the local vector, so it must be removed before the vector goes
    // out of scope.
    nbase::DPrintLog::instance().SetSink([&](const nbase::DLogRecord& r) { records.push_back(r); });
    nbase::DPrintLog::instance().Log("Entity\\RTSPEntityVtCall", 321, "VTKIT::CRTSPEntityVtCall::StartVtCall", "", 6,
        "[VCAL] start failed %d, %s", -3, "audio");
    nbase::DPrintLog::instance().SetSink({});
    // Logged without a sink; the count of 1 below proves that this record went nowhere.
    nbase::DPrintLog::instance().Log("x", 1, "f", "", 6, "after removal");

    ASSERT_EQ(1u, records.size());
    EXPECT_EQ("Entity\\RTSPEntityVtCall", records[0].file);
    EXPECT_EQ(321, records[0].line);
    EXPECT_EQ("VTKIT::CRTSPEntityVtCall::StartVtCall", records[0].function);
    EXPECT_EQ("", records[0].tag);
    EXPECT_EQ(6, records[0].level);
    EXPECT_EQ("[VCAL] start failed -3, audio", records[0].message);
}

TEST_F(DPrintLogTest, LongMessageIsKeptWhole)
{
    std::string message;
    nbase::DPrintLog::instance().SetSink([&](const nbase::DLogRecord& r) { message = r.message; });
    const std::string text(3000, 'a');
    // The result is 3001 characters, the 3000 from the argument plus the bar, which shows that
    // nothing is cut at the end.
    nbase::DPrintLog::instance().Log("f", 1, "g", "", 4, "%s|", text.c_str());
    EXPECT_EQ(text + "|", message);
}

TEST_F(DPrintLogTest, StderrIsSilentByDefaultAndShowsLevelsFromTheChosenOne)
{
    nbase::DPrintLog& log = nbase::DPrintLog::instance();
    StderrCapture silent;
    log.Log("Base\\RTSPBaseUnit", 10, "VTKIT::CRTSPBaseUnit::bindLocalPort", "", 6, "bind failed");
    EXPECT_EQ("", silent.Take());

    log.SetStderrLevel(4);
    // Take has already restored the real standard error, so this second capture saves the right
    // descriptor.
    StderrCapture shown;
    log.Log("Base\\RTSPBaseUnit", 11, "VTKIT::CRTSPBaseUnit::bindLocalPort", "", 2, "statistics");
    log.Log("Base\\RTSPBaseUnit", 12, "VTKIT::CRTSPBaseUnit::bindLocalPort", "", 4, "notice\n");
    log.Log("Base\\RTSPBaseUnit", 13, "VTKIT::CRTSPBaseUnit::bindLocalPort", "", 6, "failure %d", 7);
    // With the threshold at 4, level 2 is dropped while 4 and 6 appear. The notice brings its own
    // newline and the failure does not, yet both end in exactly one.
    EXPECT_EQ("vtkit[4] Base\\RTSPBaseUnit:12 VTKIT::CRTSPBaseUnit::bindLocalPort: notice\n"
              "vtkit[6] Base\\RTSPBaseUnit:13 VTKIT::CRTSPBaseUnit::bindLocalPort: failure 7\n",
        shown.Take());
}
