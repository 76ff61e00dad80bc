/*
 * Records per-sequence-number values in four series and reduces them on demand. Upload and
 * Download write through Add and Set, which take the lock of the series and call Remember for a
 * new key to keep it bounded. Readers copy the values out through Snapshot and calculate on the
 * copy, so a recording thread waits for the copy but not for the arithmetic. GetValue and
 * GetSerial combine the single reductions.
 */
#include "net/kcp_statistics.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>
#include <string>
#include <vector>

#include "net/kcp_logger.h"

namespace Framework {

namespace {

bool ValidType(int32_t type) { return type >= 0 && type < 4; }

float AverageOf(const std::vector<int32_t>& values) {
    if (values.empty()) return 0.0f;
    float sum = 0.0f;
    for (int32_t v : values) sum += static_cast<float>(v);
    return sum / static_cast<float>(values.size());
}

// Two decimals with thousands grouping: 1234.5 -> "1,234.50".
std::string Grouped(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f", value);
    std::string s = text;
    const bool negative = !s.empty() && s[0] == '-';
    // The sign is set aside before grouping; counted as a digit, it would turn -123.00 into
    // "-,123.00".
    const size_t start = negative ? 1 : 0;
    const size_t point = s.find('.');
    std::string whole = s.substr(start, point - start);
    std::string grouped;
    for (size_t i = 0; i < whole.size(); ++i) {
        // A comma goes in where the digits left are a multiple of three: in 1234567 that is before
        // index 1 (six left) and index 4 (three left), giving 1,234,567.
        if (i > 0 && (whole.size() - i) % 3 == 0) grouped += ',';
        grouped += whole[i];
    }
    return (negative ? "-" : "") + grouped + s.substr(point);
}

} // namespace

// The caller holds series.lock and has just inserted sn as a new key. Order and values must hold
// the same keys: an sn queued twice would have its value erased while a later entry still names
// it.
void KcpStatistics::Remember(Series& series, int32_t sn) {
    series.order.push_back(sn);
    if (series.order.size() > MAX_SAMPLES) {
        series.values.erase(series.order.front());
        series.order.pop_front();
    }
}

// Counts up: an sn uploaded three times holds 3, so the maximum of the upload series is the
// highest count for one sn. The type indexes the array unchecked and must be 0 to 3. A repeated sn
// keeps its old place in the eviction order.
void KcpStatistics::Add(int32_t type, int32_t sn, int32_t delta) {
    Series& series = dicts[static_cast<size_t>(type)];
    std::lock_guard guard(series.lock);
    auto [it, inserted] = series.values.try_emplace(sn, 0);
    it->second += delta;
    if (inserted) Remember(series, sn);
}

// Unlike Add, a repeated sn overwrites its value, so the latest measurement stands.
void KcpStatistics::Set(int32_t type, int32_t sn, int32_t value) {
    Series& series = dicts[static_cast<size_t>(type)];
    std::lock_guard guard(series.lock);
    auto [it, inserted] = series.values.insert_or_assign(sn, value);
    (void)it;
    if (inserted) Remember(series, sn);
}

void KcpStatistics::Upload(int32_t sn) {
    if (KcpLogger::IsLogEnabled(KcpLogger::Statistics))
        KcpLogger::Log("KcpStatistcs", "Upload sn:" + std::to_string(sn), KcpLogger::Statistics);
    Add(StatTypeUp, sn, 1);
}

void KcpStatistics::Download(int32_t sn, int32_t rtt, int32_t rto) {
    if (KcpLogger::IsLogEnabled(KcpLogger::Statistics))
        KcpLogger::Log("KcpStatistcs",
                       "Download sn:" + std::to_string(sn) + " rtt:" + std::to_string(rtt) + " rto:" + std::to_string(rto),
                       KcpLogger::Statistics);
    // Three separate locks, one after another: a reader in between can see the acknowledgement
    // counted before its times are stored.
    Add(StatTypeDown, sn, 1);
    Set(StatTypeRtt, sn, rtt);
    Set(StatTypeRto, sn, rto);
}

std::deque<int32_t> KcpStatistics::Snapshot(int32_t type) const {
    std::deque<int32_t> out;
    if (!ValidType(type)) return out;
    const Series& series = dicts[static_cast<size_t>(type)];
    std::lock_guard guard(series.lock);
    // The map has no defined order, so the copy is not in order of arrival; GetMiddle therefore
    // sorts.
    for (const auto& [sn, value] : series.values) out.push_back(value);
    return out;
}

int32_t KcpStatistics::GetTotal(int32_t type) const {
    const auto values = Snapshot(type);
    const int64_t sum = std::accumulate(values.begin(), values.end(), int64_t{0});
    return static_cast<int32_t>(sum);
}

float KcpStatistics::GetAverage(int32_t type) const {
    const auto values = Snapshot(type);
    return AverageOf({values.begin(), values.end()});
}

int32_t KcpStatistics::GetMax(int32_t type) const {
    // Starting at 0 also makes 0 the lowest possible result.
    int32_t best = 0;
    for (int32_t v : Snapshot(type)) best = std::max(best, v);
    return best;
}

int32_t KcpStatistics::GetMiddle(int32_t type) const {
    const auto snapshot = Snapshot(type);
    if (snapshot.empty()) return 0;
    std::vector<int32_t> values(snapshot.begin(), snapshot.end());
    std::sort(values.begin(), values.end());
    // With an even count this takes the upper of the two middle values: 10, 20, 30, 40 gives index
    // 2, so 30.
    return values[values.size() / 2];
}

// The mean absolute distance from the average: for 10, 20, 60 the average is 30, the distances 20,
// 10 and 30, the result 20.
double KcpStatistics::GetDeviation(int32_t type) const {
    const auto snapshot = Snapshot(type);
    if (snapshot.empty()) return 0.0;
    const std::vector<int32_t> values(snapshot.begin(), snapshot.end());
    const float average = AverageOf(values);
    double sum = 0.0;
    for (int32_t v : values) sum += std::fabs(static_cast<float>(v) - average);
    return sum / static_cast<double>(values.size());
}

double KcpStatistics::GetVariance(int32_t type) const {
    const auto snapshot = Snapshot(type);
    if (snapshot.empty()) return 0.0;
    const std::vector<int32_t> values(snapshot.begin(), snapshot.end());
    const float average = AverageOf(values);
    double sum = 0.0;
    for (int32_t v : values) {
        const float d = static_cast<float>(v) - average;
        sum += d * d;
    }
    return std::sqrt(sum) / static_cast<double>(values.size());
}

double KcpStatistics::GetValue(int32_t statType, int32_t mathType) const {
    switch (mathType) {
    case MathTypeAverage: return GetAverage(statType);
    case MathTypeTotal: return GetTotal(statType);
    case MathTypeMax: return GetMax(statType);
    case MathTypeDeviation: return GetDeviation(statType);
    case MathTypeVariance: return GetVariance(statType);
    default: return 0.0;
    }
}

std::string KcpStatistics::GetSerial() const {
    // The position of each figure is its only label, so the order must stay as it is. Each call
    // takes its own snapshot, so figures may differ by samples recorded in between.
    const std::string parts[] = {
        std::to_string(GetTotal(StatTypeUp)),      std::to_string(GetTotal(StatTypeDown)),
        std::to_string(GetMax(StatTypeUp)),        Grouped(GetAverage(StatTypeRtt)),
        std::to_string(GetMiddle(StatTypeRtt)),    Grouped(GetDeviation(StatTypeRtt)),
        Grouped(GetVariance(StatTypeRtt)),         Grouped(GetAverage(StatTypeRto)),
        std::to_string(GetMiddle(StatTypeRto)),    Grouped(GetDeviation(StatTypeRto)),
        Grouped(GetVariance(StatTypeRto)),
    };
    std::string out;
    for (const auto& p : parts) {
        if (!out.empty()) out += '_';
        out += p;
    }
    return out;
}

} // namespace Framework
