#include "food/food_estimate.h"
#include "food_print.h"

#include <gtest/gtest.h>

#include <thread>

using namespace kirro;

namespace {

const std::optional<qint64> none = std::nullopt;

// An item as the meal card reads it.
std::optional<qint64> estimateItem(const QString& text)
{
    const FoodItem item = parseItem(text);
    return estimate(item.amount, item.name);
}

} // namespace

// The app's start makes the table on a worker; an estimate asked for
// meanwhile waits for it and answers as usual (each test runs in a process
// of its own, so the table is new here).
TEST(FoodEstimate, ATableMadeOnAWorkerAnswersTheUIThread)
{
    std::thread worker(compileFoodPatterns);
    const std::optional<qint64> eggs = estimateItem(QStringLiteral("2 eggs"));
    const std::optional<Macros> macros = estimateMacros(QStringLiteral("chicken with rice"), 500);
    worker.join();
    EXPECT_EQ(eggs, 145);
    EXPECT_EQ(estimateItem(QStringLiteral("1 banana")), 105);
    ASSERT_TRUE(macros);
    EXPECT_EQ(macros, estimateMacros(QStringLiteral("chicken with rice"), 500));
}

TEST(FoodEstimate, KcalOfAmountAndName)
{
    const QList<std::pair<QString, std::optional<qint64>>> cases = {
        {"2 slices pizza", 570},
        {"pizza", 2200},
        {"12inch pizza", 2200},
        {"10inch pizza", 1530},
        {"12\" pizza", 2200},
        {"200g rice", 260},
        {"330ml cola", 140},
        {"1.5l beer", 645},
        {"1kg banana", 890},
        {"2 eggs", 145},
        {"banana", 105},
        {"½ avocado", 120},
        {"2bowls ramen", 900},
        {"2cups coffee", 10},
        {"2杯 咖啡", 10},
        {"3slices banana", 315},
        {"coffee with milk", 165},
        {"coffee milk", 5},
        {"100g rice and chicken", 210},
        {"salad with sesame dressing", 170},
        {"water", 0},
        {"green tea", 0},
        {"creatine", 0},
        {"quinoa", none},
        {"pan fried noodles", 450},
        {"pan-fried noodles", 450},
        {"pan bread", 80},
        {"pomme de terre", none},
        {"pommes de terre", 95},
        // Table order decides: "orange juice" is the orange row.
        {"orange juice", 60},
        {"apple juice", 95},
        {"applesauce", 95},
        {"eggplant", 70},
        {"bananas", 105},
        // Grams or millilitres cross over when the row has only the other figure.
        {"500ml yogurt", 300},
        {"100g milk", 65},
        {"2 slices bread", 160},
        {"1 bowl rice", 260},
        {"1 1/2 cups oats", 225},
        {"3x dumplings", 135},
        {"2 pcs sushi", none},
        {"1 tbsp sesame", 90},
        // Word boundaries of our own: accents, Cyrillic and Hangul are word characters.
        {"steak", none},
        {"te verde", 0},
        {"물", 0},
        {"물냉면", none},
        {"рыба", 200},
        {"Яблоко", 95},
        {"ÄPFEL", 95},
        {"GRÜNER TEE", 0},
        {"arroz e feijão", 260},
        {"kip", 300},
        {"kipfilet", 250},
        {"brood", 80},
        {"broodje", 400},
        {"鸡蛋", 70},
        {"鸡肉", 300},
        // A weight or volume on a food known only by the piece, inches on
        // anything but pizza, ounces and a zero denominator: no estimate.
        {"200g orange", none},
        {"100g oats", none},
        {"500ml egg", none},
        {"10inch burger", none},
        {"3oz chicken", none},
        {"1/0cup rice", none},
        {"0/0 x egg", none},
        {"123456789012345678901234567890g rice", none},
    };
    for (const auto& [text, kcal] : cases) EXPECT_EQ(estimateItem(text), kcal) << text.toStdString();
}

TEST(FoodEstimate, EstimatesAreMultiplesOfFiveAndNeverNegative)
{
    EXPECT_EQ(estimate(QStringLiteral("1g"), QStringLiteral("rice")), 0);  // 1.3 rounds down to 0
    EXPECT_EQ(estimate(QStringLiteral("2g"), QStringLiteral("rice")), 5);  // 2.6
    EXPECT_EQ(estimate(QStringLiteral("0"), QStringLiteral("banana")), 0);
    EXPECT_EQ(estimate(QStringLiteral("1 1/0cups"), QStringLiteral("rice")), none);
    EXPECT_EQ(estimate(QStringLiteral("50"), QStringLiteral("banana")), 5250);
    // 62.5 goes up, 62 down.
    EXPECT_EQ(estimate(QStringLiteral("0.5"), QStringLiteral("beer 125kcal")), 75);
    EXPECT_EQ(estimate(QStringLiteral("125ml"), QStringLiteral("juice")), 55);  // 56.25
    EXPECT_EQ(estimate(QStringLiteral("1"), QStringLiteral("orange")), 60);  // 62
    EXPECT_EQ(estimate(QStringLiteral("2.5"), QStringLiteral("dumpling")), 115);  // 112.5
    EXPECT_EQ(estimate(QStringLiteral("10000000000000000kg"), QStringLiteral("nuts")), none);
}

