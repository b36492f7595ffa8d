/*
 * Turns a stored engine definition into the texts an editor holds and back again, and decides
 * whether edited values may be stored. A form comes from NewEngineForm or FormOfDefinition, has to
 * pass CheckEngineForm, and then goes through DefinitionOfForm inside StoreEngineForm into an
 * insert or an update. StoreEngineForm checks nothing itself, so its callers run the checks first.
 * SetEngineColumn takes the same path for one named column and keeps the untouched form beside the
 * changed one, so that the checks can tell what was changed.
 */
#include "authoring/engineform.h"

#include <algorithm>

#include "crawl/match.h"
#include "util/cipher.h"

namespace torvane {
namespace {

// The number in a digits field; 0 for an empty one (or one that is no number).
int NumberOf(const QString& text) {
    bool ok = false;
    // Surrounding blanks are ignored and a sign is accepted: " 12 " gives 12 and "-3" gives -3. A
    // number outside the range of int gives 0, like any other unreadable text.
    const int n = text.trimmed().toInt(&ok);
    return ok ? n : 0;
}

// Stricter than NumberOf: "+5", "-1" and " 5" are refused, although toInt would accept them.
bool IsWholeNumber(const QString& text) {
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    }
    // Digits alone can still be too large for int: "2147483648" passes the loop and is refused
    // here.
    bool ok = false;
    text.toInt(&ok);
    return ok;
}

TemplateKind TemplateKindOf(CompanyField field) {
    return field == CompanyField::Name ? TemplateKind::CompanyName : TemplateKind::Field;
}

QString TooLong(const char* what, int limit) {
    return QStringLiteral("%1 is longer than %2 characters").arg(QLatin1String(what)).arg(limit);
}

QString InvalidTemplate(const char* what, const TemplateFault& fault) {
    // The three texts go into one arg call, which fills the placeholders in a single pass, so a
    // "%1" inside the expression is left as it is.
    return QStringLiteral("%1 is not a valid template: %2: %3")
        .arg(QLatin1String(what), QString::fromStdString(fault.expression),
             QString::fromStdString(fault.reason));
}

}  // namespace

const std::vector<QString>& EncodingChoices() {
    // The position in this list is the number stored as the engine's encoding, so reordering it
    // would change the meaning of stored engines. The refusal text for bm in SetEngineColumn names
    // the indexes 0 to 3 and has to follow the size of the list.
    static const std::vector<QString> kChoices = {QStringLiteral("简体中文"), QStringLiteral("UTF-8"),
                                                  QStringLiteral("列表UTF-8"), QStringLiteral("页面UTF-8")};
    return kChoices;
}

std::vector<TemplateRow> TemplateRowsOf(const std::vector<FieldCaptionRow>& captions) {
    // Pointers into captions, which outlives them; only the finished rows hold copies.
    std::vector<const FieldCaptionRow*> fields;
    for (const FieldCaptionRow& c : captions) {
        if (c.tableName.compare(QLatin1String("cominfo"), Qt::CaseInsensitive) == 0)
            fields.push_back(&c);
    }
    // The stable sort keeps rows with equal ids in the order they came in.
    std::stable_sort(fields.begin(), fields.end(),
                     [](const FieldCaptionRow* a, const FieldCaptionRow* b) { return a->id < b->id; });
    std::vector<TemplateRow> rows;
    for (const FieldCaptionRow* c : fields) {
        for (const CompanyFieldInfo& info : CompanyFields()) {
            // A field whose column name is empty has no template column. Without the first test, a
            // caption row with an empty column name would match it.
            if (*info.templateColumn &&
                c->templateColumn.compare(QLatin1String(info.templateColumn), Qt::CaseInsensitive) == 0) {
                rows.push_back({c->id, info.field, c->templateColumn, c->caption, c->keywords, QString()});
                break;
            }
        }
    }
    return rows;
}

EngineForm NewEngineForm(EnginePage page, std::vector<TemplateRow> rows) {
    EngineForm form;
    form.kind = page == EnginePage::Keyword ? 1 : 0;
    form.encoding = 0;
    // The rows may come with texts of another engine, so each is emptied before the form takes
    // them over.
    for (TemplateRow& row : rows)
        row.text.clear();
    form.templates = std::move(rows);
    return form;
}

