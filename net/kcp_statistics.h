#pragma once
// Per-conversation KCP statistics: which sequence numbers went out, which came back acknowledged, with
// their round-trip times and retransmission time-outs, reduced to a few figures for the scripts.
//
// The update thread records, the main thread reads; every statistic type has its own lock. Each map
// keeps at most the last MAX_SAMPLES sequence numbers (the oldest entry goes first), so a long battle
// does not grow memory or the cost of a reduction without bound.

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>

namespace Framework {

class KcpStatistics {
public:
    static constexpr int32_t StatTypeUp = 0;
    static constexpr int32_t StatTypeDown = 1;
    static constexpr int32_t StatTypeRtt = 2;
    static constexpr int32_t StatTypeRto = 3;

    static constexpr int32_t MathTypeAverage = 0;
    static constexpr int32_t MathTypeTotal = 1;
    static constexpr int32_t MathTypeMax = 2;
    static constexpr int32_t MathTypeDeviation = 3;
    static constexpr int32_t MathTypeVariance = 4;

    static constexpr size_t MAX_SAMPLES = 10000;

    // A datagram of a data flush whose first segment carried sn.
    void Upload(int32_t sn);
    // An acknowledgement of sn with its round-trip time and the time-out after the estimate.
    void Download(int32_t sn, int32_t rtt, int32_t rto);

    // Reductions of one type; an unknown type or an empty map gives 0.
    int32_t GetTotal(int32_t type) const;
    float GetAverage(int32_t type) const;
    int32_t GetMax(int32_t type) const;
    int32_t GetMiddle(int32_t type) const;
    double GetDeviation(int32_t type) const;
    double GetVariance(int32_t type) const;
    // mathType 0 average, 1 total, 2 max, 3 deviation, 4 variance; anything else 0.
    double GetValue(int32_t statType, int32_t mathType) const;
    // "upTotal_downTotal_upMax_rttAvg_rttMiddle_rttDev_rttVar_rtoAvg_rtoMiddle_rtoDev_rtoVar".
    std::string GetSerial() const;

private:
    struct Series {
        mutable std::mutex lock;
        std::unordered_map<int32_t, int32_t> values;
        std::deque<int32_t> order;  // keys, oldest first
    };

    void Add(int32_t type, int32_t sn, int32_t delta);
    void Set(int32_t type, int32_t sn, int32_t value);
    static void Remember(Series& series, int32_t sn);
    std::deque<int32_t> Snapshot(int32_t type) const;

    std::array<Series, 4> dicts;
};

} // namespace Framework
