// The composition of an applied sort order and filter mask into the shown view.

#include "shown.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

#include "test_files.hpp"

namespace tarnix_tables {
namespace {

// The mask covers len rows with only the listed rows set; index() runs once all rows are set,
// before compose reads the mask.
Mask mask_of(uint64_t len, std::initializer_list<uint64_t> rows) {
    auto m = std::make_shared<csv_core::RowMask>(len);
    for (uint64_t r : rows) m->set(r);
    m->index();
    return m;
}

Order order_of(std::initializer_list<uint64_t> rows) {
    return std::make_shared<const std::vector<uint64_t>>(rows);
}

// Each case names the filter, the applied sort and the mask that sort was built over. In "narrower
// filter", order {5,3,9,1,7} over mask a keeps only rows in {3,9}, giving {3,9} in sort order. In
// "filter reaching outside the sort", row 4 is not in a, so the sort is dropped and rows {3,4} are
// shown in file order.
TEST(Compose, EveryCombinationOfFilterAndSort) {
    const Order order = order_of({5, 3, 9, 1, 7});
    const Mask a = mask_of(10, {1, 3, 5, 7, 9});
    const Mask subset = mask_of(10, {3, 9});
    const Mask outside = mask_of(10, {3, 4});
    ComposedOrderCache cache;
    struct Case {
        const char* name;
        Mask filter;
        Order sort;
        Mask sort_mask;
        ShownKind kind;
        std::vector<uint64_t> rows;
    };
    const Case cases[] = {
        {"nothing applied",
         nullptr,
         nullptr,
         nullptr,
         ShownKind::FileOrder,
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"filter only", a, nullptr, nullptr, ShownKind::Filtered, {1, 3, 5, 7, 9}},
        {"sort only", nullptr, order, nullptr, ShownKind::Ordered, {5, 3, 9, 1, 7}},
        {"sort of an old filter, filter cleared",
         nullptr,
         order,
         a,
         ShownKind::FileOrder,
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"same filter as the sort", a, order, a, ShownKind::Ordered, {5, 3, 9, 1, 7}},
        {"narrower filter", subset, order, a, ShownKind::Ordered, {3, 9}},
        {"filter reaching outside the sort", outside, order, a, ShownKind::Filtered, {3, 4}},
        {"filter after an unfiltered sort", subset, order, nullptr, ShownKind::Ordered, {3, 9}},
    };
    // Every case is composed twice, first without the sort's places and then with places_of over
    // 10 rows, and both runs must agree.
    for (const Case& c : cases) {
        // Without the sort's places positions are searched for; with them, looked up.
        const Places places = c.sort ? std::make_shared<const csv_core::sort::SortJob::Places>(
                                           csv_core::sort::places_of(*c.sort, 10))
                                     : nullptr;
        for (const Places& given : {Places(), places}) {
            const std::string name = std::string(c.name) + (given ? ", with places" : "");
            const Shown shown = compose(c.filter, c.sort, given, c.sort_mask, 10, cache);
            EXPECT_EQ(shown.kind, c.kind) << name;
            EXPECT_EQ(shown.length(), c.rows.size()) << name;
            EXPECT_EQ(shown.rows_at(0, 100), c.rows) << name;
            for (uint64_t p = 0; p < c.rows.size(); ++p)
                EXPECT_EQ(shown.row_at(p), c.rows[p]) << name;
            // Position rows.size() is past the end, so it gives an empty optional.
            EXPECT_FALSE(shown.row_at(c.rows.size())) << name;
            // Rows 10 and 11 lie beyond the 10-row table, so position_of must give nullopt for
            // them as well.
            for (uint64_t row = 0; row < 12; ++row) {
                const auto at = std::find(c.rows.begin(), c.rows.end(), row);
                const std::optional<uint64_t> expected =
                    at == c.rows.end() ? std::nullopt
                                       : std::optional<uint64_t>(at - c.rows.begin());
                EXPECT_EQ(shown.position_of(row), expected) << name << " row " << row;
            }
        }
    }
}

TEST(Compose, NarrowedOrderPreparedInTheBackgroundIsTheOneShown) {
    const Order order = order_of({4, 2, 0, 3, 1});
    const Mask a = mask_of(5, {0, 1, 4});
    ComposedOrderCache cache;
    // prepare is polled until it reports the narrowed order ready; keeping rows {0,1,4} of
    // {4,2,0,3,1} in order leaves {4,0,1}.
    ASSERT_TRUE(csv_core::testing::wait_until([&] { return cache.prepare(order, a); }));
    const NarrowedOrder prepared = cache.filtered(order, a);
    EXPECT_EQ(*prepared.order, (std::vector<uint64_t>{4, 0, 1}));
    // Another narrowed order kept meanwhile does not push out the one prepared.
    (void)cache.filtered(order, mask_of(5, {2}));
    EXPECT_EQ(compose(a, order, nullptr, nullptr, 5, cache).order, prepared.order);
}

TEST(Compose, FilteredOrderIsBuiltOncePerOrderAndMask) {
    const Order order = order_of({4, 2, 0, 3, 1});
    const Mask a = mask_of(5, {0, 1, 4});
    ComposedOrderCache cache;
    const Shown first = compose(a, order, nullptr, nullptr, 5, cache);
    const Shown again = compose(a, order, nullptr, nullptr, 5, cache);
    // A second compose with the same order and mask objects reuses the cached list rather than
    // building it again.
    EXPECT_EQ(first.order, again.order);  // the same list object
    EXPECT_EQ(*first.order, (std::vector<uint64_t>{4, 0, 1}));
    const Mask b = mask_of(5, {0, 1, 4});  // equal content, another object
    // The cache tells masks apart by object, not by content, so an equal but separate mask builds
    // a new list.
    EXPECT_NE(compose(b, order, nullptr, nullptr, 5, cache).order, first.order);
}

TEST(Shown, SlicesAndUnshownRows) {
    const Mask m = mask_of(200, {3, 70, 130, 199});
    Shown shown;
    shown.kind = ShownKind::Filtered;
    shown.mask = m;
    // The second argument is an end position, exclusive and clamped to the mask's four rows. So
    // (1,3) gives positions 1 and 2, (3,10) gives position 3 only, and (4,10) is empty.
    EXPECT_EQ(shown.rows_at(1, 3), (std::vector<uint64_t>{70, 130}));
    EXPECT_EQ(shown.rows_at(3, 10), (std::vector<uint64_t>{199}));
    EXPECT_TRUE(shown.rows_at(4, 10).empty());
    EXPECT_FALSE(shown.position_of(71));

    Shown all;
    // With no mask or order, only the row count is set, and the view is file order: position p is
    // row p for p below 8.
    all.rows = 8;
    EXPECT_EQ(all.row_at(7), 7u);
    EXPECT_FALSE(all.row_at(8));
    EXPECT_FALSE(all.position_of(8));
}

}  // namespace
}  // namespace tarnix_tables
