#include "Devices/CategoryList.h"

#include <climits>
#include <cstdlib>
#include <string>

#include "StringUtils.h"

namespace HX
{
namespace
{
// The leading decimal of s (after blanks), clamped to int; 0 when there is none.
int LeadingNumber(const std::string& s)
{
    const long long i = strtoll(s.c_str(), nullptr, 10);
    return i > INT_MAX ? INT_MAX : i < INT_MIN ? INT_MIN : int(i);
}
}  // namespace

std::vector<CategoryItem> ReadCategoryList(const char* sList)
{
    std::vector<CategoryItem> vectItems;
    if (!sList)
        return vectItems;
    for (const std::string& sItem : StringUtils::Split(sList, ","))
    {
        const size_t iDot = sItem.find('.');
        CategoryItem item;
        item.iCategory = LeadingNumber(sItem.substr(0, iDot));
        if (iDot != std::string::npos)
            item.iSubCategory = LeadingNumber(sItem.substr(iDot + 1));
        vectItems.push_back(item);
    }
    return vectItems;
}
}  // namespace HX