EngineForm FormOfDefinition(const EngineDefinition& d, std::vector<TemplateRow> rows) {
    EngineForm form;
    // Any stored kind other than 1 is shown as 0, and DefinitionOfForm then stores it as 0.
    form.kind = d.kind == 1 ? 1 : 0;
    form.name = d.name;
    // With four choices, a stored 7 becomes -1 here; DefinitionOfForm skips a negative encoding,
    // so the stored 7 survives an edit of other fields.
    form.encoding =
        d.encoding >= 0 && d.encoding < static_cast<int>(EncodingChoices().size()) ? d.encoding : -1;
    form.note = d.note;
    form.indexUrl = d.indexUrl;
    form.listUrl = d.listUrl;
    form.listTemplate = d.listTemplate;
    // A stored 0 is shown as "0" and not as an empty field, which matters to the empty-field check
    // in CheckEngineForm.
    form.pageCount = QString::number(d.pageCount);
    form.pageParam = d.pageParam;
    form.startPage = QString::number(d.startPage);
    form.referer = d.referer;
    form.pageNoReferer = d.pageNoReferer;
    form.cookie = d.cookie;
    for (TemplateRow& row : rows)
        row.text = d.templateOf(row.field);
    form.templates = std::move(rows);
    return form;
}

std::optional<EngineFormRefusal> CheckEngineForm(const EngineForm& form, EnginePage page,
                                                 const EngineForm* opened) {
    // Tests the trimmed text because DefinitionOfForm stores the name and the addresses trimmed; a
    // name of blanks alone would otherwise be stored empty.
    if (form.name.trimmed().isEmpty())
        return EngineFormRefusal{QStringLiteral("引擎名称不能为空"), EngineFormField::Name};
    if (form.listUrl.trimmed().isEmpty())
        return EngineFormRefusal{QStringLiteral("企业列表模板不能为空"), EngineFormField::ListUrl};
    // A keyword engine's page count is read from its first result page and its field is hidden:
    // the start page is compared with the page count of category engines only.
    const bool pagesChanged = !opened || opened->kind != form.kind ||
                              NumberOf(opened->startPage) != NumberOf(form.startPage) ||
                              NumberOf(opened->pageCount) != NumberOf(form.pageCount);
    // Start 1 with count 10 passes, 10 with 10 is refused unless kind and both numbers are as in
    // opened. Two empty fields read as 0 and 0, so a new form is refused here and does not reach
    // the page-count message below.
    if (page == EnginePage::Category && form.kind == 0 && pagesChanged &&
        NumberOf(form.startPage) >= NumberOf(form.pageCount))
        return EngineFormRefusal{QStringLiteral("起始页面必须小于最大页面"), EngineFormField::StartPage};
    // Looks at the text, not the number, and does so even when the pages count as unchanged:
    // editing "0" to an empty field leaves both numbers 0, passes the check above and is refused
    // here.
    if (form.kind == 0 && form.pageCount.trimmed().isEmpty())
        return EngineFormRefusal{QStringLiteral("页面数量不能为空"), EngineFormField::PageCount};
    const auto faultText = [](const TemplateFault& fault) {
        // Both texts are filled in one pass, since expressions may contain percent signs.
        return QStringLiteral("%1\n%2").arg(QString::fromStdString(fault.expression),
                                            QString::fromStdString(fault.reason));
    };
    // An unchanged template is not tested again, so an engine stored with an expression that does
    // not compile can still have its other fields edited.
    if (!opened || opened->listTemplate != form.listTemplate) {
        if (const auto fault = FindTemplateFault(TemplateKind::List, form.listTemplate.toStdString()))
            return EngineFormRefusal{QStringLiteral("企业页面模板无效：") + faultText(*fault),
                                     EngineFormField::ListTemplate};
    }
    for (std::size_t i = 0; i < form.templates.size(); ++i) {
        const TemplateRow& row = form.templates[i];
        // Rows are matched by position, so opened and form must be built from the same rows in the
        // same order. A row beyond the end of opened counts as changed.
        if (opened && i < opened->templates.size() && opened->templates[i].text == row.text)
            continue;
        if (const auto fault = FindTemplateFault(TemplateKindOf(row.field), row.text.toStdString()))
            return EngineFormRefusal{
                // The fault text is appended after arg has run, so percent signs in the expression
                // are not taken for placeholders.
                QStringLiteral("%1的采集模板无效：").arg(row.caption) + faultText(*fault),
                EngineFormField::Template, static_cast<int>(i)};
    }
    return std::nullopt;
}

