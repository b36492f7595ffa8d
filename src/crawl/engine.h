// The texts the engine lists show for an engine record.
#pragma once

#include <string>

#include "store/engine.h"

namespace torvane {

// List texts of the status values: "待搜索", "搜索中", "搜索暂停", "搜索完成"; empty for others.
std::string GetStatusText(int zt);

// Status text while an engine walks list URL urlIndex: "搜索中", or "搜索中[n]" from the second URL on.
std::string SearchingText(int urlIndex);

// The "页面数量" text: wcpage "/" PAGECOUNT; in the keyword list wcpage "/未知" unless PAGECOUNT > 1.
std::string PagesText(int wcpage, int pageCount, bool keywordList);

}  // namespace torvane
