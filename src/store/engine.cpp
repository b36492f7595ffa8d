/*
 * Maps a company field to the engine's template string for it. It returns references, so nothing
 * is copied, and a result taken from the engine lives only as long as that engine does: don't pass
 * a temporary.
 */
#include "store/engine.h"

namespace torvane {

const std::string& TemplateOf(const TEngine& e, CompanyField field) {
    // Static, so that the reference returned for a field without a template stays valid after the
    // call.
    static const std::string none;
    switch (field) {
        case CompanyField::Name:
            return e.ComName;
        case CompanyField::Tel:
            return e.ComTel;
        case CompanyField::Fax:
            return e.ComFax;
        case CompanyField::Address:
            return e.ComAddress;
        case CompanyField::Postcode:
            return e.ComPostCode;
        case CompanyField::Contact:
            return e.ComLxr;
        case CompanyField::Position:
            return e.ComZW;
        case CompanyField::Mobile:
            return e.commobile;
        case CompanyField::Scope:
            return e.ComJYFW;
        case CompanyField::Email:
            return e.ComEmail;
        case CompanyField::Url:
            return e.ComUrl;
        case CompanyField::Profile:
            return e.jj;
        case CompanyField::Extra1:
        case CompanyField::Extra2:
        case CompanyField::Extra3:
        case CompanyField::Extra4:
        case CompanyField::Extra5:
        case CompanyField::Extra6:
        case CompanyField::Extra7:
        case CompanyField::Extra8:
            // Extra1 to Extra8 must stay consecutive in CompanyField, as the distance from Extra1
            // is the index: Extra3 gives cs[2].
            return e.cs[static_cast<int>(field) - static_cast<int>(CompanyField::Extra1)];
        default:
            // The source and the query tool's fields have no template.
            return none;
    }
}

}  // namespace torvane