EngineDefinition DefinitionOfForm(const EngineForm& form, const EditorTarget& target) {
    EngineDefinition d;
    if (target.stored) {
        // Starting from the stored engine keeps its id and whatever else the form does not carry;
        // the lines below overwrite only what the form holds.
        d = *target.stored;
    } else {
        // At most one of the two ids is kept, and hy wins: hy 5 with dq 3 gives 5 and 0, hy 0 with
        // dq 3 gives 0 and 3, hy 0 with dq -1 gives 0 and 0.
        d.hy = target.hy > 0 ? target.hy : 0;
        d.dq = target.hy > 0 || target.dq < 1 ? 0 : target.dq;
    }
    d.name = form.name.trimmed();
    d.note = form.note;
    d.indexUrl = form.indexUrl.trimmed();
    d.listUrl = form.listUrl.trimmed();
    // Not trimmed, unlike the addresses: blanks can be a meaningful part of an expression.
    d.listTemplate = form.listTemplate;
    d.cookie = form.cookie;
    d.startPage = NumberOf(form.startPage);
    if (form.encoding >= 0)
        d.encoding = form.encoding;
    d.referer = form.referer;
    d.pageNoReferer = form.pageNoReferer;
    // Fields without a row keep the template they had in d. If two rows name the same field, the
    // later one is what gets stored.
    for (const TemplateRow& row : form.templates)
        d.templateOf(row.field) = row.text;
    if (form.kind == 0) {
        d.kind = 0;
        d.pageCount = NumberOf(form.pageCount);
        // Turning a keyword engine into a category engine drops its page parameter.
        d.pageParam.clear();
    } else {
        d.kind = 1;
        // The form's page count is ignored for this kind: an edited engine keeps the stored one, a
        // new one starts with 1.
        if (!target.stored)
            d.pageCount = 1;
        d.pageParam = form.pageParam;
    }
    return d;
}

Result<int> StoreEngineForm(EngineStore& store, const EngineForm& form, const EditorTarget& target) {
    const EngineDefinition d = DefinitionOfForm(form, target);
    if (!target.stored)
        return store.insertDefinition(d);
    // Two ways to fail: the Result carries a store error, while a false inside it means that there
    // was no such engine left to update.
    const Result<bool> updated = store.updateDefinition(d);
    if (!updated)
        return updated.status();
    if (!*updated)
        return Status::Error(QString(), QStringLiteral("引擎 %1 已不存在").arg(d.id));
    return d.id;
}

