// Cutting the company fields out of a company page with an engine's templates.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "store/company.h"
#include "store/engine.h"
#include "util/regex.h"

namespace torvane {

// How the cutting of one page went, beyond the values it found.
struct CutReport {
    // Fields whose template ran out of its matching budget; they are left empty. The follow-up
    // rules and the block of block-split mode count as the name's template.
    std::vector<CompanyField> ranOut;
    // The stop flag ended the cutting; the fields not cut yet are empty.
    bool stopped = false;
};

// Cuts every field of the page text sHtml (already decoded) with the engine's templates; several
// companies' values of a field are joined by "^" in the returned company. sUrl is the job's first
// address, against which follow-up links are made absolute; fetchFollowUp downloads a follow-up
// page (decoded), whose text is appended before the fields are cut. Every field's template runs
// under a matching budget of its own, of the given limits; report (when given) learns which ran
// out and whether the stop flag ended the cutting. Never throws: fields cut before an error stay.
Company GetCompany(const std::string& sUrl, const std::string& sHtml, const TEngine& engine,
                   const std::function<std::string(const std::string& url)>& fetchFollowUp,
                   const regex::MatchLimits& limits = {}, CutReport* report = nullptr);

// One company per name cut from a job: value number i of every field (empty where a field has
// fewer values), the job's first address as source and the engine id.
std::vector<Company> CompanyRows(const Company& cut, const std::string& jobUrl, int engineId);

}  // namespace torvane
