#include "Devices/CategoryList.h"

#include <climits>
#include <cstdlib>
#include <string>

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
    const std::string s = sList;
    size_t iStart = 0;
    while (iStart <= s.size())
    {
        size_t iEnd = s.find(',', iStart);
        if (iEnd == std::string::npos)
            iEnd = s.size();
        const std::string sItem = s.substr(iStart, iEnd - iStart);
        const size_t iDot = sItem.find('.');
        CategoryItem item;
        item.iCategory = LeadingNumber(sItem.substr(0, iDot));
        if (iDot != std::string::npos)
            item.iSubCategory = LeadingNumber(sItem.substr(iDot + 1));
        vectItems.push_back(item);
        iStart = iEnd + 1;
    }
    return vectItems;
}
}  // namespace HX