TEST(FoodEstimate, MacrosSplitTheKcal)
{
    struct Case {
        QString name;
        std::optional<qint64> kcal;
        std::optional<Macros> macros;
    };
    const QList<Case> cases = {
        {"pizza", 570, Macros(24, 64, 24, 7.0)},
        {"water", 0, Macros(0, 0, 0)},
        {"green tea", 50, Macros(0, 0, 0)},
        {"creatine", 5, Macros(0, 0, 0)},
        {"quinoa", 100, std::nullopt},
        {"rice", std::nullopt, std::nullopt},
        // Shares by kcal per unit: coffee 5 of 165, milk 160 of 165.
        {"coffee with milk", 165, Macros(9, 13, 9)},
        // Per-unit total 0 splits evenly: 50 kcal each.
        {"water and pizza", 100, Macros(2, 6, 2, 1.0)},
        {"banana", 105, Macros(1, 24, 0, 3.0)},
        {"chicken breast", 250, Macros(50, 0, 6)},
    };
    for (const Case& c : cases) EXPECT_EQ(estimateMacros(c.name, c.kcal), c.macros) << c.name.toStdString();
}

TEST(FoodEstimate, AmountReadsTheLeadingNumber)
{
    struct Case {
        QString text;
        std::optional<double> value;
        QString unit;
    };
    const QList<Case> cases = {
        {"1½cups", 1.5, "cups"},
        {"2", 2, ""},
        {"cups", std::nullopt, ""},
        {"", std::nullopt, ""},
        {" 1 1/2 cups ", 1.5, "cups"},
        {"1/4l", 0.25, "l"},
        {"⅓", 1.0 / 3, ""},
        {"2⅔x", 2 + 2.0 / 3, "x"},
        {"2.5 kg", 2.5, "kg"},
        {"1/0cup", std::nullopt, ""},
        // White space after the number may hold a line break; the unit may not.
        {"1 2/3\u2028cups", 1 + 2.0 / 3, "cups"},
        {"2x\u2028y", std::nullopt, ""},
        {"2\nx", 2, "x"},
        // A form that does not complete falls back to the plain number.
        {"1 /2", 1, "/2"},
        {"1 ½", 1, "½"},
        {"1.", 1, "."},
        {"1.5.2", 1.5, ".2"},
        {"3/x", 3, "/x"},
        {"00012", 12, ""},
    };
    for (const Case& c : cases) {
        const std::optional<Amount> a = amount(c.text);
        ASSERT_EQ(a.has_value(), c.value.has_value()) << c.text.toStdString();
        if (!a) continue;
        EXPECT_EQ(a->value, *c.value) << c.text.toStdString();
        EXPECT_EQ(a->unit, c.unit) << c.text.toStdString();
    }
}

TEST(FoodEstimate, QuickRowSearchAgreesWithTryingEveryRow)
{
    // Names that exercise every row, boundaries, case folding and look-aheads.
    QStringList names = {
        "pizza",         "BANANEN",       "Apfelsine",      "Äpfel",         "pommes de terre", "pomme de terre",
        "mela",          "omelette",      "Eier",           "ovos",          "eierkuchen",      "ŒUF",
        "caffè latte",   "kawy",          "lait",           "lait de coco",  "yoghurt",         "białko",
        "面包",          "面条",          "kipfilet",       "hähnchenbrust", "Rindfleisch",     "porcini",
        "porc",          "lax",           "laxative",       "vis",           "ryba",            "Рыба",
        "рис",           "ris",           "riz",            "rizotto",       "pan fried",       "pan-seared fish",
        "pan",           "brood",         "broodje",        "paninis",       "sesame sauce",    "sos",
        "nötter",        "chocolat chaud", "öl",            "Öl",            "cola",            "jus d'orange",
        "sap",           "сок",           "сік",            "water",         "té",              "thé",
        "tè",            "te",            "steak",          "물",            "물냉면",          "차",
        "녹차",          "K\u212Aake",    "\u017Fesam",     "",              "x",               "🍕 pizza",
    };
    for (const QString& n : QStringList(names)) names << n.toUpper() << n + QStringLiteral(" and rice");
    for (const QString& n : names)
        EXPECT_EQ(foodRowsOf(n, FoodRowSearch::filtered), foodRowsOf(n, FoodRowSearch::everyRow)) << n.toStdString();
}
