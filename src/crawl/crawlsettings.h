// The limits a search runs under, taken from the settings by both front ends in one place.
#pragma once

#include <chrono>

#include "util/regex.h"

namespace torvane {

struct SettingsValues;

struct CrawlSettings {
    int maxThread = 10;        // "MaxThread": company pages fetched at once
    int maxSearch = 5;         // "MaxSearch": engines searched at once
    int autoSaveRows = 200;    // result rows of the auto-save size; 0 for none
    int autoSaveSeconds = 10;  // results are also saved this often; 0 for never by time
    bool pauseRule = false;    // "QYSLXZ"
    int pauseEvery = 100;      // "SearchSLXZ"
    int pauseSeconds = 20;     // "SearchTopSecond"
    int timeoutSeconds = 30;   // "SearchTimeOut"
    int maxPageMB = 16;        // "MaxPageMB"; 0 or less: 16
    int hostConnections = 0;   // "HostConnections"; 0 or less: no limit
    int hostPauseMs = 0;       // "HostPauseMs"
    // What one template may spend on one page before its field is left empty (not a stored setting).
    std::chrono::milliseconds templateAllowance = regex::MatchLimits::kDefaultAllowance;
};

CrawlSettings CrawlSettingsFrom(const SettingsValues& settings);

}  // namespace torvane
