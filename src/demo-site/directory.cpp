/*
 * Generates the demo companies by seeded pseudo-random draws from fixed word lists, and answers
 * questions about them: page addresses, page contents and keyword hits. The Directory constructor
 * walks the category table in order, draws the records of each entry and numbers them from 1
 * across all categories. Position links the parts: a company's category indexes both the table and
 * categories_, and id - 1 indexes companies_. Every draw advances one shared engine, so a change
 * to a word list, a count or the order of draws can alter all records after it.
 */
#include "demo-site/directory.h"

#include <cstdio>
#include <random>
#include <set>

namespace torvane::demo {
namespace {

// One row keeps province, area code and postcode of a city together, so that the phone, address
// and postcode of a record agree.
struct CityInfo {
    const char* province;
    const char* city;  // without "市"
    const char* areaCode;
    int postcode;
};

const CityInfo kCities[] = {
    {"湖南省", "长沙", "0731", 410000}, {"湖南省", "株洲", "0731", 412000},
    {"湖北省", "武汉", "027", 430000},  {"广东省", "广州", "020", 510000},
    {"广东省", "深圳", "0755", 518000}, {"浙江省", "杭州", "0571", 310000},
    {"浙江省", "宁波", "0574", 315000}, {"江苏省", "苏州", "0512", 215000},
    {"江苏省", "无锡", "0510", 214000}, {"四川省", "成都", "028", 610000},
    {"山东省", "济南", "0531", 250000}, {"山东省", "青岛", "0532", 266000},
    {"河南省", "郑州", "0371", 450000}, {"安徽省", "合肥", "0551", 230000},
    {"江西省", "南昌", "0791", 330000},
};

// Characters of trade names; 堃 镕 喆 珺 昇 玥 琇 犇 are GBK characters that GB2312 lacks.
const char* const kTradeChars[] = {"华", "鑫", "恒", "达", "宏", "盛", "瑞", "兴", "隆", "泰", "丰",
                                   "源", "通", "信", "德", "昌", "明", "远", "嘉", "金", "堃", "镕",
                                   "喆", "珺", "昇", "玥", "琇", "犇", "科", "联", "永", "正"};
const char* const kSurnames[] = {"王", "李", "张", "刘", "陈", "杨", "黄", "赵",
                                 "周", "吴", "徐", "孙", "朱", "胡", "郭", "何"};
const char* const kGivenNames[] = {"伟", "芳", "娜", "敏", "静", "强", "磊",   "洋",   "勇",   "军",
                                   "杰", "涛", "明", "超", "喆", "珺", "建国", "海燕", "志强", "晓东"};
const char* const kPositions[] = {"总经理", "销售经理", "业务经理", "经理", "董事长", "采购主管"};
const char* const kDistricts[] = {"高新区", "经开区", "城东区", "城西区", "南湖区", "北辰区"};
const char* const kRoads[] = {"人民路", "建设路", "解放路", "中山路", "工业大道",
                              "科技路", "新华路", "长江路", "黄河路", "五一大道"};
const char* const kSuffixes[] = {"有限公司", "有限责任公司", "股份有限公司"};
const char* const kMobilePrefixes[] = {"138", "139", "135", "136", "137", "150", "158", "186", "189"};
const char* const kMailboxes[] = {"info", "sales", "service"};

struct CategoryDef {
    const char* slug;
    const char* name;
    CategoryKind kind;
    int count;
    std::vector<const char*> trades;  // industry words of company names
    std::vector<const char*> scopes;  // products
};

// Built on the first call, then shared by reference. The position of an entry is its category
// index, and the counts fix the id ranges: 45, 42 and 41 give ids 1-45, 46-87 and 88-128, and the
// last entry ends at 253. An entry added anywhere but at the end shifts the ids after it.
const std::vector<CategoryDef>& CategoryDefs() {
    static const std::vector<CategoryDef> defs = {
        {"jixie",
         "机械设备",
         CategoryKind::MixedLinks,
         45,
         {"机械", "重工", "机床", "液压设备", "精密机械"},
         {"数控机床", "液压设备", "工程机械配件", "减速机", "输送设备", "包装机械"}},
        {"dianzi",
         "电子电器",
         CategoryKind::RelativeLinks,
         42,
         {"电子", "电器", "光电", "电子科技", "电气"},
         {"电子元器件", "照明灯具", "开关插座", "电线电缆", "变压器", "电路板"}},
        {"huagong",
         "化工原料",
         CategoryKind::OffsetQuery,
         41,
         {"化工", "化学", "新材料", "精细化工"},
         {"工业溶剂", "涂料助剂", "塑料粒子", "橡胶制品", "化工原料", "水处理剂"}},
        {"fangzhi",
         "纺织服装",
         CategoryKind::ContactPage,
         30,
         {"纺织", "服饰", "制衣", "针织"},
         {"棉纱", "针织面料", "工装定制", "羽绒服", "家纺用品", "童装"}},
        {"shipin",
         "食品饮料",
         CategoryKind::MultiCompany,
         25,
         {"食品", "饮品", "粮油", "茶业"},
         {"休闲食品", "茶叶", "粮油制品", "饮用水", "调味品", "糕点"}},
        {"jiancai",
         "建材五金",
         CategoryKind::CardBlock,
         15,
         {"建材", "五金", "管业", "门窗"},
         {"不锈钢管", "铝合金门窗", "卫浴五金", "瓷砖", "防水材料", "紧固件"}},
        // Drawn last, so that the records of the categories before it stay what they were.
        {"qipei",
         "汽车配件",
         CategoryKind::RealDirectory,
         55,
         {"汽配", "汽车配件", "汽车用品", "轮胎", "汽车零部件"},
         {"刹车片", "轮胎", "机油滤清器", "汽车灯具", "雨刮器", "火花塞"}},
    };
    return defs;
}

// Draws from the raw engine output only: std::mt19937's sequence is fixed by the standard, the
// distributions are not, and the records must be the same with every standard library.
class Draw {
public:
    explicit Draw(std::uint32_t seed) : rng_(seed) {}
    // n must not be 0; the result lies in 0 to n - 1.
    unsigned Below(unsigned n) { return static_cast<unsigned>(rng_() % n); }
    template <typename T, size_t N>
    const T& Pick(const T (&items)[N]) {
        return items[Below(N)];
    }
    template <typename T>
    const T& Pick(const std::vector<T>& items) {
        return items[Below(static_cast<unsigned>(items.size()))];
    }
    std::string Digits(int count) {
        std::string out;
        for (int i = 0; i < count; ++i)
            out += static_cast<char>('0' + Below(10));
        return out;
    }

private:
    std::mt19937 rng_;
};

}  // namespace

// category is used as an index without a check. Company 159, the first of the MultiCompany entry,
// gives an empty string; company 199 gives "/yp/show.asp?id=199".
std::string Company::PagePath() const {
    const auto& defs = CategoryDefs();
    switch (defs[static_cast<size_t>(category)].kind) {
        case CategoryKind::MultiCompany:
            return {};
        case CategoryKind::RealDirectory:
            return "/yp/show.asp?id=" + std::to_string(id);
        default:
            return "/co/" + std::to_string(id) + ".html";
    }
}

// For company 129 the main page is "/co/129.html" and this one "/co/129_contact.html".
std::string Company::ContactPath() const {
    const auto& defs = CategoryDefs();
    if (defs[static_cast<size_t>(category)].kind != CategoryKind::ContactPage)
        return {};
    return "/co/" + std::to_string(id) + "_contact.html";
}

int Category::PageCount() const {
    const int size = kind == CategoryKind::MultiCompany ? kMultiPageSize : kListPageSize;
    const int n = static_cast<int>(companyIds.size());
    // Rounds up: 41 companies at 20 a page give (41 + 19) / 20 = 3 pages. An empty category still
    // has one page, without companies.
    return n == 0 ? 1 : (n + size - 1) / size;
}

// page is not checked against PageCount(). The start value counts companies, not pages: page 3
// gives start=40, the index at which IdsOnPage(3) begins.
std::string Category::ListPath(int page) const {
    const std::string n = std::to_string(page);
    switch (kind) {
        case CategoryKind::RelativeLinks:
            return "/co/list_" + slug + "_" + n + ".html";
        case CategoryKind::OffsetQuery:
            return "/q/?cat=" + slug + "&start=" + std::to_string((page - 1) * kListPageSize);
        case CategoryKind::RealDirectory:
            return "/yp/list.asp?cat=" + slug + "&start=" + std::to_string((page - 1) * kListPageSize);
        case CategoryKind::MultiCompany:
            return "/multi/" + slug + "_" + n + ".html";
        default:
            return "/list/" + slug + "_" + n + ".html";
    }
}

// Page 3 of the 41 OffsetQuery companies starts at index 40 and holds the single id 128. A page
// below 1 or past the end gives an empty list.
std::vector<int> Category::IdsOnPage(int page) const {
    // Must be the same choice as in PageCount(), or companies would drop off the last page or
    // empty pages would appear.
    const int size = kind == CategoryKind::MultiCompany ? kMultiPageSize : kListPageSize;
    std::vector<int> ids;
    if (page < 1)
        return ids;
    for (size_t i = static_cast<size_t>((page - 1) * size);
         i < companyIds.size() && ids.size() < size_t(size); ++i) {
        ids.push_back(companyIds[i]);
    }
    return ids;
}

Directory::Directory(std::uint32_t seed) {
    Draw draw(seed);
    // Spans all categories, so that a name occurs only once in the whole directory.
    std::set<std::string> names;
    const auto& defs = CategoryDefs();
    int nextId = 1;
    for (size_t ci = 0; ci < defs.size(); ++ci) {
        const CategoryDef& def = defs[ci];
        Category cat;
        cat.index = static_cast<int>(ci);
        cat.slug = def.slug;
        cat.name = def.name;
        cat.kind = def.kind;
        for (int k = 0; k < def.count; ++k) {
            Company c;
            // Ids have no gaps and follow the order of companies_; Find() relies on both.
            c.id = nextId++;
            c.category = static_cast<int>(ci);
            const CityInfo& city = draw.Pick(kCities);
            c.city = city.city;
            const std::string trade = def.trades[draw.Below(static_cast<unsigned>(def.trades.size()))];
            const std::string suffix = draw.Pick(kSuffixes);
            // When a name is taken, only the two-character mark is drawn again; city, trade and
            // suffix stay. The 32 characters give 1024 marks for 253 companies, so a free name is
            // always left.
            do {
                // The first company carries two GBK-only characters in its name.
                std::string mark = c.id == 1 ? std::string("堃镕")
                                             : std::string(draw.Pick(kTradeChars)) + draw.Pick(kTradeChars);
                c.name = std::string(city.city) + mark + trade + suffix;
                // Its mark is fixed, so another pass could not produce a different name.
                if (c.id == 1)
                    break;
            } while (names.count(c.name));
            names.insert(c.name);

            c.contact = std::string(draw.Pick(kSurnames)) + draw.Pick(kGivenNames);
            c.position = draw.Pick(kPositions);
            std::vector<std::string> scope;
            // Draws until three different products are found. The scopes of an entry therefore
            // need at least three different words; with fewer this loop would not end.
            while (scope.size() < 3) {
                std::string s = draw.Pick(def.scopes);
                bool seen = false;
                for (const auto& x : scope)
                    seen = seen || x == s;
                if (!seen)
                    scope.push_back(s);
            }
            c.scope = scope[0] + "、" + scope[1] + "、" + scope[2];
            c.tel = std::string(city.areaCode) + "-8" + draw.Digits(7);
            // About two records in three get a fax. The others leave it empty and draw no digits,
            // which shifts the draws that follow.
            if (draw.Below(3) != 0)
                c.fax = std::string(city.areaCode) + "-8" + draw.Digits(7);
            c.mobile = std::string(draw.Pick(kMobilePrefixes)) + draw.Digits(8);
            c.address = std::string(city.province) + city.city + "市 " + draw.Pick(kDistricts) + " " +
                        draw.Pick(kRoads) + std::to_string(1 + draw.Below(300)) + "号";
            // At most 99 above the city's base: 410000 gives 410000 to 410099.
            c.postcode = std::to_string(city.postcode + static_cast<int>(draw.Below(100)));
            char host[32];
            // Padded to four digits, so id 7 gives a host that begins with c0007. Even the longest
            // int fits into the 32 bytes.
            std::snprintf(host, sizeof host, "c%04d.example.cn", c.id);
            c.email = std::string(draw.Pick(kMailboxes)) + "@" + host;
            if (draw.Below(4) != 0)
                c.web = std::string("http://www.") + host;
            // Gives 1995 to 2019.
            const int year = 1995 + static_cast<int>(draw.Below(25));
            c.profile = c.name + "成立于" + std::to_string(year) + "年，位于" + city.city + "，主要经营" +
                        scope[0] + "、" + scope[1] +
                        "等产品。公司坚持质量第一、信誉至上，欢迎新老客户来电洽谈。";
            cat.companyIds.push_back(c.id);
            companies_.push_back(std::move(c));
        }
        categories_.push_back(std::move(cat));
    }
}

const Company* Directory::Find(int id) const {
    if (id < 1 || static_cast<size_t>(id) > companies_.size())
        return nullptr;
    // Points into companies_, which only the constructor fills, so the pointer is good while the
    // Directory lives.
    return &companies_[static_cast<size_t>(id - 1)];
}

const Category* Directory::FindCategory(std::string_view slug) const {
    for (const Category& c : categories_) {
        if (c.slug == slug)
            return &c;
    }
    return nullptr;
}

// Compares bytes, so the keyword must be in the encoding of the records. Hits come in id order.
// With the present table the first three categories are searchable, 128 companies in all.
std::vector<int> Directory::Search(std::string_view keyword) const {
    std::vector<int> ids;
    for (const Company& c : companies_) {
        const CategoryKind kind = categories_[static_cast<size_t>(c.category)].kind;
        if (kind == CategoryKind::ContactPage || kind == CategoryKind::MultiCompany ||
            kind == CategoryKind::CardBlock || kind == CategoryKind::RealDirectory) {
            continue;
        }
        if (keyword.empty() || c.name.find(keyword) != std::string::npos ||
            c.scope.find(keyword) != std::string::npos) {
            ids.push_back(c.id);
        }
    }
    return ids;
}

// All 128 searchable companies give (128 + 9) / 10 = 13 pages.
int Directory::SearchPageCount(size_t hits) {
    return hits == 0 ? 1 : static_cast<int>((hits + kSearchPageSize - 1) / kSearchPageSize);
}

}  // namespace torvane::demo
