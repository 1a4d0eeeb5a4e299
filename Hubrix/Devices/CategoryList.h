// HX::ReadCategoryList: the one reader of a comma list of device categories, as a client writes it
// for a category fan-out ("Category") or a scene's category check ("AbortCategories").
#ifndef HUBRIX_DEVICES_CATEGORYLIST_H
#define HUBRIX_DEVICES_CATEGORYLIST_H

#include <vector>

namespace HX
{
// One item of a category list: "category" or "category.subcategory".
struct CategoryItem
{
    int iCategory = 0;
    int iSubCategory = 0;  // 0 when the item names none
};

// The items of sList in order, split at ","; each item split at "." into category and
// subcategory. Each number is read as a decimal the way atoi reads it: blanks before it are
// skipped, text after it is ignored, and a piece without a leading number (or a missing one)
// reads as 0. So "1, 3" and "1,3" give the same list. A null list gives none.
std::vector<CategoryItem> ReadCategoryList(const char* sList);
}  // namespace HX

#endif
