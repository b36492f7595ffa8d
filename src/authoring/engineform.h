// The engine editor's rules: what it shows for a new or an existing engine, the checks on "确定" in
// their order, and what it stores. The editor window only moves values between its controls and an
// EngineForm; the command line's "engines set" applies the same rules to one column.
#pragma once

#include <QString>

#include <optional>
#include <vector>

#include "store/store.h"

namespace torvane {

// The upper page of the main window an editor was opened from.
enum class EnginePage : int { Category = 0, Keyword = 1 };

// Limits of the editor's fields, in characters.
inline constexpr int kEngineNameLimit = 30;
inline constexpr int kEngineNoteLimit = 250;
inline constexpr int kIndexUrlLimit = 250;
inline constexpr int kCookieLimit = 250;
inline constexpr int kTemplateLimit = 1500;

// The encodings offered by "网站编码：", in the order of their index (column bm).
const std::vector<QString>& EncodingChoices();

// One row of the template list lstCom: a company field of table fieldcaption (tablename "cominfo")
// and the template being edited.
struct TemplateRow {
    int captionId = 0;  // fieldcaption id
    CompanyField field = CompanyField::Name;
    QString column;    // fieldname: the engine column holding the template
    QString caption;   // fieldcaption, shown under "字段名称"
    QString keywords;  // keyword: the comma-separated keyword list of the field-template proposal
    QString text;      // the template
    bool operator==(const TemplateRow&) const = default;
};

// The rows of the template list: the "cominfo" rows of fieldcaption in id order, each with an empty
// template. A row whose fieldname is not the template column of a company field (compared without
// regard to case) cannot be stored and is left out.
std::vector<TemplateRow> TemplateRowsOf(const std::vector<FieldCaptionRow>& captions);

// What the editor's controls hold.
struct EngineForm {
    int kind = 0;                // 0 "按分类搜索", 1 "按关键字搜索"
    QString name;                // "引 擎  名 称："
    int encoding = 0;            // "网站编码：" item index; -1 when none is chosen
    QString note;                // "引 擎  说 明："
    QString indexUrl;            // "网站分类页面："
    QString listUrl;             // "企业列表模板："
    QString listTemplate;        // "企业页面模板："
    QString pageCount;           // "页面数量：" (digits, may be empty)
    QString pageParam;           // "页面参数："
    QString startPage;           // "起始页面：" (digits, may be empty)
    bool referer = false;        // "启用Referer支持"
    bool pageNoReferer = false;  // "页面不启用"
    QString cookie;              // "Cookies:"
    std::vector<TemplateRow> templates;
    bool operator==(const EngineForm&) const = default;
};

// The form for a new engine: the kind of the page, encoding "简体中文", empty fields, the rows with
// empty templates.
EngineForm NewEngineForm(EnginePage page, std::vector<TemplateRow> rows);
// The form of a stored engine: its columns, each row with the engine's template of its field (the
// company-name template as loadDefinition deciphered it). An encoding outside the choices leaves
// none chosen.
EngineForm FormOfDefinition(const EngineDefinition& definition, std::vector<TemplateRow> rows);

// The field a refused check concerns.
enum class EngineFormField { Name, ListUrl, StartPage, PageCount, ListTemplate, Template };
struct EngineFormRefusal {
    QString message;
    EngineFormField field;
    int templateRow = -1;  // Template: the row of form.templates
    bool operator==(const EngineFormRefusal&) const = default;
};
// The checks on "确定", in their order; nullopt when the form can be stored.
// 1. trimmed name empty: "引擎名称不能为空"; 2. trimmed list-page addresses empty: "企业列表模板不能为空";
// 3. opened from the category page with "按分类搜索" chosen, and the start page not smaller than the
// page count (an empty number reads as 0): "起始页面必须小于最大页面" (a keyword engine's page count
// is hidden and read from the site, so it is not compared); 4. "按分类搜索" with an empty page count:
// "页面数量不能为空"; 5. a regular expression of the list template, then of a row's template, that
// does not compile: "企业页面模板无效：" or "<caption>的采集模板无效：", the expression and the reason.
// opened is the form as the editor showed a stored engine; with it, checks 3 and 5 look only at what
// was changed since: a crawl that walked every page leaves the start page equal to the page count,
// and a value the user did not touch is not the user's mistake to correct.
std::optional<EngineFormRefusal> CheckEngineForm(const EngineForm& form, EnginePage page,
                                                 const EngineForm* opened = nullptr);

// What the editor was opened for.
struct EditorTarget {
    EnginePage page = EnginePage::Category;
    // New engine: the category of the selected node (an industry id in hy or a region id in dq);
    // ids below 1 file the engine under no category.
    int hy = 0;
    int dq = 0;
    // Edited engine: the engine as stored (nullopt for a new engine).
    std::optional<EngineDefinition> stored;
};

// The definition the editor stores for a form it accepted: names and addresses trimmed, both list
// columns the same text, the encoding (kept as stored when none is chosen), the templates of the rows.
// "按分类搜索": the page count, no page-count rule, kind 0. "按关键字搜索": page count 1 for a new
// engine (an edited one keeps its own), the page-count rule, kind 1.
EngineDefinition DefinitionOfForm(const EngineForm& form, const EditorTarget& target);

// Stores the form as the editor does on "确定" (after CheckEngineForm accepted it): a new engine is
// inserted and its id returned; an edited one is updated (its id returned; an error when it no longer
// exists).
Result<int> StoreEngineForm(EngineStore& store, const EngineForm& form, const EditorTarget& target);

// --- one column at a time (torvane-cli engines set) ---

// Sets one column of an engine by the editor's rules: the value goes into the form the editor would
// show, the form must pass the editor's checks (as if opened from the engine's own page) and the
// editor's limits, and it is stored as the editor stores it. Columns: name, note, bm (0 to 3),
// indexurl, tableurl, tabletemplate, pagecount, pagecs, wcpage, refererbz and PageNorefererbz (0 or
// 1), cookie, and the template columns of the template list; compared without regard to case.
// The refusal's text is the editor's message where the editor refuses.
struct ColumnSetOutcome {
    Status status;    // a store failure
    QString refusal;  // why the value was refused; empty when it was stored
    bool noEngine = false;
};
ColumnSetOutcome SetEngineColumn(EngineStore& store, int engineId, const QString& column,
                                 const QString& value);

// Every column of an engine row as "engines show" prints it: in the table's order, a null value as
// empty text, the company-name template deciphered with the key (as stored when it is not
// enciphered text).
std::vector<std::pair<QString, QString>> ShownEngineColumns(const EngineColumns& row,
                                                            const std::string& engineTemplateKey);

// A value on one line: every carriage return written as "\r" and every line feed as "\n".
QString OneLine(const QString& value);

}  // namespace torvane