// Each early return fills one of status, noEngine or refusal, and nothing is written to the store
// before all checks have passed.
ColumnSetOutcome SetEngineColumn(EngineStore& store, int engineId, const QString& column,
                                 const QString& value) {
    ColumnSetOutcome outcome;
    const Result<std::optional<EngineDefinition>> stored = store.loadDefinition(engineId);
    if (!stored) {
        outcome.status = stored.status();
        return outcome;
    }
    if (!*stored) {
        outcome.noEngine = true;
        return outcome;
    }
    const Result<std::vector<FieldCaptionRow>> captions = store.fieldCaptions();
    if (!captions) {
        outcome.status = captions.status();
        return outcome;
    }
    // Refers into stored, which has to stay alive until the end of the function.
    const EngineDefinition& d = **stored;
    // The form as the editor would show the engine, and the same form with the value set.
    const EngineForm opened = FormOfDefinition(d, TemplateRowsOf(*captions));
    EngineForm form = opened;
    const bool keyword = d.kind == 1;
    const QString name = column.toLower();
    // The limit applies to the value as given, before any trimming: 30 characters pass for a name,
    // 31 are refused even if the last is a blank.
    auto limited = [&](QString& field, const char* what, int limit) {
        if (value.size() > limit)
            outcome.refusal = TooLong(what, limit);
        else
            field = value;
    };
    // An empty value is let through here. For wcpage it is later stored as 0; for pagecount the
    // editor's own check refuses it.
    auto number = [&](QString& field, const char* what) {
        if (!value.isEmpty() && !IsWholeNumber(value))
            outcome.refusal = QStringLiteral("%1 must be a whole number").arg(QLatin1String(what));
        else
            field = value;
    };
    auto flag = [&](bool& field, const char* what) {
        if (value != QLatin1String("0") && value != QLatin1String("1"))
            outcome.refusal = QStringLiteral("%1 must be 0 or 1").arg(QLatin1String(what));
        else
            field = value == QLatin1String("1");
    };
    if (name == QLatin1String("name")) {
        limited(form.name, "name", kEngineNameLimit);
    } else if (name == QLatin1String("note")) {
        limited(form.note, "note", kEngineNoteLimit);
    } else if (name == QLatin1String("indexurl")) {
        limited(form.indexUrl, "indexurl", kIndexUrlLimit);
    } else if (name == QLatin1String("cookie")) {
        limited(form.cookie, "cookie", kCookieLimit);
    } else if (name == QLatin1String("tableurl")) {
        // Has no length limit here; an empty value is caught by CheckEngineForm.
        form.listUrl = value;
    } else if (name == QLatin1String("tabletemplate")) {
        // Tested here so that the refusal names the column, and so that a value equal to the
        // stored one is tested too, which CheckEngineForm would skip.
        if (const auto fault = FindTemplateFault(TemplateKind::List, value.toStdString()))
            outcome.refusal = InvalidTemplate("tabletemplate", *fault);
        else
            form.listTemplate = value;
    } else if (name == QLatin1String("pagecount")) {
        // DefinitionOfForm ignores the form's page count for this kind, so accepting the value
        // would report success without storing it.
        if (keyword)
            outcome.refusal =
                QStringLiteral("pagecount of a keyword engine is read from its first result page");
        else
            number(form.pageCount, "pagecount");
    } else if (name == QLatin1String("pagecs")) {
        // DefinitionOfForm clears the page parameter of a category engine, so a value taken here
        // would be lost.
        if (!keyword)
            outcome.refusal = QStringLiteral("pagecs is a column of keyword engines only");
        else
            form.pageParam = value;
    } else if (name == QLatin1String("wcpage")) {
        number(form.startPage, "wcpage");
    } else if (name == QLatin1String("bm")) {
        // Text that is no whole number becomes -1 and shares the refusal of an index out of range.
        const int n = IsWholeNumber(value) ? value.toInt() : -1;
        if (n < 0 || n >= static_cast<int>(EncodingChoices().size()))
            outcome.refusal = QStringLiteral("bm must be 0, 1, 2 or 3");
        else
            form.encoding = n;
    } else if (name == QLatin1String("refererbz")) {
        flag(form.referer, "refererbz");
    } else if (name == QLatin1String("pagenorefererbz")) {
        flag(form.pageNoReferer, "PageNorefererbz");
    } else {
        TemplateRow* row = nullptr;
        // The search does not stop at the first match: if a column occurs twice, the last row is
        // taken, which is also the one DefinitionOfForm writes last.
        for (TemplateRow& r : form.templates) {
            if (r.column.toLower() == name)
                row = &r;
        }
        if (!row) {
            outcome.refusal = QStringLiteral("%1 is not a column the engine editor sets").arg(column);
        } else if (value.size() > kTemplateLimit) {
            // The Latin-1 bytes are a temporary that lives until the end of this statement;
            // TooLong copies them into its result before that.
            outcome.refusal = TooLong(row->column.toLatin1().constData(), kTemplateLimit);
        } else if (const auto fault = FindTemplateFault(TemplateKindOf(row->field), value.toStdString())) {
            outcome.refusal = InvalidTemplate(row->column.toLatin1().constData(), *fault);
        } else {
            row->text = value;
        }
    }
    // An empty refusal is the sign that the value went into the form.
    if (!outcome.refusal.isEmpty())
        return outcome;
    // The page follows the engine's own kind, so the comparison of start page and page count
    // applies to category engines.
    const EnginePage page = keyword ? EnginePage::Keyword : EnginePage::Category;
    if (const auto refused = CheckEngineForm(form, page, &opened)) {
        outcome.refusal = refused->message;
        return outcome;
    }
    // The two category ids are 0 because they are read only for a new engine; the stored
    // definition brings its own.
    const EditorTarget target{page, 0, 0, d};
    const Result<int> id = StoreEngineForm(store, form, target);
    if (!id)
        outcome.status = id.status();
    return outcome;
}

std::vector<std::pair<QString, QString>> ShownEngineColumns(const EngineColumns& row,
                                                            const std::string& engineTemplateKey) {
    std::vector<std::pair<QString, QString>> shown;
    for (const auto& [column, value] : row) {
        // A null and an empty value both come out as empty text, so the two cannot be told apart
        // in this listing.
        QString text = value.isValid() && !value.isNull() ? value.toString() : QString();
        if (column.compare(QLatin1String("comname"), Qt::CaseInsensitive) == 0)
            text = QString::fromStdString(DecipherText(text.toStdString(), engineTemplateKey));
        shown.emplace_back(column, text);
    }
    return shown;
}

QString OneLine(const QString& value) {
    QString out = value;
    // A CR LF pair comes out as the four characters \r\n.
    out.replace(QLatin1Char('\r'), QLatin1String("\\r"));
    out.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    return out;
}

}  // namespace torvane
