#pragma once
// Sample weeks: three past weeks, today and the next two days filled with
// to-dos, training, meals and a week note in the current language. Every row
// written is listed in the synced settings row "demo", so the samples can be
// removed again on any device without touching the user's own rows.

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <stdexcept>

namespace kirro {

class Store;

// A small seeded generator (splitmix64): the same seed always gives the
// same draws, on every platform.
class DemoRandom {
public:
    explicit DemoRandom(std::int64_t seed) : state_(static_cast<std::uint64_t>(seed)) {}
    // The seed of a day: its local midnight in ms ÷ 86,400,000, remainder dropped.
    static std::int64_t seedOf(QDate date);

    std::uint64_t next();
    bool evenChoice() { return (next() >> 63) != 0; }
    // Uniform in 0 .. n-1.
    int below(int n);
    // Uniform in [0, 1).
    double fraction();
    template <class T>
    void shuffle(QList<T>& list)
    {
        for (qsizetype i = list.size() - 1; i > 0; --i) list.swapItemsAt(i, below(int(i + 1)));
    }

private:
    std::uint64_t state_;
};

struct DemoError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class Demo {
public:
    struct Todo {
        QString text;
        int depth = 0;
        bool done = false;
        friend bool operator==(const Todo&, const Todo&) = default;
    };
    struct Dish {
        QString meal;
        QString qty;
        QString name;
        int kcal = 0;
        double protein = 0;
        double carbs = 0;
        double fat = 0;
    };

    // The "demo" row exists and is live.
    static bool present(Store& store);
    static void add(Store& store, bool food, int kcalGoal, bool training, bool todos);
    // Removes the rows the "demo" row lists; the week note only while it
    // still is the sample note in one of the 15 languages.
    static void remove(Store& store);
    static QString note();

    static QList<Todo> todos(QDate date, int i, DemoRandom& random);
    static QStringList session(QDate date, int i);
    static QList<Dish> meals(DemoRandom& random, int kcalGoal);
    static QList<Dish> menu();
    static QStringList work();
    static QStringList home();
};

} // namespace kirro
