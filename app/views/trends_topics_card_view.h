/*
 * Declares the topics card and the row it stacks: the card takes weeks and topics through set()
 * and passes them on to one TopicLine per topic key, which does its own counting and painting.
 */
#pragma once
// The recurring topics card: a line a topic with a bubble a week.

#include "views/trends_parts_view.h"

#include <QHash>

namespace kirro {

class TopicLine;

class TopicsCard : public QWidget {
    Q_OBJECT
public:
    explicit TopicsCard(QWidget* parent = nullptr);
    void set(const QList<TrendWeek>& weeks, const QList<TopicEntry>& topics, bool compact);
    TextLabel* empty() const { return empty_; }
    // In the order shown.
    QList<TopicLine*> lines() const;

private:
    TextLabel* empty_;
    QWidget* body_;
    QVBoxLayout* linesLayout_;
    // Rows by topic key; the pointers turn null by themselves if a row is destroyed.
    QHash<QString, QPointer<TopicLine>> lines_;
    // The keys as last shown, compared with the next set() to tell whether rows must move.
    QStringList order_;
    WeekTexts* labels_;
};

class TopicLine : public QWidget {
    Q_OBJECT
public:
    explicit TopicLine(QWidget* parent = nullptr);
    ~TopicLine() override;
    void set(const TopicEntry& topic, const QList<TrendWeek>& weeks, bool compact);
    const TopicEntry& topic() const { return topic_; }
    int total() const { return total_; }
    const QList<int>& days() const { return days_; }
    // The bubble of week i, in this widget's coordinates.
    QRectF bubbleRect(int i) const;
    const QList<TrendHit*>& hits() const { return hits_; }
    TrendHit* nameHit() const { return name_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void place();
    QList<QRectF> cells() const;
    TopicEntry topic_;
    // One count per week, in the order passed to set(); total_ is their sum.
    QList<int> days_;
    int total_ = 0;
    bool compact_ = false;
    TrendHit* name_;
    QList<TrendHit*> hits_;
    // One per week column, like colors_; both are deleted in the destructor.
    QList<Anim*> sizes_;
    QList<ColorAnim*> colors_;
};

} // namespace kirro
