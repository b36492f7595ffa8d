// Where imported and pasted engines go, and the template copy of the engine editor's "复制".
#pragma once

#include <QString>

#include <optional>
#include <vector>

#include "authoring/categorytree.h"
#include "authoring/engineform.h"
#include "store/store.h"

namespace torvane {

// The category and kind engines are filed under when they are imported or pasted into a node.
struct EngineTarget {
    int hy = 0;
    int dq = 0;
    int bz = 0;  // the upper page shown: 0 category page, 1 keyword page
    bool operator==(const EngineTarget&) const = default;
};

// The target of a node on the page shown: an industry gives hy, a region dq, and the keyword root,
// while the keyword page is shown, dq -1 (where the keyword page lists engines of kind 1). The
// region and industry roots (id 0) take no engines; nor does the schedule root, nor the keyword
// root on the category page: engines filed there would be listed nowhere. nullopt for those.
std::optional<EngineTarget> EngineTargetOf(const TEngineSort& node, EnginePage page);

// An entry of the template copy's list: the engine's id, "," and its name.
QString EngineEntry(const EngineName& engine);
// The id of an entry (the text before its first ","); 0 when that is no id.
int EngineIdOfEntry(const QString& entry);

// "确定(&O)" of the template copy: every engine of ids gets the template of every row (as the editor
// shows it; the company-name template is stored enciphered as the editor stores it). Ids whose
// engine no longer exists are skipped. Stops at the first store failure.
struct TemplateCopyOutcome {
    int copied = 0;   // engines changed
    int skipped = 0;  // ids without an engine
    Status status;
};
TemplateCopyOutcome CopyTemplates(EngineStore& store, const std::vector<int>& ids,
                                  const std::vector<TemplateRow>& rows);

}  // namespace torvane
