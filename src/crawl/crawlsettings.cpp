/*
 * Turns the stored settings into the limits of a search, passing most values on unchanged.
 */
#include "crawl/crawlsettings.h"

#include <algorithm>

#include "store/settings.h"

namespace torvane {

CrawlSettings CrawlSettingsFrom(const SettingsValues& s) {
    CrawlSettings c;
    c.maxThread = s.maxThread;
    c.maxSearch = s.maxSearch;
    // Negative values become 0, which switches saving by size, or by time below, off.
    c.autoSaveRows = std::max(0, s.autoSaveCount);
    c.autoSaveSeconds = std::max(0, s.autoSaveSeconds);
    c.pauseRule = s.qyslxz;
    c.pauseEvery = s.searchSLXZ;
    c.pauseSeconds = s.searchTopSecond;
    c.timeoutSeconds = s.searchTimeOut;
    c.maxPageMB = s.maxPageMB;
    c.hostConnections = s.hostConnections;
    c.hostPauseMs = s.hostPauseMs;
    return c;
}

}  // namespace torvane
