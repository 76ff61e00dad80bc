/*
 * Feeds hand-picked samples to KcpStatistics and checks the reductions and the text built from
 * them, then checks which log levels KcpLogger lets through. Samples are keyed by sequence number:
 * Upload and Download count repeats, and Download also stores rtt and rto. The statistics tests
 * build their own object, while the logger test changes a process-wide switch.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "core/clogger.h"
#include "net/kcp_logger.h"
#include "net/kcp_statistics.h"

using namespace Framework;

TEST(KcpStatistics, NewConversationTextIsElevenZeros) {
    KcpStatistics stat;
    EXPECT_EQ(stat.GetSerial(), "0_0_0_0.00_0_0.00_0.00_0.00_0_0.00_0.00");
    for (int type = 0; type < 4; ++type)
        for (int math = 0; math < 5; ++math) EXPECT_EQ(stat.GetValue(type, math), 0.0);
}

TEST(KcpStatistics, Reductions) {
    KcpStatistics stat;
    const int rtts[] = {10, 20, 30, 40};
    for (int i = 0; i < 4; ++i) stat.Download(i, rtts[i], 1000 + 500 * i);
    EXPECT_FLOAT_EQ(stat.GetAverage(KcpStatistics::StatTypeRtt), 25.0f);
    EXPECT_EQ(stat.GetMiddle(KcpStatistics::StatTypeRtt), 30);  // index count / 2
    // Mean absolute distance from the average 25: (15 + 5 + 5 + 15) / 4 = 10.
    EXPECT_DOUBLE_EQ(stat.GetDeviation(KcpStatistics::StatTypeRtt), 10.0);
    // The root is taken before dividing by the count: the squares 225 + 25 + 25 + 225 make 500, so
    // the result is about 5.59.
    EXPECT_DOUBLE_EQ(stat.GetVariance(KcpStatistics::StatTypeRtt), std::sqrt(500.0) / 4);
    // An unknown reduction or type reads as 0 instead of failing.
    EXPECT_EQ(stat.GetValue(2, 7), 0.0);
    EXPECT_EQ(stat.GetValue(9, 1), 0.0);

    // The last acknowledgement of a sequence number sets its rtt and rto; each one counts as a download.
    stat.Download(0, 10, 1750);
    // Total sums the counts, 2 + 1 + 1 + 1, while max is the highest count of one sequence number,
    // here 2 for number 0.
    EXPECT_EQ(stat.GetTotal(KcpStatistics::StatTypeDown), 5);
    EXPECT_EQ(stat.GetMax(KcpStatistics::StatTypeDown), 2);

    stat.Upload(5);
    stat.Upload(5);
    stat.Upload(6);
    EXPECT_EQ(stat.GetTotal(KcpStatistics::StatTypeUp), 3);
    EXPECT_EQ(stat.GetMax(KcpStatistics::StatTypeUp), 2);

    // rto values 1750, 1500, 2000, 2500: thousands are grouped in the text.
    EXPECT_EQ(stat.GetSerial(), "3_5_2_25.00_30_10.00_5.59_1,937.50_2000_312.50_184.88");
}

TEST(KcpStatistics, MapsKeepOnlyTheLatestSamples) {
    KcpStatistics stat;
    for (int sn = 0; sn < static_cast<int>(KcpStatistics::MAX_SAMPLES) + 5; ++sn) stat.Upload(sn);
    EXPECT_EQ(stat.GetTotal(KcpStatistics::StatTypeUp), static_cast<int>(KcpStatistics::MAX_SAMPLES));
    stat.Upload(KcpStatistics::MAX_SAMPLES + 4);  // a kept one counts on
    EXPECT_EQ(stat.GetMax(KcpStatistics::StatTypeUp), 2);
    stat.Upload(0);  // dropped long ago: starts again at 1
    // Number 0 pushes out an entry counted once, so the total stays one above the limit, the extra
    // one being the repeat above.
    EXPECT_EQ(stat.GetTotal(KcpStatistics::StatTypeUp), static_cast<int>(KcpStatistics::MAX_SAMPLES) + 1);
}

TEST(KcpLogger, OnlyInfoLinesPassAndOnlyWithTheInfoSwitch) {
    // The switch is static, so it is put back at the end for later tests; EXPECT failures do not
    // return early and skip that.
    const bool saved = CLogger::enableLog;
    CLogger::enableLog = true;
    EXPECT_TRUE(KcpLogger::IsLogEnabled(KcpLogger::Info));
    EXPECT_FALSE(KcpLogger::IsLogEnabled(KcpLogger::Statistics));
    EXPECT_FALSE(KcpLogger::IsLogEnabled(KcpLogger::Verbose));
    CLogger::enableLog = false;
    EXPECT_FALSE(KcpLogger::IsLogEnabled(KcpLogger::Info));
    CLogger::enableLog = saved;
}
