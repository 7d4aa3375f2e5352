#pragma once
// What the app shows: the page, the selected day, the emphasised layer of a
// day, and whether the app is the menu-bar popover.

#include <QDate>
#include <QObject>
#include <QProcessEnvironment>
#include <functional>
#include <optional>
#include <vector>

namespace kirro {

enum class Screen { week, month, year, trends, training, food, settings };
enum class Layer { todos, training, food };
// Pages pushed over the whole shell, closed by popping them with an answer.
enum class Route { goals };

QString screenName(Screen s);
std::optional<Screen> screenFromName(const QString& name);
QString layerName(Layer l);
std::optional<Layer> layerFromName(const QString& name);

// The calendar date named by an ISO 8601 date or date-time text, in the
// accepted grammar (see nav.cpp); with a zone, the date of that moment in
// UTC. None when the text does not match or names no real date and time.
std::optional<QDate> parseIsoDate(const QString& text);

// The date a page shows after stepping by its period (delta -1 or +1).
QDate stepDate(Screen screen, QDate date, int delta, QDate today);
// The Month page's step: the 1st of the month delta months away, or today
// when that is the current month.
QDate monthStep(QDate date, int delta, QDate today);

class Nav : public QObject {
    Q_OBJECT
public:
    explicit Nav(std::optional<QDate> date = {}, Layer layer = Layer::todos, Screen screen = Screen::week,
                 QObject* parent = nullptr);

    static Nav* fromEnvironment(const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(),
                                QObject* parent = nullptr);

    Screen screen() const { return screen_; }
    QDate date() const { return date_; }
    Layer layer() const { return layer_; }
    bool popover() const { return popover_; }

    void go(Screen screen, std::optional<QDate> date = {}, std::optional<Layer> layer = {});
    void setDate(QDate date);
    void today();
    void setPopover(bool on);

    // The page pushed last and still open, and a number that tells one push
    // from another.
    std::optional<Route> route() const;
    int routeSerial() const;
    // Pushes a page over the shell; done gets the answer it is popped with.
    void push(Route route, std::function<void(bool)> done = {});
    // Closes the top page with an answer (false: closed without saving).
    void pop(bool answer = false);

    // Receives the name of every page change (the analytics screen view).
    static void setScreenReporter(std::function<void(const QString&)> report);

signals:
    void changed();

private:
    Screen screen_;
    QDate date_;
    Layer layer_;
    bool popover_ = false;
    struct Pushed {
        Route route;
        int serial;
        std::function<void(bool)> done;
    };
    std::vector<Pushed> routes_;
    int serials_ = 0;
};

} // namespace kirro
