// Cutting the company fields out of a company page with an engine's templates.
#pragma once

#include <functional>
#include <string>

#include <vector>

#include "crawl/crawlstore.h"
#include "crawl/engine.h"

namespace torvane {

// The fields cut from one job; several companies' values are joined by "^".
struct CompanyFields {
    std::string name, lxr, zw, jyfw, tel, fax, address, mobile, email, url, postcode, jj;
    std::string cs[8];
};

// Cuts every field of the page text sHtml (already decoded) with the engine's templates. sUrl is the
// job's first address, against which follow-up links are made absolute; fetchFollowUp downloads a
// follow-up page (decoded), whose text is appended before the fields are cut. Never throws: fields
// cut before an error stay.
CompanyFields GetCompany(const std::string& sUrl, const std::string& sHtml, const TEngine& engine,
                         const std::function<std::string(const std::string& url)>& fetchFollowUp);

// One result row per company of a job: value number i of every field (empty where a field has fewer
// values), the job's first address as source and the engine id.
std::vector<CompanyRow> CompanyRows(const CompanyFields& fields, const std::string& jobUrl, int engineId);

}  // namespace torvane
