/*
 * Turns the cost statistics of codec stages into log fragments and into one indicator. The
 * interval functions read a stage's recent history, the others its whole history.
 */
#include "ffmpeg_native/codeccosts.h"

#include <cstdio>

namespace {

// Longer text is cut off by snprintf at 127 characters, so a long label can cost the figures
// behind it.
constexpr size_t kMaxTextSize = 128;

}  // namespace

std::string intervalCosts(const char* label, const CostTimeMetrix& stage) {
    char text[kMaxTextSize];
    std::snprintf(text, sizeof text, "%s%d, %.1f; ", label, stage.recentHistory.max(), stage.recentHistory.median());
    return text;
}

std::string intervalTotalCosts(const LMCodecCostTimeMetrix& metrix) {
    const auto& costs = metrix.total.recentHistory;
    char text[kMaxTextSize];
    std::snprintf(text, sizeof text, "total: %d, %.1f, %.1f; ", costs.max(), costs.median(), costs.avg());
    return text;
}

std::string intervalCostsIfActive(const char* label, const CostTimeMetrix& stage) {
    return stage.isActive() ? intervalCosts(label, stage) : std::string();
}

std::string historyCosts(const char* name, const CostTimeMetrix& stage) {
    char text[kMaxTextSize];
    std::snprintf(text, sizeof text, " %s: %d,%d,%.1f,%.1f;", name, stage.historyMin(), stage.historyMax(),
                  stage.historyAverage(), stage.historyMedian());
    return text;
}

QRVPublicIndicator pictureTransferCosts(const LMCodecCostTimeMetrix& metrix) {
    // A single conversion is enough to leave the copies out of the figures; the two are never
    // mixed.
    const CostTimeMetrix& stage = metrix.conv.historyCount() > 0 ? metrix.conv : metrix.copy;
    QRVPublicIndicator indicator;
    // Without any history the indicator keeps its default values, and no statistics are asked of
    // an empty stage.
    if (stage.historyCount() == 0) return indicator;
    indicator.median = stage.historyMedian();
    indicator.average = stage.historyAverage();
    indicator.min = stage.historyMin();
    indicator.max = stage.historyMax();
    return indicator;
}
