#include "store/engine.h"

namespace torvane {

const std::string& TemplateOf(const TEngine& e, CompanyField field) {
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
        case CompanyField::Source:
            return none;
        default:
            return e.cs[static_cast<int>(field) - static_cast<int>(CompanyField::Extra1)];
    }
}

}  // namespace torvane
