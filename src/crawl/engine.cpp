/*
 * Turns the numbers of an engine record into the Chinese texts its list row shows; the functions
 * are pure and keep no state.
 */
#include "crawl/engine.h"

namespace torvane {

std::string GetStatusText(int zt) {
    switch (zt) {
        case kStatusWaiting:
            return "待搜索";
        case kStatusSearching:
            return "搜索中";
        case kStatusPaused:
            return "搜索暂停";
        case kStatusDone:
            return "搜索完成";
        default:
            return {};
    }
}

std::string SearchingText(int urlIndex) {
    return urlIndex == 0 ? std::string("搜索中") : "搜索中[" + std::to_string(urlIndex) + "]";
}

std::string PagesText(int wcpage, int pageCount, bool keywordList) {
    // With wcpage 3 and pageCount 1 the keyword list shows "3/未知", the category list "3/1".
    if (keywordList && pageCount <= 1)
        return std::to_string(wcpage) + "/未知";
    return std::to_string(wcpage) + "/" + std::to_string(pageCount);
}

}  // namespace torvane
