// Cutting the company fields out of a company page with an engine's templates.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "store/company.h"
#include "store/engine.h"

namespace torvane {

// Cuts every field of the page text sHtml (already decoded) with the engine's templates; several
// companies' values of a field are joined by "^" in the returned company. sUrl is the job's first
// address, against which follow-up links are made absolute; fetchFollowUp downloads a follow-up
// page (decoded), whose text is appended before the fields are cut. Never throws: fields cut before
// an error stay.
Company GetCompany(const std::string& sUrl, const std::string& sHtml, const TEngine& engine,
                   const std::function<std::string(const std::string& url)>& fetchFollowUp);

// One company per name cut from a job: value number i of every field (empty where a field has
// fewer values), the job's first address as source and the engine id.
std::vector<Company> CompanyRows(const Company& cut, const std::string& jobUrl, int engineId);

}  // namespace torvane
