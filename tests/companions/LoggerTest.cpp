// The shared logger: silent until enabled, and the capture that tests read log lines from.
#include <gtest/gtest.h>

#include <sstream>

#include "companions/Logger.h"
#include "orvane/core/platform/ILogger.h"

namespace {

TEST(Logger, OneSharedLoggerSilentUntilEnabled) {
    ILogger* logger = CLoggerFactory::GetLogger();
    ASSERT_NE(logger, nullptr);
    EXPECT_EQ(logger, CLoggerFactory::GetLogger());
    EXPECT_FALSE(logger->IsEnabled());
    EXPECT_FALSE(logger->IsEnabled(2));

    std::vector<std::wstring> sunk;
    orvane::SetLogSink([&](int, const std::wstring& text) { sunk.push_back(text); });
    logger->Log(0, L"dropped while disabled");
    orvane::EnableLogging(true);
    EXPECT_TRUE(logger->IsEnabled(0));
    logger->Log(0, L"kept");
    orvane::EnableLogging(false);
    orvane::SetLogSink(nullptr);
    EXPECT_EQ(sunk, std::vector<std::wstring>{L"kept"});
}

TEST(Logger, CaptureTakesTextsAndStreamsAndRestoresTheState) {
    ILogger* logger = CLoggerFactory::GetLogger();
    {
        orvane::LogCapture capture;
        EXPECT_TRUE(logger->IsEnabled());
        logger->Log(2, L"CommonAlgoNuc::Meas_new_Y:: GenPattern ret false");
        std::wostringstream dump;
        dump << L"row " << 1 << L"\t" << 2.5;
        logger->LogStream(0, dump);
        ASSERT_EQ(capture.Lines().size(), 2u);
        EXPECT_EQ(capture.Lines()[0].level, 2);
        EXPECT_EQ(capture.Lines()[1].text, L"row 1\t2.5");
        EXPECT_TRUE(capture.Contains(L"GenPattern ret false"));
        EXPECT_EQ(capture.Count(L"row"), 1u);
        {
            // A disabled capture still sees fixed lines, which callers write without asking.
            orvane::LogCapture inner(false);
            EXPECT_FALSE(logger->IsEnabled());
            logger->Log(0, L"fixed line");
            EXPECT_TRUE(inner.Contains(L"fixed line"));
        }
        EXPECT_TRUE(logger->IsEnabled());
        EXPECT_FALSE(capture.Contains(L"fixed line"));
    }
    EXPECT_FALSE(logger->IsEnabled());
}

}  // namespace
