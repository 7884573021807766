/*
 * Builds one index of the category and format tables on first use and answers every catalogue
 * query from it. The format rows of three tables are read in order into one list, then grouped
 * into a list per category by the hundreds of their key. A key map points into those per-category
 * lists. Each category's icon index is its caption's position.
 */
#include "catalogue/catalogue.h"

#include "catalogue/tables.h"

#include <array>
#include <string>
#include <unordered_map>
#include <vector>

namespace vexa::catalogue {

namespace {

struct TFormatIndex {
    std::vector<TCategory> categories;
    std::vector<TFormatItem> all;
    std::array<std::vector<TFormatItem>, kCategoryCount> byCategory;
    std::unordered_map<int, const TFormatItem*> byKey;
};

TFormatIndex BuildFormatIndex()
{
    TFormatIndex index;
    const auto captions = tables::CategoryCaptions();
    for (size_t i = 0; i < captions.size(); ++i)
        index.categories.push_back(TCategory{captions[i], static_cast<int>(i)});

    // The three tables are joined in this order, which is the order AllFormats returns.
    for (const auto rows : {tables::FormatRowsA(), tables::FormatRowsB(), tables::FormatRowsC()})
        for (const tables::TFormatRow& row : rows)
            index.all.push_back(TFormatItem{row.Key, row.Title, row.Caption, KeyCategory(row.Key)});

    // A key whose hundreds fall outside 0..34 stays in all but gets no category list and no key
    // lookup.
    for (const TFormatItem& item : index.all) {
        const int category = KeyCategory(item.Key);
        if (category >= 0 && category < kCategoryCount)
            index.byCategory[static_cast<size_t>(category)].push_back(item);
    }
    // The map points into the per-category vectors, which are filled completely above, so no later
    // insertion moves their items; emplace keeps the first item of a repeated key.
    for (const auto& formats : index.byCategory)
        for (const TFormatItem& item : formats)
            index.byKey.emplace(item.Key, &item);
    return index;
}

const TFormatIndex& FormatIndex()
{
    // Built once on the first call and kept for the program's life, so the spans and pointers
    // handed out stay valid.
    static const TFormatIndex index = BuildFormatIndex();
    return index;
}

}  // namespace

std::span<const TCategory> Categories()
{
    return FormatIndex().categories;
}

std::span<const TFormatItem> FormatsOf(int category)
{
    if (category < 0 || category >= kCategoryCount)
        return {};
    return FormatIndex().byCategory[static_cast<size_t>(category)];
}

std::span<const TFormatItem> AllFormats()
{
    return FormatIndex().all;
}

const TFormatItem* FindFormat(int key)
{
    const auto& byKey = FormatIndex().byKey;
    const auto it = byKey.find(key);
    return it == byKey.end() ? nullptr : it->second;
}

}  // namespace vexa::catalogue
