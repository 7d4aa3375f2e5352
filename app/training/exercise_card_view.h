#pragma once
// The exercise card: its set row of bubbles and weight chips (ticked by a
// tap, edited by a double tap, reordered by press-and-hold), its editor of
// reps, weight and extent fields, and its buttons. The card never writes the
// journal: it hands new sets or a done count to the page, whose next refresh
// brings a freshly parsed exercise.

#include "kit/motion.h"
#include "training/card_effects_view.h"
#include "training/set_row_view.h"
#include "training/training_page.h"

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

class QLineEdit;

namespace kirro {

class Press;
class TextLabel;
class Timer;

// The card. Its key (date, index, name) is held by the page.
class ExerciseCard : public QWidget {
    Q_OBJECT
public:
    struct Callbacks {
        std::function<void(bool)> onEditing;
        std::function<void(qint64)> onDone;
        std::function<void(const std::optional<QList<TSet>>&, const std::optional<Extent>&)> onSets;
    };
    ExerciseCard(const Exercise& exercise, Callbacks callbacks, bool locked, bool compact, QWidget* parent = nullptr);
    ~ExerciseCard() override;

    // Every refresh: a freshly parsed exercise.
    void setExercise(const Exercise& exercise, bool locked, bool compact);
    const Exercise& exercise() const { return exercise_; }

    void tap(int index);
    void startEdit(std::optional<int> focusIndex = std::nullopt);
    void stopEdit();
    void askDelete();
    void confirmDelete();
    void add();
    void commit(std::optional<qsizetype> drop = std::nullopt);

    bool editing() const { return editing_; }
    bool confirming() const { return confirming_; }
    bool locked() const { return locked_; }
    bool stampShown() const;
    qreal stampValue() const { return stamp_.value(); }
    SetRow* row() const { return row_; }
    QLineEdit* field(const QString& key) const;
    QWidget* addButton() const { return add_; }
    QWidget* pencilButton() const { return pencil_; }
    Press* deleteButton() const { return delete_; }
    Press* confirmButton() const { return confirm_; }
    Press* doneButton() const { return done_; }
    qreal actionsOpacity() const;
    // The title block beside one wrap of the items and buttons (a wide card).
    bool oneRow() const { return oneRow_; }
    QWidget* titleBlock() const { return titles_; }
    QWidget* editorBox() const { return editor_; }

    // Wall time of taps: a monotonic clock, so tests can drive it.
    static std::function<qint64()> tapClock;

protected:
    void paintEvent(QPaintEvent*) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void rebuild();
    void sync();
    QHash<QString, QString> fieldValues() const;
    void emitSets(const std::optional<QList<TSet>>& sets, const std::optional<Extent>& extent);
    void celebrate(qint64 from, qint64 to);
    void tell();
    void focusField(const QString& key);
    void focusLeft(QWidget* now);
    QLineEdit* makeField(const QString& key, const QString& text);
    void placeFields();
    int stampDelay() const;
    QList<QWidget*> shownActions() const;
    void applyFade();
    int arrange(const QRect& r, bool apply);

    Exercise exercise_;
    Callbacks cb_;
    bool locked_ = false;
    bool compact_ = false;
    bool editing_ = false;
    bool confirming_ = false;
    bool toldEditing_ = false;
    bool emitted_ = false;
    bool stampFresh_ = false;
    TapMemory taps_;
    Timer* deleteTimer_ = nullptr;
    QHash<QString, QPointer<QLineEdit>> fields_;
    QHash<QString, QString> loaded_;

    QLayout* layout_ = nullptr;
    bool oneRow_ = false;
    QWidget* titles_ = nullptr;
    QList<QPointer<QWidget>> holders_;
    TextLabel* name_ = nullptr;
    TextLabel* subtitle_ = nullptr;
    SetRow* row_ = nullptr;
    QWidget* editor_ = nullptr;
    QWidget* add_ = nullptr;
    Press* delete_ = nullptr;
    Press* confirm_ = nullptr;
    Press* done_ = nullptr;
    QWidget* pencil_ = nullptr;
    Anim fade_;
    Anim stamp_;
    Anim border_;
};

// The subtitle under the exercise name.
QString exerciseSubtitle(const Exercise& exercise);

} // namespace kirro
