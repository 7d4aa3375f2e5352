// Food rows read back as the same items, whatever their names.
#include "food/food.h"
#include "store/store.h"

#include <gtest/gtest.h>

using namespace kirro;

// Each text is parsed to rows, written back as text and parsed again, and the two row lists must
// agree in name and meal. The rebuilt text may differ from the input. The samples put meal words
// where they could be taken for headings or names.
TEST(FoodRows, RowsReadBackAsTheItemsTheyCameFrom)
{
    const QString texts[] = {
        QStringLiteral("eggs, breakfast"),
        QStringLiteral("Lunch\nsoup 200kcal\nbreakfast"),
        QStringLiteral("dinner:\nrice 2 cups"),
    };
    for (const QString& text : texts) {
        const QList<Row> rows = foodRows(text);
        const QString rebuilt = foodFromRows(rows);
        const QList<Row> again = foodRows(rebuilt);
        // Stops here on a mismatch, since the loop indexes both lists by the size of the first.
        ASSERT_EQ(again.size(), rows.size()) << text.toStdString() << " -> " << rebuilt.toStdString();
        for (qsizetype i = 0; i < rows.size(); ++i) {
            EXPECT_EQ(again[i].value("name"), rows[i].value("name")) << rebuilt.toStdString();
            EXPECT_EQ(again[i].value("meal"), rows[i].value("meal")) << rebuilt.toStdString();
        }
    }
}
